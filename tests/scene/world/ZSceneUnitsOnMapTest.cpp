// Units and the nodes map they walk on, through the real interpreter on a small
// loaded map: a placed unit with a path while the map under it is rebuilt,
// loaded again or goes with its scene, and a second scene that tries to place
// it. The unit then holds nothing of the old map, plans again on its next
// order, and walks its new path by root motion.
#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "mentality/ZMap.h"
#include "mentality/ZMentalityGameObject.h"
#include "mentality/ZPyMentalityCommandProcessor.h"
#include "mentality/ZPyMentalityGameObject.h"
#include "platform/WhMessageBox.h"
#include "scene/script/ZPyScene.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/mentality/ZUnitTestWorld.h"
#include "tests/scene/ZQuadTreeTestMap.h"
#include "tests/scene/ZSceneScriptFixture.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using WhSceneScript::Eval;
using WhSceneScript::EvalFloat;
using WhSceneScript::EvalInt;
using WhSceneScript::MainDict;
using WhSceneScript::RunScript;
using WhSceneScript::WriteFuzzSeed;

const auto* g_Environment = WhSceneScript::AddEnvironment(
    [] {
      ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_MentalityGameObject, &ZPyMentalityGameObject::InitModule);
      ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_MentalityCommandProcessor,
                                                &ZPyMentalityCommandProcessor::InitModule);
    },
    [] {
      // The map's two surfaces are walkable ground; the unit's modules initialise nothing.
      ASSERT_TRUE(RunScript("import gamemodule, sys, types\n"
                            "for name in ('small_mtl_0', 'small_mtl_1', 'mentality_init', 'knight'):\n"
                            "    m = types.ModuleType(name)\n"
                            "    m.Passability = 1\n"
                            "    m.Initialize = lambda o: None\n"
                            "    sys.modules[name] = m\n"));
    });

class ZSceneUnitsOnMapTest : public testing::Test {
public: // the cases' actions use the fixture
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    ZMap::Install();
    MapFile = Tmp.Write("small.map", ZMapWriter::Pack(WhSmallMap().Build()));
  }
  void TearDown() override {
    RunScript("for n in ('s', 'o'):\n"
              "    if n in globals(): globals()[n].DeleteInnerData()\n"
              "for n in ('s', 'o', 'u', 'knight'):\n"
              "    globals().pop(n, None)\n");
  }

  // A new scene "s" with the small map loaded; null when it failed.
  ZScene* NewScene(const char* name) {
    if (!RunScript(std::string(name) + " = gamemodule.Scene_CreateNew()\n" + name + ".CreateInnerData()\n")) return nullptr;
    ZScene* scene = ZPyScene::GetScene(Eval(name).GetObject());
    if (scene != nullptr) LoadMap(scene);
    return scene;
  }
  void LoadMap(ZScene* scene) {
    ZChunkFile file(MapFile.c_str(), ZChunkFile_Read, true);
    EXPECT_TRUE(scene->LoadLandscape(file));
  }
  // The unit "u" of scene "s", a ball "knight", placed at (10, 10) on a map of
  // cell 1 and directed to (20, 14).
  void Walking() {
    Scene = NewScene("s");
    ASSERT_NE(Scene, nullptr);
    ZUnitBox* knight = new ZUnitBox(0.3f, 1.8f);
    knight->SetName("knight");
    knight->SetLocalPosition(10.0f, 2.0f, 10.0f);
    // Every volume a placement measures, in the box's own frame.
    ZVector3 corners[8];
    for (int i = 0; i < 8; ++i) corners[i] = ZVector3(i & 1 ? 0.3f : -0.3f, i & 2 ? 1.8f : 0.0f, i & 4 ? 0.3f : -0.3f);
    knight->SetAxisAlignedBox(corners[0], corners[7]);
    knight->SetOrientedBoxFromPoints(corners);
    knight->SetCylinder(ZVector3(0.0f, 0.9f, 0.0f), ZVector3(0.0f, 1.0f, 0.0f), 1.8f, 0.3f);
    PyDict_SetItemString(MainDict(), "knight", knight->GetPyObject().GetObject());
    knight->Release();
    ASSERT_TRUE(RunScript("assert s.CreateNodesMap(1.0) == 1\n"
                          "u = s.MakeMentalObject(knight)\n"
                          "u.SetPassabilityCorrespondence({0: 1, 1: 1})\n"
                          "assert s.PlaceObject(u, 10.0, 0.0, 10.0) == 1\n"
                          "assert u.DirectTo(20.0, 0.0, 14.0) == 1\n"));
    Unit = dynamic_cast<ZMentalityGameObject*>(ZPyMentalityCommandProcessor::GetProcessor(Eval("u").GetObject()));
    ASSERT_NE(Unit, nullptr);
    First = EvalFloat("u.GetCurrentPathLength()");
    ASSERT_GT(First, 10.0);
    ASSERT_LT(First, 20.0);
  }
  // Root motion along the path, as the skeleton's step does it: a few steps of 0.5 forward.
  void Walk() {
    for (int step = 0; step < 6; ++step) {
      ZPath* path = Unit->GetRootMotionPath();
      if (path == nullptr) return;
      if (ZMapNode* node = Unit->AdvanceOnPath(path, Unit->GetGraphObject(), ZVector3(0.0f, 0.0f, 0.5f)))
        Unit->SetCurrentNode(node);
    }
  }

  WhTempFolder Tmp;
  std::string MapFile;
  ZScene* Scene = nullptr;
  ZMentalityGameObject* Unit = nullptr;
  double First = 0.0;
};

