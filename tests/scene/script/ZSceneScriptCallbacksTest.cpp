// Scripts that the engine runs in the middle of its own work, through the real
// interpreter over the recording back end: a render callable that deletes the
// scene being drawn, a character's side read for the fog of war that deletes
// the scene being drawn, a material's DestMaterial that hands its dying material
// to a setter, and material setters whose old or new material runs a script
// (InitMaterial, DestMaterial) that sets the same slot meanwhile.
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhScriptEval.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/render/ZRenderQueueFixture.h"
#include "tests/scene/ZSceneScriptFixture.h"
#include "tests/scene/ZSceneTestObjects.h"
#include "tests/scene/ZLoadSkinnedMesh.h"
#include "tests/scene/ZTestMaterialTable.h"

#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZResource.h"
#include "core/ZResourceTable.h"
#include "render/ZMaterial.h"
#include "render/ZPyMaterial.h"
#include "scene/effects/ZBillboard.h"
#include "scene/effects/ZBillboard3D.h"
#include "scene/base/ZCamera.h"
#include "scene/effects/ZDomainShield.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/script/ZPyBillboard.h"
#include "scene/script/ZPyBillboard3D.h"
#include "scene/script/ZPyDomainShield.h"
#include "scene/script/ZPyGraphObject.h"
#include "scene/script/ZPyGraphObjectBase.h"
#include "scene/world/ZScene.h"

#include <cstring>
#include <functional>
#include <vector>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace WhSceneScript;

const auto* g_Environment = AddEnvironment([] {
  ZPyMaterial::RegisterScriptTypes();
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Billboard, &ZPyBillboard::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Billboard3D, &ZPyBillboard3D::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_DomainShield, &ZPyDomainShield::InitModule);
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_GraphObject, &ZPyGraphObject::InitModule);
});

// Every material module of these tests: its InitMaterial and DestMaterial call
// the hooks of the same name in "__main__" when a test has set them.
const char* const HookedMaterial = "import __main__\n"
                                   "def InitMaterial(Mtl):\n"
                                   "    Mtl.GetPass(0)\n"
                                   "    if getattr(__main__, 'on_init', None): __main__.on_init(Mtl)\n"
                                   "def DestMaterial(Mtl):\n"
                                   "    if getattr(__main__, 'on_dest', None): __main__.on_dest(Mtl)\n";

class ZSceneScriptCallbacksTest : public ZRenderQueueTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZRenderQueueTest::SetUp());
    ZGL::glGetFloatv = [](GLenum name, GLfloat* out) { // an 800 x 600 viewport
      const GLfloat viewport[4] = {0.0f, 0.0f, 800.0f, 600.0f};
      for (int i = 0; i < 4; ++i) out[i] = name == GL_VIEWPORT ? viewport[i] : 0.0f;
    };
    ASSERT_TRUE(RunScript("import gamemodule, sys, importlib\n"
                          "sys.path.insert(0, r'" + Folder.File("materials") + "')\n"
                          "on_init = on_dest = None\n"
                          "b = gamemodule.Billboard_CreateNew()\nb.CreateInnerData()\n"
                          "b3 = gamemodule.Billboard3D_CreateNew()\nb3.CreateInnerData()\n"
                          "d = gamemodule.DomainShield_CreateNew()\nd.CreateInnerData()\n"
                          "spare = gamemodule.Material_CreateNew()\nspare.CreateInnerData()\n"));
    Board = ZPyBillboard::GetBillboard(Eval("b").GetObject());
    Sprite = ZPyBillboard3D::GetBillboard3D(Eval("b3").GetObject());
    Shield = ZPyDomainShield::GetShield(Eval("d").GetObject());
    ASSERT_TRUE(Board != nullptr && Sprite != nullptr && Shield != nullptr);
  }
  void TearDown() override {
    RunScript("on_init = on_dest = None\n"
              "for n in ('b', 'b3', 'd', 'g', 's', 'spare', 'kept', 'results'):\n    globals().pop(n, None)\n"
              "sys.path.remove(r'" + Folder.File("materials") + "')\n");
    ZRenderQueueTest::TearDown();
  }

  // A material module of the name with the hooks above.
  void WriteMaterial(const std::string& name) {
    Folder.Write("materials/" + name + ".py", HookedMaterial);
    ASSERT_TRUE(RunScript("importlib.invalidate_caches()\n"));
  }
  // The tool's two-material mesh as "g" in "__main__" (its script object holds it).
  ZGraphObject* LoadMesh() {
    const std::string path = Folder.Write("twomat.msh", WhToolMesh("twomat"));
    ZChunkFile file(path.c_str(), ZChunkFile_Read, false);
    ZGraphObject* mesh = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
    if (mesh == nullptr) return nullptr;
    WhScriptEval::Bind("g", mesh->GetPyObject());
    mesh->Release();
    return mesh;
  }

  WhTempFolder Folder;
  MaterialTable Materials;
  ZTestSceneEnvironment Clock;
  ZBillboard* Board = nullptr;
  ZBillboard3D* Sprite = nullptr;
  ZDomainShield* Shield = nullptr;
};

