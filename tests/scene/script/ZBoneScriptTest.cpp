// The Bone and TexturedLine script types and the graph-object methods that
// reach bones, through the real embedded interpreter, on a skinned mesh of the
// test writer.
#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "platform/WhMessageBox.h"
#include "scene/effects/ZTexturedLine.h"
#include "scene/mesh/ZBone.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/script/ZPyGraphObject.h"
#include "scene/script/ZPyGraphObjectBase.h"
#include "scene/script/ZPyScene.h"
#include "scene/script/ZPyTexturedLine.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhScriptEval.h"
#include "tests/scene/ZLoadSkinnedMesh.h"
#include "tests/scene/ZSceneScriptFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using namespace WhSceneScript;

const auto* g_Environment = AddEnvironment([] {
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_GraphObject, &ZPyGraphObject::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_TexturedLine, &ZPyTexturedLine::InitModule);
});

class ZBoneScriptTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    ASSERT_TRUE(RunScript("import gamemodule\n"));
    // A root with ten keyframes moving along z by one each, and two named bones below it.
    WhSkinnedMeshSpec spec;
    spec.Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    spec.Indices = {0, 1, 2};
    spec.Root.Name = "root";
    for (int k = 0; k < 10; ++k) spec.Root.Keyframes.push_back(WhStoredTranslation(0, 0, static_cast<float>(k)));
    WhBoneRecord arm;
    arm.Index = 1;
    arm.Name = "arm";
    arm.Keyframes.assign(10, WhStoredTranslation(1, 0, 0));
    WhBoneRecord hand = arm;
    hand.Index = 2;
    hand.Name = "hand";
    arm.Children.push_back(hand);
    spec.Root.Children.push_back(arm);
    spec.Entries = {{{1}, {1.0f}}};
    spec.EntryOfVertex = {0, 0, 0};
    Mesh = LoadSkinnedMesh(spec);
    ASSERT_NE(Mesh, nullptr);
    PyDict_SetItemString(WhScriptEval::MainDict(), "m", Mesh->GetPyObject().GetObject());
    Mesh->Release(); // the script variable holds it
  }
  void TearDown() override {
    RunScript("for n in ('m', 'b', 'l', 'bones', 'p'):\n    globals().pop(n, None)\n");
  }
  ZGraphObject* Mesh = nullptr;
  ZTestSceneEnvironment Clock;
};

TEST_F(ZBoneScriptTest, BonesAreReachedByNameAndInOrderAndAnswerAsGraphObjects) {
  EXPECT_TRUE(True("[b.GetName() for b in m.GetBonesArray()] == ['root', 'arm', 'hand']"));
  EXPECT_TRUE(True("type(m.GetBoneByName('hand')).__name__ == 'Bone'"));
  EXPECT_TRUE(True("m.GetBoneByName('hand') is m.GetBonesArray()[2]"));
  EXPECT_EQ(EvalInt("m.GetBoneByName('foot')"), 0);
  // A bone's position is in model space under the mesh: the hand two along x.
  EXPECT_TRUE(True("m.GetBoneByName('arm').GetLocalPos() == [1.0, 0.0, 0.0]"));
  // Something hung on a bone follows it.
  ASSERT_TRUE(RunScript("p = gamemodule.GraphObject_CreateNew()\np.CreateInnerData()\nb = m.GetBoneByName('hand')\n"));
  EXPECT_EQ(EvalInt("b.AddChild(p)"), 1);
  ASSERT_TRUE(RunScript("m.SetPos(5, 0, 0)\n"));
  EXPECT_TRUE(True("abs(p.GetPos()[0] - 7.0) < 1e-5"));
  // A script keeps a bone alive after its mesh went.
  ASSERT_TRUE(RunScript("bones = m.GetBonesArray()\ndel m\n"));
  EXPECT_TRUE(True("bones[1].GetName() == 'arm'"));
  EXPECT_TRUE(True("bones[1].GetLocalPos() == [1.0, 0.0, 0.0]"));
  EXPECT_EQ(EvalInt("bones[1].CreateInnerData()"), 1);
  EXPECT_TRUE(True("bones[1].GetName() == ''"));
}

TEST_F(ZBoneScriptTest, ChainTranslationReadsTheRootsKeyframes) {
  EXPECT_EQ(EvalInt("m.AddAnimationChain(1, 2, 7)"), 0);
  EXPECT_TRUE(True("m.GetChainTranslation(1, 0) == 5.0"));
  EXPECT_EQ(EvalInt("m.GetChainTranslation(1, 1)"), 0); // no such chain
  EXPECT_EQ(EvalInt("m.GetChainTranslation(4, 0)"), 0);
  EXPECT_EQ(EvalInt("m.AddAnimationChain(2, 0, 12)"), 0);
  EXPECT_EQ(EvalInt("m.GetChainTranslation(2, 0)"), 0); // past the keyframes
  EXPECT_EQ(EvalInt("m.GetChainTranslation('x', 0)"), 0);
}

TEST_F(ZBoneScriptTest, TexturedLineMethods) {
  ASSERT_TRUE(RunScript("l = gamemodule.TexturedLine_CreateNew()\n"));
  EXPECT_EQ(EvalInt("l.Create(0, 0, 0, 4, 0, 0, 0.1, 0.1, 4, 0.1, 0.2, 0.5, 'beam')"), 0); // no line yet
  EXPECT_EQ(EvalInt("l.CreateInnerData()"), 1);
  EXPECT_EQ(EvalInt("l.Create(0, 0, 0, 4, 0, 0, 0.1, 0.1, 4, 0.1, 0.2, 0.5, 'beam')"), 1);
  ZTexturedLine* line = static_cast<ZTexturedLine*>(ZPyGraphObjectBase::GetGraphObject(Eval("l").GetObject()));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->GetPoints().size(), 5u);
  EXPECT_EQ(EvalInt("l.Create(0, 0, 0, 4, 0, 0, 0.1, 0.1, -1, 0.1, 0.2, 0.5, 'beam')"), 0);
  EXPECT_EQ(EvalInt("l.Create(0, 0, 0, 4, 0, 0, 0.1, 0.1, 1001, 0.1, 0.2, 0.5, 'beam')"), 0);
  EXPECT_EQ(line->GetPoints().size(), 5u);
  EXPECT_EQ(EvalInt("l.Create(0, 0, 0)"), 0);
  // Objects are checked for their type.
  EXPECT_EQ(EvalInt("l.SetMaterial(5)"), 0);
  EXPECT_EQ(EvalInt("l.SetMaterial(m)"), 0);
  EXPECT_EQ(EvalInt("l.CreateFromGraphObject(5, 0.1, 0.2, 0.0, 'bolt')"), 0);
  EXPECT_EQ(EvalInt("l.CreateFromGraphObject(m, 0.1, 0.2, 0.0, 'bolt')"), 1);
  EXPECT_EQ(line->GetSkeletonObject(), Mesh);
  // No material loads here: GetMaterial reports it and answers None.
  EXPECT_TRUE(True("l.GetMaterial() is None"));
  // The GraphObjectBase methods answer too.
  EXPECT_EQ(EvalInt("m.AddChild(l)"), 1);
  EXPECT_EQ(line->GetParent(), Mesh);
  EXPECT_EQ(EvalInt("l.SetPos(1, 2, 3)"), 1);
}

} // namespace
