// The GraphObjectBase and GraphObject script types through the real embedded
// interpreter on the mesh tool's meshes: transforms, animation methods and
// their callbacks, scene and unit links, wrong-typed and unbound objects, the
// mesh's vertex methods and extents, and a sub-object mesh whose chain picks
// the child it queues.
#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "platform/WhMessageBox.h"
#include "render/ZMaterial.h"
#include "render/ZPyMaterial.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/mesh/ZGroupsAnimator.h"
#include "scene/script/ZPyGraphObject.h"
#include "scene/script/ZPyGraphObjectBase.h"
#include "scene/script/ZPyScene.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhScriptEval.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZSceneScriptFixture.h"
#include "tests/scene/ZSceneTestObjects.h"
#include "tests/scene/ZTestMaterialTable.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace WhSceneScript;

const auto* g_Environment = AddEnvironment([] {
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_GraphObject, &ZPyGraphObject::InitModule);
  ZPyMaterial::RegisterScriptTypes();
});

class ZGraphObjectScriptTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    ASSERT_TRUE(RunScript("import gamemodule\nlog = []\n"));
  }
  void TearDown() override { RunScript("for n in ('m', 'p', 's', 'c', 'u'):\n    globals().pop(n, None)\nlog = []\n"); }

  // The tool's mesh loaded and handed to the scripts as the variable name.
  ZGraphObject* Load(const char* mesh, const char* name) {
    const std::string path = Folder.Write(std::string(mesh) + ".msh", WhToolMesh(mesh));
    ZChunkFile file(path.c_str(), ZChunkFile_Read, false);
    ZGraphObject* object = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
    if (object == nullptr) return nullptr;
    ZPythonObject script = object->GetPyObject();
    PyDict_SetItemString(WhScriptEval::MainDict(), name, script.GetObject());
    object->Release(); // the script variable holds it
    return object;
  }

  WhTempFolder Folder;
  ZTestSceneEnvironment Clock;
};

TEST_F(ZGraphObjectScriptTest, MethodTablesAndTheFallBacks) {
  ASSERT_NE(Load("cube", "m"), nullptr);
  EXPECT_EQ(EvalInt("len(m.__methods__)"), 13);
  EXPECT_TRUE(True("m.GetName is not None and m.GetClassId() >= 0"));
  ASSERT_TRUE(RunScript("p = gamemodule.GraphObject_CreateNew()\n"));
  EXPECT_EQ(EvalInt("p.GetNumberOfVerts()"), 0);
  EXPECT_EQ(EvalInt("p.SetPos(1, 2, 3)"), 0);
  EXPECT_EQ(EvalInt("p.GetExtents()"), 0);
  EXPECT_EQ(EvalInt("p.CreateInnerData()"), 1);
  EXPECT_EQ(EvalInt("p.GetNumberOfVerts()"), 0);
  EXPECT_EQ(EvalInt("p.SetPos(1, 2, 3)"), 1);
  EXPECT_EQ(EvalInt("p.CreateInnerData()"), 1); // the first mesh is let go
  EXPECT_TRUE(True("p.GetPos() == [0.0, 0.0, 0.0]"));
  // The GraphObjectBase table: every method of a plain scene object.
  ZGraphObject* child = Load("sphere", "c");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(EvalInt("m.AddChild(c)"), 1);
  EXPECT_EQ(child->GetParent(), ZPyGraphObjectBase::GetGraphObject(Eval("m").GetObject()));
  EXPECT_EQ(EvalInt("len(m.GetChild(0).__methods__)"), 13);
  EXPECT_EQ(EvalInt("m.GetChild(5)"), 0);
  EXPECT_EQ(EvalInt("m.GetChild(-1)"), 0);
}