TEST_F(ZSceneScriptCallbacksTest, ARenderCallableMayDeleteTheSceneBeingDrawn) {
  ZScene* scene = NewScriptScene();
  ASSERT_NE(scene, nullptr);
  const std::uint32_t serial = scene->GetSerial();
  scene->MakeLandscape();
  scene->Billboards_b = 1;
  scene->Debug_b = 1; // the frame would go on to draw its axes
  // Two billboards in one bucket: the first deletes the scene, the second is never reached.
  ASSERT_TRUE(RunScript("drawn = []\n"
                        "def first():\n    drawn.append('first')\n    s.DeleteInnerData()\n"
                        "b.Set(0, 0, 1, 10, 10)\nb.SetRenderFunc(first)\ns.AddBillboard(b)\n"
                        "other = gamemodule.Billboard_CreateNew()\nother.CreateInnerData()\n"
                        "other.Set(0, 0, 1, 10, 10)\nother.SetRenderFunc(lambda: drawn.append('other'))\n"
                        "s.AddBillboard(other)\n"));
  ZGLRecorder::Clear();
  scene->Render();
  EXPECT_EQ(ZScene::FindBySerial(serial), nullptr);
  EXPECT_TRUE(True("drawn == ['first']"));
  EXPECT_EQ(ZGLRecorder::Count("glLineWidth"), 0); // nothing of the deleted scene's frame after the flush
  EXPECT_EQ(FrontEnd->GetGroupCount(), 0);
  RunScript("b.SetRenderFunc(None)\nother.SetRenderFunc(None)\ndel other, drawn, first\n");
  WriteFuzzSeed("render-deletes-scene", WhSceneScript_Billboard, WhSceneScriptRenderDeletingTheScene,
                {"0.0", "0.0", "1", "10.0", "10.0"});
}

// The fog of war reads the local character's side from its script object while
// the terrain files its objects into the queue.
TEST_F(ZSceneScriptCallbacksTest, TheLocalSideReadWhileDrawingMayDeleteTheSceneBeingDrawn) {
  ZScene* scene = NewScriptScene();
  ASSERT_NE(scene, nullptr);
  const std::uint32_t serial = scene->GetSerial();
  scene->MakeLandscape();
  ASSERT_NE(LoadMesh(), nullptr);
  ZCharacterSideEnvironment sides;
  sides.FogOn = true;
  ASSERT_TRUE(RunScript("class Side:\n"
                        "    @property\n"
                        "    def GroupID(self):\n"
                        "        s.DeleteInnerData()\n"
                        "        return 1\n"
                        "g.SetGroupID(2)\n"
                        "assert s.AddGraphObjectBase(g) == 1\n"));
  sides.Character = Eval("Side()");
  scene->Render();
  EXPECT_EQ(ZScene::FindBySerial(serial), nullptr);
  EXPECT_EQ(FrontEnd->GetGroupCount(), 0);
  EXPECT_TRUE(True("g.GetScene() is None"));
  sides.Character = ZPythonObject::PyNone;
  RunScript("del Side\n");
}