TEST_F(ZSceneUnitsOnMapTest, AUnitDropsWhatItHeldOfAMapThatGoesAndPlansAgainOnTheNewOne) {
  struct Case {
    const char* What;
    std::function<void(ZSceneUnitsOnMapTest&)> Action; // leaves scene "s" with a nodes map
    bool Kept;                                          // the unit keeps its path
  } cases[] = {
      {"rebuilt with another cell size", [](ZSceneUnitsOnMapTest&) { ASSERT_TRUE(RunScript("s.CreateNodesMap(2.0)\n")); }, false},
      {"rebuilt with the same cell size", [](ZSceneUnitsOnMapTest&) { ASSERT_TRUE(RunScript("s.CreateNodesMap(1.0)\n")); }, false},
      {"the map loaded again, then its nodes map built",
       [](ZSceneUnitsOnMapTest& t) {
         t.LoadMap(t.Scene);
         ASSERT_TRUE(RunScript("s.CreateNodesMap(1.0)\n"));
       },
       false},
      {"a second scene refuses to place it, then goes",
       [](ZSceneUnitsOnMapTest& t) {
         ASSERT_NE(t.NewScene("o"), nullptr);
         ASSERT_TRUE(RunScript("assert o.CreateNodesMap(1.0) == 1\n"
                               "placed = o.PlaceObject(u, 30.0, 0.0, 30.0)\n"
                               "o.DeleteInnerData()\n"));
         EXPECT_EQ(EvalInt("placed"), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Walking();
    if (HasFatalFailure()) return;
    c.Action(*this);
    if (c.Kept) {
      EXPECT_DOUBLE_EQ(EvalFloat("u.GetCurrentPathLength()"), First);
    } else {
      EXPECT_EQ(EvalInt("u.GetCurrentPathLength()"), 0);
      EXPECT_EQ(Unit->GetRootMotionPath(), nullptr);
      EXPECT_EQ(Unit->GetCurrentNode(), nullptr);
    }
    // The next order plans on the scene's map as it is now, and the unit walks it.
    ASSERT_EQ(EvalInt("u.DirectTo(20.0, 0.0, 14.0)"), 1);
    const double again = EvalFloat("u.GetCurrentPathLength()");
    EXPECT_GT(again, 10.0);
    EXPECT_LT(again, 20.0);
    ASSERT_NE(Unit->GetCurrentNode(), nullptr);
    EXPECT_EQ(Unit->GetCurrentNode()->Map_p, Scene->GetNodesMap());
    Walk();
    EXPECT_LT(EvalFloat("u.GetCurrentPathLength()"), again);
    TearDown();
  }

  // The scene goes while a script keeps its unit: nothing of the map is left to
  // read, and an order finds no map.
  Walking();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(RunScript("s.DeleteInnerData()\n"));
  EXPECT_EQ(EvalInt("u.GetCurrentPathLength()"), 0);
  EXPECT_EQ(EvalInt("u.DirectTo(20.0, 0.0, 14.0)"), 1);
  EXPECT_EQ(EvalInt("u.GetCurrentPathLength()"), 0);
  EXPECT_EQ(Unit->GetCurrentNode(), nullptr);
  EXPECT_EQ(Unit->GetRootMotionPath(), nullptr);

  // The scene-script fuzz target's step on the same sequence: (how, cell size, x, z).
  WriteFuzzSeed("walk-rebuilt", WhSceneScript_Fixture, "RebuildNodesMapUnderWalk", {"0", "2.0", "20.0", "14.0"});
  WriteFuzzSeed("walk-same-cells", WhSceneScript_Fixture, "RebuildNodesMapUnderWalk", {"0", "1.0", "20.0", "14.0"});
  WriteFuzzSeed("walk-map-reloaded", WhSceneScript_Fixture, "RebuildNodesMapUnderWalk", {"1", "2.0", "20.0", "14.0"});
  WriteFuzzSeed("walk-other-scene", WhSceneScript_Fixture, "RebuildNodesMapUnderWalk", {"2", "1.0", "30.0", "30.0"});
  WriteFuzzSeed("walk-refused-cells", WhSceneScript_Fixture, "RebuildNodesMapUnderWalk", {"0", "float('nan')", "1e30", "-1e30"});
}

} // namespace