TEST_F(ZGraphObjectScriptTest, TransformsScaleAndRotation) {
  ASSERT_NE(Load("row", "p"), nullptr);
  ZGraphObject* mesh = Load("cube", "m");
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(EvalInt("p.AddChild(m)"), 1);
  ASSERT_EQ(EvalInt("p.SetPos(10, 0, 0)"), 1);
  EXPECT_EQ(EvalInt("m.SetPos(1, 2, 3)"), 1);
  EXPECT_TRUE(True("m.GetPos() == [1.0, 2.0, 3.0]"));
  EXPECT_TRUE(True("m.GetLocalPos() == [-9.0, 2.0, 3.0]"));
  EXPECT_TRUE(True("m.GetPosition() == m.GetPos()"));
  EXPECT_EQ(EvalInt("m.SetScale(2, 2, 2)"), 1);
  EXPECT_TRUE(True("m.GetScale() == [2.0, 2.0, 2.0]"));
  EXPECT_EQ(EvalInt("m.Scale(2, 2, 2)"), 1);
  EXPECT_TRUE(True("m.GetScale() == [4.0, 4.0, 4.0]"));
  EXPECT_EQ(EvalInt("m.ResetXForm()"), 1);
  EXPECT_TRUE(True("m.GetScale() == [4.0, 4.0, 4.0]"));
  EXPECT_TRUE(True("m.GetLocalPos() == [-9.0, 2.0, 3.0]"));
  EXPECT_FLOAT_EQ(mesh->GetLocalMatrix()[0], 1.0f);
  EXPECT_EQ(EvalInt("m.Rotate(90, 0, 0)"), 1);
  // About Y by 90 x 0.01745327181286282: the sine of 1.5707944.
  const float angle = static_cast<float>(90.0 * 0.01745327181286282);
  EXPECT_FLOAT_EQ(angle, 1.5707944f);
  EXPECT_NEAR(mesh->GetLocalMatrix()[0], std::cos(angle), 1e-6);
  EXPECT_EQ(EvalInt("m.Rotate('a', 0, 0)"), 0);
  EXPECT_EQ(EvalInt("m.SetPos(1, 2)"), 0);
  EXPECT_EQ(EvalInt("m.SetPriority('x')"), 0);
  EXPECT_FALSE(PyErr_Occurred());
  EXPECT_EQ(EvalInt("m.SetGroupID(None)"), 0);
  EXPECT_EQ(EvalInt("m.SetGroupID(3)"), 1);
  EXPECT_EQ(EvalInt("m.GetGroupID()"), 3);
  EXPECT_EQ(EvalInt("m.SetVisible(0)"), 1);
  EXPECT_EQ(EvalInt("m.IsVisible()"), 0);
  EXPECT_EQ(EvalInt("m.SetRotationInheritance(0)"), 1);
  EXPECT_FALSE(mesh->GetFlags(GO_INHERIT_ROTATION));
  EXPECT_EQ(EvalInt("m.SetSphere(1, 2, 3, 4)"), 1);
  EXPECT_TRUE(True("m.GetSphere() == [1.0, 2.0, 3.0, 4.0]"));
  EXPECT_EQ(EvalInt("m.DetachFromParent()"), 1);
  EXPECT_EQ(mesh->GetParent(), nullptr);
  EXPECT_EQ(EvalInt("m.GetBonesArray() is None"), 1);
  EXPECT_EQ(EvalInt("m.GetBoneByName('root')"), 0);
  EXPECT_EQ(EvalInt("m.GetChainTranslation(1, 0)"), 0);
}