// An item of one frame's flush draws a whole frame of another scene (as a render
// callable that loads a map with progress frames does): that frame's billboard
// is drawn inside it, from a queue of its own, and the outer flush goes on with
// its own transforms.
TEST_F(ZSceneScriptCallbacksTest, AFrameDrawnInsideAnotherFramesFlushDrawsItsOwnQueue) {
  ZScene* outer = NewScriptScene();
  ASSERT_NE(outer, nullptr);
  ZScene inner;
  inner.Billboards_b = 1;
  WhScriptEval::Bind("inner", inner.GetPyObject());
  ASSERT_TRUE(RunScript("order = []\n"
                        "b.Set(0, 0, 0, 10, 10)\nb.SetRenderFunc(lambda: order.append('inner billboard'))\n"
                        "inner.AddBillboard(b)\n"));
  struct Caller : ZFakeRenderable {
    using ZFakeRenderable::ZFakeRenderable;
    void Render(int cookie, int pass) override {
      ZFakeRenderable::Render(cookie, pass);
      RunScript("order.append('" + Name + " starts')\n");
      if (Inner_p != nullptr) Inner_p->Render();
      std::memcpy(View, RenderBackEnd_p->GetTransform(ZTransform_View), sizeof(View));
      RunScript("order.append('" + Name + " ends')\n");
    }
    ZScene* Inner_p = nullptr;
    float View[16] = {};
  };
  Caller caller("caller"), next("next");
  caller.Inner_p = &inner;
  outer->Camera_p->LookAt(ZVector3(1.0f, 50.0f, 2.0f), ZVector3(1.0f, 0.0f, 2.0f), ZVector3(0.0f, 0.0f, 1.0f));
  FrontEnd->Submit(0, &caller, nullptr, 0);
  FrontEnd->Submit(9, &next, nullptr, 0);
  outer->Render();
  EXPECT_TRUE(True("order == ['caller starts', 'inner billboard', 'caller ends', 'next starts', 'next ends']"))
      << WhScriptEval::EvalString("str(order)");
  // The item goes on with the outer frame's view, not the inner frame's.
  EXPECT_EQ(std::memcmp(caller.View, outer->Camera_p->ViewMatrix.m, sizeof(caller.View)), 0);
  RunScript("b.SetRenderFunc(None)\ninner.RemoveBillboard(b)\ndel inner, order\n");
}

// DestMaterial keeps its argument and offers it to a setter: the setter refuses
// it and keeps what it had, and the kept script object reaches nothing.
TEST_F(ZSceneScriptCallbacksTest, ADyingMaterialIsNeverAttachedAgain) {
  ZGraphObject* mesh = LoadMesh();
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->GetNumberOfSubs(), 2);
  const std::string second = mesh->GetMeshMaterial(1)->GetName().c_str();
  ZMaterial* spare = ZPyMaterial::GetMaterial(Eval("spare").GetObject());
  ASSERT_TRUE(RunScript("b.SetMaterial(spare)\nb3.SetMaterial(spare)\nd.SetMaterial(spare)\n"));
  struct Row {
    std::string Call;                  // with the dying material as Mtl
    std::function<ZMaterial*()> Holds; // what the holder has afterwards
    ZMaterial* Expected;
  };
  const Row rows[] = {
      {"b.SetMaterial(Mtl)", [&] { return Board->Material_p; }, spare},
      {"b3.SetMaterial(Mtl)", [&] { return Sprite->Material_p; }, spare},
      {"d.SetMaterial(Mtl)", [&] { return Shield->Material_p; }, spare},
      {"g.SetMeshMaterial(0, Mtl)", [&] { return mesh->GetMeshMaterial(0); }, mesh->GetMeshMaterial(0)},
      {"g.SetMaterialPtr('" + second + "', Mtl)", [&] { return mesh->GetMeshMaterial(1); }, mesh->GetMeshMaterial(1)},
  };
  int n = 0;
  for (const Row& row : rows) {
    const std::string name = "dying_" + std::to_string(n++);
    WriteMaterial(name);
    ZMaterial* dying = ZMaterial::LoadShared(ZString(name.c_str()));
    ASSERT_NE(dying, nullptr) << name;
    ASSERT_TRUE(RunScript("kept = []\nresults = []\n"
                          "def on_dest(Mtl):\n    kept.append(Mtl)\n    results.append(" + row.Call + ")\n"));
    dying->Release(); // the last reference: DestMaterial runs
    EXPECT_TRUE(True("results == [0]")) << row.Call;
    EXPECT_EQ(row.Holds(), row.Expected) << row.Call;
    EXPECT_EQ(ZPyMaterial::GetMaterial(Eval("kept[0]").GetObject()), nullptr) << row.Call; // unbound
    EXPECT_EQ(EvalInt("kept[0].GetNumberOfPasses()"), 0) << row.Call;
  }
  // The holders draw with what they kept.
  Board->AddToRenderQueue();
  Sprite->AddToRenderQueue();
  mesh->AddToRenderQueue();
  FrontEnd->Flush();
  RunScript("on_dest = None\n");
}

// The old material leaves its slot before the new one loads, and what a script
// run meanwhile puts in the slot gives way to the setter's own material; no
// count is lost or taken twice: every material of the rows goes once its
// holders let go, and the spare one the scripts set keeps its count.
// The old material's DestMaterial empties the slot SetMaterial just filled: the
// material the setter answers is still the one it loaded, and the slot ends
// empty once the old one is freed.
TEST_F(ZSceneScriptCallbacksTest, SetMaterialAnswersItsMaterialWhenTheOldOnesDestMaterialEmptiesTheSlot) {
  ZGraphObject* mesh = LoadMesh();
  ASSERT_NE(mesh, nullptr);
  WriteMaterial("mesh_old");
  WriteMaterial("mesh_new");
  ZMaterial* old = ZMaterial::LoadShared(ZString("mesh_old"));
  ASSERT_NE(old, nullptr);
  mesh->SetMeshMaterial(0, old);
  old->Release(); // the slot holds it alone
  ASSERT_TRUE(RunScript("def on_dest(Mtl):\n"
                        "    if Mtl.GetName() == 'mesh_old': g.SetMeshMaterial(0, None)\n"
                        "kept = g.SetMaterial('mesh_old', 'mesh_new')\n"
                        "on_dest = None\n"));
  EXPECT_TRUE(True("kept.GetName() == 'mesh_new'"));
  EXPECT_EQ(mesh->GetMeshMaterial(0), nullptr);
  const ZResourceTable::Entry* entry = Materials.Table.FindEntry("mtl_mesh_old");
  EXPECT_TRUE(entry == nullptr || entry->Resource_p == nullptr); // freed after the setter
  ASSERT_TRUE(RunScript("g.SetMeshMaterial(0, kept)\ndel kept\n"));
  ASSERT_NE(mesh->GetMeshMaterial(0), nullptr);
  EXPECT_STREQ(mesh->GetMeshMaterial(0)->GetName().c_str(), "mesh_new");
}

TEST_F(ZSceneScriptCallbacksTest, MaterialSettersSurviveTheScriptsTheyRun) {
  ZGraphObject* mesh = LoadMesh();
  ASSERT_NE(mesh, nullptr);
  const std::string first = mesh->GetMeshMaterial(0)->GetName().c_str();
  ZMaterial* spare = ZPyMaterial::GetMaterial(Eval("spare").GetObject());
  // A shared material held by nothing but what it is handed to.
  const auto shared = [this](const char* name) {
    WriteMaterial(name);
    return ZMaterial::LoadShared(ZString(name));
  };
  struct Row {
    const char* Name;
    const char* Hooks;                 // on_init / on_dest of the row
    std::function<void()> Call;        // the setter, after the slot was given its old material
    std::function<ZMaterial*()> Slot;
    const char* Expected;              // the material the slot ends with ("": the spare one)
  };
  const Row rows[] = {
      // The new material's InitMaterial empties the very sub-mesh being set.
      {"GraphObject.SetMaterial", "def on_init(Mtl):\n    g.SetMeshMaterial(0, None)\n",
       [&] {
         WriteMaterial("clears_slot");
         EXPECT_TRUE(True("g.SetMaterial('" + first + "', 'clears_slot').GetName() == 'clears_slot'"));
       },
       [&] { return mesh->GetMeshMaterial(0); }, "clears_slot"},
      // The sprite's old material is its alone; the new one's InitMaterial sets another meanwhile.
      {"Billboard3D.SetMaterialByName", "def on_init(Mtl):\n    b3.SetMaterial(spare)\n",
       [&] {
         ZMaterial* old = shared("sprite_old");
         Sprite->SetMaterial(old);
         old->Release();
         WriteMaterial("sets_sprite");
         EXPECT_EQ(EvalInt("b3.SetMaterialByName('sets_sprite')"), 1);
       },
       [&] { return Sprite->Material_p; }, "sets_sprite"},
      // The billboard's old material is its alone, and its DestMaterial sets another.
      {"Billboard.SetMaterial", "def on_dest(Mtl):\n    b.SetMaterial(spare)\n",
       [&] {
         ZMaterial* old = shared("board_old");
         Board->SetMaterial(old);
         old->Release();
         ZMaterial* fresh = shared("board_new");
         Board->SetMaterial(fresh); // the old one's DestMaterial runs inside
         fresh->Release();
       },
       [&] { return Board->Material_p; }, ""},
  };
  const int spareCount = spare->GetRefCount();
  std::vector<std::uint32_t> made;
  for (const Row& row : rows) {
    ASSERT_TRUE(RunScript(std::string("on_init = on_dest = None\n") + row.Hooks)) << row.Name;
    row.Call();
    ZMaterial* now = row.Slot();
    ASSERT_NE(now, nullptr) << row.Name;
    if (*row.Expected != '\0') {
      EXPECT_STREQ(now->GetName().c_str(), row.Expected) << row.Name;
      made.push_back(now->GetSerial());
    } else {
      EXPECT_EQ(now, spare) << row.Name; // set last
    }
    ASSERT_TRUE(RunScript("on_init = on_dest = None\n"));
  }
  for (const char* name : {"sprite_old", "board_old", "board_new"}) {
    if (const ZResourceTable::Entry* entry = Materials.Table.FindEntry((std::string("mtl_") + name).c_str())) {
      EXPECT_EQ(entry->Resource_p, nullptr) << name; // gone already: only the slot held it
    }
  }
  ASSERT_TRUE(RunScript("b.SetMaterial(spare)\nb3.SetMaterial(spare)\ng.SetMeshMaterial(0, spare)\n"));
  for (std::uint32_t serial : made) EXPECT_EQ(ZResource::FindBySerial(serial), nullptr);
  EXPECT_EQ(spare->GetRefCount(), spareCount + 3); // the three holders, one count each
}