TEST_F(ZGraphObjectScriptTest, AnimationMethodsAndTheirCallbacks) {
  ZGraphObject* mesh = Load("cube", "m");
  ASSERT_NE(mesh, nullptr);
  // Without an animator the callback methods answer 0 and make none.
  for (const char* call : {"m.AddEndAnimationFunction(2, 0, 0)", "m.RunAnimationTime(1.0)",
                           "m.AddKeyAnimationFunction(2, 0, 2, {})", "m.AssignChainSound(2, 0, None)"})
    EXPECT_EQ(EvalInt(call), 0) << call;
  EXPECT_EQ(mesh->GetGroupsAnimator(), nullptr);
  EXPECT_EQ(EvalInt("m.SetAnimationChain(-1)"), 0);
  ZGroupsAnimator* animator = mesh->GetGroupsAnimator();
  ASSERT_NE(animator, nullptr);
  EXPECT_EQ(EvalInt("m.AddAnimationChain(2, 0, 10)"), 0);
  EXPECT_EQ(EvalInt("m.AddAnimationChain(2, 0, 4)"), 1);
  EXPECT_EQ(EvalInt("m.AddEndAnimationFunction(2, 0, 0)"), 1);
  ASSERT_EQ(animator->GetChain(2, 0)->Callbacks_v.size(), 1u);
  EXPECT_TRUE(animator->GetChain(2, 0)->Callbacks_v[0].Callable.IsNone());
  const int asserts = ZAssertionCount();
  EXPECT_EQ(EvalInt("m.AddEndAnimationFunction(lambda i: log.append('end'))"), 1);
  EXPECT_EQ(ZAssertionCount(), asserts + 1); // nothing plays: "ani_chain"
  EXPECT_EQ(EvalInt("m.AddEndAnimationFunction()"), 0);
  EXPECT_FALSE(PyErr_Occurred());

  EXPECT_EQ(EvalInt("m.SetChainFrameRate(2, 1, 20.0)"), 1);
  EXPECT_EQ(EvalInt("m.SetChainFrameRate(2, 1, float('inf'))"), 0);
  EXPECT_EQ(Eval("m.GetChainFrameRate(2, 1)").AsFloat(), 20.0);
  EXPECT_EQ(EvalInt("m.GetChainFramesCount(2, 1)"), 4);
  EXPECT_EQ(EvalInt("m.GetChainFramesCount(2, 9)"), 0);
  EXPECT_EQ(EvalInt("m.SetChainLooped(2, 1, 0)"), 1);
  EXPECT_EQ(EvalInt("m.AddKeyAnimationFunction(2, 1, 7, {1: lambda i: log.append('start%d' % i), 4: None})"), 1);
  EXPECT_EQ(EvalInt("m.AddKeyAnimationFunction(2, 1, 2, [1, 2])"), 0);
  ASSERT_TRUE(RunScript("def ended(i):\n    log.append('ended%d' % i)\n"));
  EXPECT_EQ(EvalInt("m.AddKeyAnimationFunction(2, 1, 2, {2: ended})"), 1);
  EXPECT_EQ(EvalInt("m.GetAnimationChain()"), 0);
  EXPECT_EQ(EvalInt("m.SetAnimationChain(2)"), -1);
  EXPECT_EQ(EvalInt("m.GetAnimationChain()"), 2);
  int index = -1;
  animator->GetCurrentAnimationId(&index);
  // rand() x (2 - 1) / 32767 picks chain 0 unless rand() gives 32767.
  EXPECT_EQ(index, 0);
  EXPECT_EQ(EvalInt("m.SetAnimationChain(-1)"), 0);
  EXPECT_EQ(EvalInt("m.GetAnimationChain()"), 0);
  ASSERT_EQ(animator->PlayChain(2, 1), -1);
  EXPECT_TRUE(True("log == ['start2']"));
  EXPECT_EQ(EvalInt("m.RunAnimationTime(0.1)"), 1);
  EXPECT_EQ(EvalInt("m.RunAnimationTime(0.2)"), 1); // 2 + 4 wraps: ends
  EXPECT_TRUE(True("log == ['start2', 'ended2']"));
  EXPECT_EQ(EvalInt("m.RunAnimationTime(float('nan'))"), 0);
  EXPECT_EQ(EvalInt("m.RemoveKeyAnimationFunction(2, 1, 2, ended)"), 1);
  EXPECT_EQ(EvalInt("m.FreezeAnimation(1)"), 1);
  EXPECT_TRUE(animator->IsFrozen());
  EXPECT_EQ(EvalInt("m.ClearAnimationChains()"), 1);
  EXPECT_EQ(EvalInt("m.AssignChainSound(2, 0, m)"), 0); // not a Sound3DEx
}