// Each sided child reads the local side for the fog of war while the render walk
// goes over its parent's children; the side's property attaches ten more children
// to that parent on each read (it answers -1, so every sided child reads it). The
// walk must not hold the list's storage across the read, for a plain object's
// children and for a skinned mesh's root bone's.
TEST_F(ZSceneScriptCallbacksTest, ASideReadThatAttachesChildrenToTheWalkedParentMovesNothingUnderTheWalk) {
  WhSkinnedMeshSpec spec;
  spec.Positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  spec.Indices = {0, 1, 2};
  spec.Root.Name = "root";
  spec.Root.Keyframes.push_back(WhStoredTranslation(0, 0, 0));
  spec.Entries = {{{0}, {1.0f}}};
  spec.EntryOfVertex = {0, 0, 0};
  ZGraphObject* skinned = LoadSkinnedMesh(spec);
  ASSERT_NE(skinned, nullptr);
  WhScriptEval::Bind("skinned", skinned->GetPyObject());
  skinned->Release();
  ASSERT_TRUE(RunScript("plain = gamemodule.GraphObject_CreateNew()\nplain.CreateInnerData()\n"
                        "def child(parent, side):\n"
                        "    c = gamemodule.GraphObject_CreateNew()\n    c.CreateInnerData()\n"
                        "    c.SetGroupID(side)\n    assert parent.AddChild(c) == 1\n    return c\n"
                        "class Side:\n"
                        "    @property\n"
                        "    def GroupID(self):\n"
                        "        reads.append(1)\n"
                        "        added.extend(child(parent, 0) for i in range(10))\n"
                        "        return -1\n"));
  ZCharacterSideEnvironment sides;
  sides.FogOn = true;
  sides.Character = Eval("Side()");
  struct Case {
    const char* Parent; // the list the walk goes over
    ZGraphObjectBase* Drawn;
  };
  const Case cases[] = {{"plain", ZPyGraphObjectBase::GetGraphObject(Eval("plain").GetObject())},
                        {"skinned.GetBonesArray()[0]", skinned}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Parent);
    ASSERT_NE(c.Drawn, nullptr);
    ASSERT_TRUE(RunScript(std::string("parent = ") + c.Parent + "\nreads, added = [], []\n"
                          "sided = [child(parent, 2) for i in range(3)]\n"));
    c.Drawn->SetInFrustum(true);
    c.Drawn->AddToRenderQueue();
    EXPECT_TRUE(True("len(reads) == 3 and len(added) == 30")) << WhScriptEval::EvalString("str((len(reads), len(added)))");
    RunScript("for c in sided + added:\n    parent.RemoveChild(c)\n");
  }
  sides.Character = ZPythonObject::PyNone;
  RunScript("del plain, skinned, parent, reads, added, sided, child, Side\n");
}

} // namespace