TEST_F(ZGraphObjectScriptTest, SceneUnitAndWrongTypedArguments) {
  ZGraphObject* mesh = Load("cube", "m");
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(EvalInt("m.GetScene() is None"), 1);
  ZScene* scene = NewScriptScene();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(EvalInt("m.SetScene(s)"), 1);
  EXPECT_EQ(EvalInt("m.GetScene() is s"), 1);
  EXPECT_EQ(mesh->SceneIndex, ZGraphObjectBase::NotRegistered); // not in the scene's table
  // The link is weak: once the scene is gone the object has none (no freed scene is read).
  ASSERT_TRUE(RunScript("s.DeleteInnerData()\n"));
  EXPECT_EQ(mesh->GetScene(), nullptr);
  EXPECT_EQ(EvalInt("m.GetScene() is None"), 1);
  ASSERT_TRUE(RunScript("s2 = gamemodule.Scene_CreateNew()\ns2.CreateInnerData()\n"));
  EXPECT_EQ(mesh->GetScene(), nullptr); // a later scene, wherever it lives, is not the linked one
  EXPECT_EQ(EvalInt("m.SetScene(s2)"), 1);
  EXPECT_EQ(EvalInt("m.GetScene() is s2"), 1);
  mesh->SetSceneLink(nullptr);
  // Wrong types: int 0 and nothing changes.
  for (const char* call : {"m.SetScene(m)", "m.AddChild(s)", "m.AddChild(1)", "m.RemoveChild('x')",
                           "m.SetMentalityPart(m)", "m.SetMentalityPart(3)", "m.SetMaterialPtr('a', m)",
                           "m.SetMeshMaterial(0, s)", "m.GetVertexPosition(-1)", "m.GetVertexColor(100000)",
                           "m.SetVertexPosition(100000, 0, 0, 0)", "m.SetVertexColor(0, float('nan'), 0, 0, 0)",
                           "m.GetMeshMaterial(7)"})
    EXPECT_EQ(EvalInt(call), 0) << call;
  EXPECT_EQ(mesh->GetScene(), nullptr);
  EXPECT_EQ(mesh->GetNumberOfChildren(), 0);

  // A unit attached from the engine, let go from the scripts.
  ZTestUnit* unit = new ZTestUnit(true, mesh);
  mesh->SetMentalityPart(unit);
  unit->Release(); // the mesh holds the last reference
  EXPECT_EQ(EvalInt("m.SetMentalityPart(None)"), 1);
  EXPECT_EQ(mesh->GetMentalityPart(), nullptr);
  EXPECT_EQ(EvalInt("m.GetMentalityPart() is None"), 1);
}

TEST_F(ZGraphObjectScriptTest, VertexColoursPositionsAndExtents) {
  ZGraphObject* mesh = Load("cube", "m");
  ASSERT_NE(mesh, nullptr);
  const int verts = EvalInt("m.GetNumberOfVerts()");
  ASSERT_GT(verts, 0);
  EXPECT_EQ(EvalInt("m.SetVertexColor(0, 1.0, 0.5, 0.0, 1.0)"), 1);
  EXPECT_EQ(mesh->GetVertexColor(0), 0xFF007FFFu); // bytes 255, 127, 0, 255
  EXPECT_TRUE(True("m.GetVertexColor(0) == [1.0, 127 / 255.0, 0.0, 1.0]"));
  EXPECT_EQ(EvalInt("m.SetVertexPosition(1, 0.5, 0.25, 0.125)"), 1);
  EXPECT_TRUE(True("m.GetVertexPosition(1) == [0.5, 0.25, 0.125]"));
  EXPECT_EQ(EvalInt("m.GetVertexPosition(" + std::to_string(verts) + ")"), 0);
  EXPECT_TRUE(True("abs(m.GetTopPoint() - 1.0) < 1e-6"));
  // The unit cube turned 90 degrees about Y and scaled by 2 along x: extents follow the world matrix.
  ASSERT_TRUE(RunScript("m.SetScale(2, 1, 1)\nm.Rotate(90, 0, 0)\ne = m.GetExtents()\n"));
  EXPECT_EQ(Eval("len(e)").AsInt(), 3);
  EXPECT_NEAR(Eval("e[0]").AsFloat(), 2.0, 1e-4);
  EXPECT_NEAR(Eval("e[1]").AsFloat(), 2.0, 1e-4);
  EXPECT_NEAR(Eval("e[2]").AsFloat(), 4.0, 1e-4); // the long side turned onto z
  EXPECT_EQ(EvalInt("m.GetMaterialByName('no such')"), 0);
  EXPECT_EQ(EvalInt("m.SetMaterial('no such', 'other')"), 0);
}

TEST_F(ZGraphObjectScriptTest, SubMeshMaterialsByNameAndByIndex) {
  MaterialTable materials;
  ZGraphObject* mesh = Load("twomat", "m");
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->GetNumberOfSubs(), 2);
  ZMaterial* red = mesh->GetMeshMaterial(1);
  ASSERT_NE(red, nullptr);
  const std::string redName = red->GetName().c_str();
  auto material = [](const char* expression) { return ZPyMaterial::GetMaterial(Eval(expression).GetObject()); };

  // By name: the first sub-mesh material of the name, then a shared one in its place.
  EXPECT_EQ(material(("m.GetMaterialByName('" + redName + "')").c_str()), red);
  ASSERT_TRUE(RunScript("gold = m.SetMaterial('" + redName + "', 'gold')\n"));
  ZMaterial* gold = mesh->GetMeshMaterial(1);
  ASSERT_NE(gold, nullptr);
  EXPECT_STREQ(gold->GetName().c_str(), "gold");
  EXPECT_EQ(material("gold"), gold);
  EXPECT_EQ(EvalInt("m.GetMaterialByName('" + redName + "')"), 0);

  // By index: the material's own script object comes back.
  EXPECT_TRUE(True("m.SetMeshMaterial(0, gold) is gold"));
  EXPECT_EQ(mesh->GetMeshMaterial(0), gold);
  EXPECT_TRUE(True("m.GetMeshMaterial(0) is gold and m.GetMeshMaterial(1) is gold"));

  // A name no sub-mesh material has: None, nothing changes.
  EXPECT_TRUE(True("m.SetMaterialPtr('no such', gold) is None"));
  EXPECT_EQ(mesh->GetMeshMaterial(0), gold);
  EXPECT_EQ(mesh->GetMeshMaterial(1), gold);

  // A Material object without its engine material leaves the sub-mesh without one, as None does.
  ASSERT_TRUE(RunScript("bare = gamemodule.Material_CreateNew()\n"));
  EXPECT_EQ(EvalInt("m.SetMaterialPtr('gold', bare)"), 1); // the first sub-mesh of that name
  EXPECT_EQ(mesh->GetMeshMaterial(0), nullptr);
  EXPECT_EQ(mesh->GetMeshMaterial(1), gold);
  EXPECT_EQ(EvalInt("m.SetMeshMaterial(1, bare)"), 1);
  EXPECT_EQ(mesh->GetMeshMaterial(1), nullptr);
  EXPECT_TRUE(True("m.SetMaterialPtr('gold', bare) is None"));
  EXPECT_TRUE(True("m.GetMeshMaterial(1) is None"));
  ASSERT_TRUE(RunScript("del gold, bare\n"));
}

TEST_F(ZGraphObjectScriptTest, ASubObjectMeshShowsTheChildItsChainSelects) {
  ZGraphObject* mesh = Load("subobject", "m");
  ASSERT_NE(mesh, nullptr);
  ASSERT_TRUE(mesh->IsSubObjectMode());
  ASSERT_TRUE(RunScript("m.AddAnimationChain(1, 0, 3)\nm.SetChainFrameRate(1, 0, 2.0)\nm.SetAnimationChain(1)\n"));
  Clock.StepMs = 500; // one frame a step at rate 2
  const ZGraphObjectBase* shown[4];
  for (const ZGraphObjectBase*& s : shown) {
    mesh->Update();
    s = mesh->GetActiveSubObject();
  }
  // The first step starts the chain at 0 and moves it on by one frame.
  EXPECT_EQ(shown[0], mesh->GetChild(1));
  EXPECT_EQ(shown[1], mesh->GetChild(2));
  EXPECT_EQ(shown[2], mesh->GetChild(0)); // looped
  EXPECT_EQ(shown[3], mesh->GetChild(1));
}

} // namespace
