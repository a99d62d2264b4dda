// Picking, selection and the Scene script type through the real interpreter, on
// a small loaded map: a unit of type 7 (a cube mesh at y 3) and a plain mesh
// above it (y 8) under the screen point the camera looks down at, hidden and
// fogged objects, the pick filter table, the GM_PICKED messages, the selection
// rows and the binding's argument checks.
#include "core/ZArchive.h"
#include "core/ZChunkFile.h"
#include "core/ZGraphObjClassId.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPythonInterpreter.h"
#include "mentality/ZMentalityGameObject.h"
#include "mentality/ZPyMentalityCommandProcessor.h"
#include "mentality/ZPyMentalityGameObject.h"
#include "platform/WhMessageBox.h"
#include "render/ZRenderBackEnd.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZNodesMapInterface.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/script/ZPyBillboard.h"
#include "scene/script/ZPyGraphObjectBase.h"
#include "scene/script/ZPyScene.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/terrain/ZRayHitMap.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZQuadTreeTestMap.h"
#include "tests/scene/ZSceneScriptFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using WhSceneScript::Eval;
using WhSceneScript::EvalInt;
using WhSceneScript::MainDict;
using WhSceneScript::NewScriptScene;
using WhSceneScript::RunScript;
using WhSceneScript::WriteFuzzSeed;

const auto* g_Environment = WhSceneScript::AddEnvironment(
    [] {
      ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_MentalityGameObject, &ZPyMentalityGameObject::InitModule);
      ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_MentalityCommandProcessor,
                                                &ZPyMentalityCommandProcessor::InitModule);
      ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Billboard, &ZPyBillboard::InitModule);
    },
    [] {
      // The message names the scene sends by.
      ASSERT_TRUE(RunScript("import sys, types\n"
                            "g = types.ModuleType('globalscript')\n"
                            "g.GT_GENERAL = 2\ng.GT_MENTALITY = 3\ng.GM_PICKED = 4\n"
                            "sys.modules['globalscript'] = g\n"
                            "import gamemodule\n"
                            "gamemodule.RegisterMessageType(2, None)\n"));
    });

std::string EvalText(const std::string& expression) {
  const ZPythonObject value = Eval("str(" + expression + ")");
  return value.AsString() != nullptr ? value.AsString() : "<error>";
}

// A nodes map that answers cell (i, j) with the height 100 i + j and records its queries.
class ZCellMap : public ZNodesMapInterface {
public:
  std::int32_t GetPassability() const override { return 0; }
  void SetOwnerObject(ZGraphObjectBase*) override {}
  ZGraphObjectBase* GetOwnerObject() const override { return nullptr; }
  void SetScene(ZScene*) override {}
  ZNodesMapInterface* GetParentMap() const override { return nullptr; }
  ZNodesMapInterface* GetRootMap() override { return this; }
  void RemoveMap(ZNodesMapInterface*) override {}
  void OwnerGone(ZGraphObjectBase*) override {}
  void CreateGrid(float, float, int, int, float) override {}
  void AddObjectSurface(int, int, ZGraphObjectBase*, float, const ZString&) override {}
  void GetCellOfPos(float x, float z, int& i, int& j) const override {
    i = static_cast<int>(x);
    j = static_cast<int>(z);
  }
  float GetHeightInCell(int i, int j) override {
    if (i < 0 || j < 0 || i >= 64 || j >= 64) return -10000.0f;
    return static_cast<float>(100 * i + j);
  }
  float GetCameraHeightInCell(int i, int j) override { return GetHeightInCell(i, j) + 1.0f; }
  float GetHeightInPosExact(float, float) override { return 7.0f; }
  float GetInterpolatedHeightInPos(float x, float) override { return x + 0.5f; }
  float GetCameraHeightInPos(float x, float) override { return x + 1.5f; }
  ZMapNode* FindNodeInCell(ZMapNode*, float, float) override { return nullptr; }
  float GetNodeTop(const ZMapNode*) const override { return -10000.0f; }
  ZVector3 PlaceMentalObject(ZUnitPart*, const ZVector3& position, int flag) override {
    ++Placed;
    LastFlag = flag;
    return position + ZVector3(1.0f, 0.0f, 0.0f);
  }
  bool LoadFromFile(const char*) override { return false; }
  bool SaveToFile(const char* path) override {
    Saved = path;
    return true;
  }
  void DrawDebug() override {}
  int Placed = 0;
  int LastFlag = -1;
  std::string Saved;
};

// A call of a Scene method kept as a seed of the scene-script fuzz target.
void WriteSeed(const char* name, const std::string& method, std::initializer_list<const char*> arguments) {
  WriteFuzzSeed(name, WhSceneScript_Scene, method, arguments);
}

class ZScenePickingTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    Scene = NewScriptScene();
    ASSERT_NE(Scene, nullptr);
  }
  void TearDown() override {
    RunScript("s.DeleteInnerData()\nfor n in ('knight', 'rock', 'u', 'log'):\n    globals().pop(n, None)\n");
  }

  void LoadMap() {
    ZChunkFile file(Tmp.Write("m.map", ZMapWriter::Pack(WhSmallMap().Build())).c_str(), ZChunkFile_Read, true);
    ASSERT_TRUE(Scene->LoadLandscape(file));
    Look(15, 15);
  }
  void Look(float x, float z, float height = 30.0f) {
    Scene->Camera_p->LookAt(ZVector3(x, height, z), ZVector3(x, 0, z), ZVector3(0, 0, 1));
  }
  // A cube mesh named and placed, published in "__main__" (its script object holds it).
  ZGraphObject* Cube(const char* name, float x, float y, float z) {
    ZChunkFile file(Tmp.Write("cube.msh", WhToolMesh("cube")).c_str(), ZChunkFile_Read, false);
    ZGraphObject* cube = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(file, 0));
    if (cube == nullptr) return nullptr;
    cube->SetName(name);
    cube->SetLocalPosition(x, y, z);
    PyDict_SetItemString(MainDict(), name, cube->GetPyObject().GetObject());
    cube->Release();
    return cube;
  }
  // The fixture: the unit "knight" (type 7) at y 3 and the plain mesh "rock" at y 8, both under (15, 15).
  void Fixture() {
    LoadMap();
    Knight = Cube("knight", 15.3f, 3, 15.2f);
    Rock = Cube("rock", 15.3f, 8, 15.2f);
    ASSERT_NE(Rock, nullptr);
    ASSERT_TRUE(RunScript("u = s.MakeMentalObject(knight)\nu.SetObjectType(7)\n"
                          "s.InsertGraphObject(knight, 0)\ns.InsertGraphObject(rock, 0)\n"));
  }
  std::string Picked() { return EvalText("(lambda r: r if r is None else (r[0].GetName(), r[2]))(s.PickObjectIntersection(512, 384))"); }

  WhTempFolder Tmp;
  ZScene* Scene = nullptr;
  ZGraphObject* Knight = nullptr;
  ZGraphObject* Rock = nullptr;
};

TEST_F(ZScenePickingTest, FilterTableChoosesTheNearestAcceptedHit) {
  Fixture();
  ZTestSceneEnvironment environment;
  struct Case {
    const char* filter;
    const char* picked;
  } cases[] = {
      {"0, {}", "None"},
      {"1, {1: 0}", "('knight', 0)"},
      {"1, {1: 7}", "('knight', 0)"},
      {"1, {1: 5}", "None"},
      {"1, {}", "None"}, // a missing key reads -10000
      {"3, {1: 7, 2: 2}", "('rock', 0)"},
      {"2, {2: 7}", "None"},
      {"4, {}", "('rock', 0)"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(EvalInt(std::string("s.SetPickFilter(") + c.filter + ")"), 1) << c.filter;
    EXPECT_EQ(Picked(), c.picked) << c.filter;
  }
  // Terrain nodes have their own class id.
  ASSERT_EQ(EvalInt("s.SetPickFilter(2, {2: 3})"), 1);
  EXPECT_EQ(EvalInt("s.PickObjectIntersection(512, 384)[0].GetClassId()"), ZGraphObjClassId_Terrain);
  EXPECT_EQ(EvalText("[round(v, 3) for v in s.PickObjectIntersection(512, 384)[1]]"), "[15.0, 2.0, 15.0]");

  // Hidden or fogged objects never count, whatever the filter.
  ASSERT_EQ(EvalInt("s.SetPickFilter(4, {})"), 1);
  Rock->SetVisible(false);
  EXPECT_EQ(Picked(), "('knight', 0)");
  Rock->SetVisible(true);
  environment.FogOn = true;
  Rock->GroupID = 2;
  EXPECT_EQ(Picked(), "('knight', 0)");
  Rock->SeenCount = 1;
  EXPECT_EQ(Picked(), "('rock', 0)");
  environment.FogOn = false;

  // Without a landscape: None.
  ASSERT_TRUE(RunScript("e = gamemodule.Scene_CreateNew()\ne.CreateInnerData()\n"));
  EXPECT_EQ(EvalText("e.PickObjectIntersection(512, 384)"), "None");
  ASSERT_TRUE(RunScript("e.DeleteInnerData()\ndel e\n"));
}

// The fog's local side is read from the character's script object for each hit;
// a property there that deletes the scene ends the pick with the scene gone.
TEST_F(ZScenePickingTest, AFogReadThatDeletesTheSceneEndsThePick) {
  Fixture();
  ZCharacterSideEnvironment sides;
  sides.FogOn = true;
  Rock->GroupID = 2;
  Knight->GroupID = 2;
  const std::uint32_t serial = Scene->GetSerial();
  ASSERT_TRUE(RunScript("class Side:\n"
                        "    @property\n"
                        "    def GroupID(self):\n"
                        "        s.DeleteInnerData()\n"
                        "        return 1\n"
                        "assert s.SetPickFilter(4, {}) == 1\n"));
  sides.Character = Eval("Side()");
  EXPECT_EQ(EvalText("s.PickObjectIntersection(512, 384)"), "None");
  EXPECT_EQ(ZScene::FindBySerial(serial), nullptr);
  EXPECT_EQ(EvalInt("knight.GetScene() is None and rock.GetScene() is None"), 1);
  sides.Character = ZPythonObject::PyNone;
  ASSERT_TRUE(RunScript("del Side\n"));
}

// A key of the filter's dict whose __eq__ sets another filter while the first
// is read: the call that ends last gives the whole filter, never a mix of both.
TEST_F(ZScenePickingTest, APickFilterSetFromInsideItsOwnReadIsOneCallsWhole) {
  ASSERT_TRUE(RunScript("class Key(int):\n"
                        "    fired = False\n"
                        "    __hash__ = int.__hash__\n"
                        "    def __eq__(self, other):\n"
                        "        if not Key.fired:\n"
                        "            Key.fired = True\n"
                        "            assert s.SetPickFilter(1, {1: 9}) == 1\n"
                        "        return int.__eq__(self, other)\n"
                        "assert s.SetPickFilter(3, {Key(1): 7, 2: 5}) == 1 and Key.fired\n"));
  EXPECT_EQ(EvalText("s.GetPickFilter()"), "(3, {1: 7, 2: 5})");
  ASSERT_TRUE(RunScript("del Key\n"));
}

TEST_F(ZScenePickingTest, ATieGoesToTheObjectTheSearchFoundFirst) {
  LoadMap();
  // Two cubes at the same place: every hit distance is equal.
  for (const char* order : {"ab", "ba"}) {
    ZGraphObject* first = Cube(order[0] == 'a' ? "twinA" : "twinB", 15.3f, 3, 15.2f);
    ZGraphObject* second = Cube(order[0] == 'a' ? "twinB" : "twinA", 15.3f, 3, 15.2f);
    ASSERT_NE(second, nullptr);
    Scene->InsertGraphObject(first, 0);
    Scene->InsertGraphObject(second, 0);
    ZRayHitMap hits;
    Scene->LandscapeQuadTree_p->IntersectScreenRay(512, 384, hits);
    const ZGraphObjectBase* expected = nullptr;
    for (const ZRayHitMap::Entry& entry : hits)
      if (expected == nullptr && (entry.first == first || entry.first == second)) expected = entry.first;
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(EvalText("s.PickObjectIntersection(512, 384)[0].GetName()"), expected->GetName().c_str()) << order;
    Scene->RemoveGraphObject(first);
    Scene->RemoveGraphObject(second);
    ASSERT_TRUE(RunScript("del twinA, twinB\n"));
  }
}

TEST_F(ZScenePickingTest, PickObjectTellsTheScriptsAndTheUnit) {
  Fixture();
  ASSERT_TRUE(RunScript("log = []\n"
                        "def OnPicked(unit):\n    log.append('picked ' + unit.GetGraphObject().GetName())\n"
                        "gamemodule.AddMessageHandler(2, 4, OnPicked, None)\n"));
  // Scenery sends nothing.
  EXPECT_EQ(EvalInt("s.PickObject(512, 384)"), 1);
  EXPECT_EQ(EvalText("log"), "[]");
  // A unit without a dispatcher of its own: one message.
  Scene->RemoveGraphObject(Rock);
  EXPECT_EQ(EvalInt("s.PickObject(512, 384)"), 1);
  EXPECT_EQ(EvalText("log"), "['picked knight']");
  // With one: both, the unit's own without arguments.
  ASSERT_TRUE(RunScript("def Answer(*a):\n    log.append('answers %d' % len(a))\n"
                        "u.RegisterMessageType(3, None)\nu.AddMessageHandler(3, 4, Answer, None)\n"));
  EXPECT_EQ(EvalInt("s.PickObject(512, 384)"), 1);
  EXPECT_EQ(EvalText("log"), "['picked knight', 'picked knight', 'answers 0']");
  // Nothing on the empty ground, nothing for bad arguments.
  Look(50, 50);
  EXPECT_EQ(EvalInt("s.PickObject(512, 384)"), 1);
  EXPECT_EQ(EvalInt("s.PickObject('a', 1)"), 0);
  EXPECT_EQ(EvalInt("len(log)"), 3);
  ASSERT_TRUE(RunScript("gamemodule.RemoveMessageHandler(2, 4, OnPicked, None)\n"));
}

TEST_F(ZScenePickingTest, AHandlerMayRemoveTheUnitAndDeleteTheScene) {
  Fixture();
  Scene->RemoveGraphObject(Rock);
  ASSERT_TRUE(RunScript("log = []\n"
                        "def Drop(unit):\n"
                        "    s.RemoveMentalObject(unit)\n"
                        "    s.RemoveGraphObject(knight)\n"
                        "    s.DeleteInnerData()\n"
                        "    log.append('dropped')\n"
                        "def Answer(*a):\n    log.append('answers')\n"
                        "u.RegisterMessageType(3, None)\nu.AddMessageHandler(3, 4, Answer, None)\n"
                        "gamemodule.AddMessageHandler(2, 4, Drop, None)\n"));
  EXPECT_EQ(EvalInt("s.PickObject(512, 384)"), 1);
  EXPECT_EQ(EvalText("log"), "['dropped', 'answers']");
  EXPECT_EQ(EvalInt("s.PickObject(512, 384)"), 0); // the script object is unbound now
  ASSERT_TRUE(RunScript("gamemodule.RemoveMessageHandler(2, 4, Drop, None)\ns.CreateInnerData()\n"));
}

TEST_F(ZScenePickingTest, SelectionRows) {
  ZTestSceneEnvironment environment;
  // Without terrain.
  EXPECT_EQ(EvalInt("s.SelectObjects(0, 0, 1024, 768)"), 1);
  EXPECT_EQ(EvalText("s.GetLandIntersection(512, 384)"), "0");
  EXPECT_EQ(EvalText("s.PickObjectsInCircle(15.0, 15.0, 5.0)"), "[]"); // and the assertion
  Fixture();
  ASSERT_TRUE(RunScript("u.SetObjectType(2)\n"
                        "u2 = s.MakeMentalObject(0)\n"));
  // Inside, outside, fogged.
  EXPECT_EQ(EvalText("[x.GetGraphObject().GetName() for x in s.SelectObjects(462, 334, 100, 100)]"), "['knight']");
  EXPECT_EQ(EvalText("s.SelectObjects(0, 0, 100, 100)"), "[]");
  // Corners and sizes at the ends of the int range: rectangles far off the screen.
  for (const char* call : {"s.SelectObjects(2147483647, 2147483647, 2147483647, 2147483647)",
                           "s.SelectObjects(-2147483648, -2147483648, -2147483648, -2147483648)"})
    EXPECT_EQ(EvalText(call), "[]") << call;
  environment.FogOn = true;
  Knight->GroupID = 2;
  EXPECT_EQ(EvalText("s.SelectObjects(462, 334, 100, 100)"), "[]");
  environment.FogOn = false;
  Knight->GroupID = 0;
  // By type mask: the unbound unit (type 1) is listed but never placed.
  EXPECT_EQ(EvalText("s.GetMentalityObjects(0)"), "[]");
  EXPECT_EQ(EvalInt("len(s.GetMentalityObjects(2))"), 1);
  EXPECT_EQ(EvalInt("s.GetMentalityObjects(3)[1] is u2"), 1);
  // Circle: the placed meshes whose spheres meet it.
  EXPECT_EQ(EvalText("sorted(o.GetName() for o in s.PickObjectsInCircle(15.0, 15.0, 1.0))"), "['knight', 'rock']");
  EXPECT_EQ(EvalText("s.PickObjectsInCircle(40.0, 40.0, 1.0)"), "[]");
  // Land: the nearest mesh hit; nothing off the map.
  EXPECT_EQ(EvalText("(lambda r: (r[0].GetName(), round(r[1][1], 3)))(s.GetLandIntersection(512, 384))"), "('rock', 9.0)");
  Look(200, 200);
  EXPECT_EQ(EvalText("s.GetLandIntersection(512, 384)"), "0");
  Look(15, 15);
  // GetObjects: never the asker; None for a rule that cannot be set up.
  ASSERT_TRUE(RunScript("u3 = s.MakeMentalObject(rock)\n"));
  EXPECT_EQ(EvalText("[o.GetName() for o in s.GetObjects(u, 2, {})]"), "['rock']");
  EXPECT_EQ(EvalText("[o.GetName() for o in s.GetObjects(u3, 2, {})]"), "['knight']");
  EXPECT_EQ(EvalText("s.GetObjects(u, 4, {})"), "None"); // PARAMETERMAX without its key
  EXPECT_EQ(EvalInt("s.GetObjects(knight, 2, {})"), 0);   // not a unit
  ASSERT_TRUE(RunScript("del u2, u3\n"));
}

TEST_F(ZScenePickingTest, BindingTablesAndArguments) {
  EXPECT_EQ(EvalText("s.__methods__"),
            EvalText("sorted(['CreateInnerData', 'DeleteInnerData', 'SetName', 'AddBillboard', 'RemoveBillboard', "
                     "'AddMentalObject', 'RemoveMentalObject', 'MakeMentalObject', 'GetCamera', "
                     "'GetInterpolatedHeightInPos', 'GetIHeightInPosCamera', 'GetHeightInPos', 'GatherMeshInCircle', "
                     "'AddGraphObjectBase', 'RemoveGraphObjectBase', 'RemoveGraphObject', 'GetLandIntersection', "
                     "'InsertGraphObject', 'PickObjectsInCircle', 'PickObject', 'CreateNodesMap', 'SaveNodesMap', "
                     "'EnableFogOfWar', 'PlaceObject', 'GetObjects', 'SetPickFilter', 'GetPickFilter', "
                     "'PickObjectIntersection', 'GetHeightInPosExact', 'GetZDomainObject', 'SelectObjects', "
                     "'SetSunDirection', 'SetShadowColor', 'KillObjects', 'GetMentalityObjects'])"));
  EXPECT_EQ(EvalInt("len(s.__methods__)"), 35);

  // Unbound: every method but DeleteInnerData answers 0.
  ASSERT_TRUE(RunScript("n = gamemodule.Scene_CreateNew()\n"));
  for (const char* call :
       {"n.SetName('x')", "n.KillObjects()", "n.GetZDomainObject()", "n.GetCamera()", "n.AddMentalObject(None)",
        "n.MakeMentalObject(0)", "n.GetHeightInPos(1.0, 1.0)", "n.GatherMeshInCircle(1.0, 1.0, 1.0)",
        "n.GetLandIntersection(1, 1)", "n.PickObjectsInCircle(1.0, 1.0, 1.0)", "n.PickObject(1, 1)",
        "n.CreateNodesMap(1.0)", "n.SaveNodesMap('x')", "n.EnableFogOfWar(1)", "n.SetPickFilter(1, {})",
        "n.GetPickFilter()", "n.PickObjectIntersection(1, 1)", "n.SelectObjects(0, 0, 1, 1)",
        "n.SetSunDirection(0.0, -1.0, 0.0)", "n.SetShadowColor(1.0, 1.0, 1.0)", "n.GetMentalityObjects(1)"}) {
    EXPECT_EQ(EvalText(call), "0") << call;
  }
  EXPECT_EQ(EvalInt("n.DeleteInnerData()"), 1);

  // The fuzz target's seeds: good and bad calls of the table's rows.
  WriteSeed("pick-filter", "SetPickFilter", {"3", "{1: 7, 2: 2}"});
  WriteSeed("pick-filter-tuple", "SetPickFilter", {"(1, {1: 3})"});
  WriteSeed("intersection", "PickObjectIntersection", {"512", "384"});
  WriteSeed("place", "PlaceObject", {"'@unit'", "20.0", "0.0", "20.0"});
  WriteSeed("place-bad", "PlaceObject", {"'@ball'", "20.0", "'x'", "20.0", "1"});
  WriteSeed("objects", "GetObjects", {"'@unit'", "2", "{}"});
  WriteSeed("objects-bad-rule", "GetObjects", {"'@unit'", "4", "{}"});
  WriteSeed("circle", "PickObjectsInCircle", {"15.0", "15.0", "3.0"});
  WriteSeed("select", "SelectObjects", {"0", "0", "1024", "768"});
  WriteSeed("select-huge", "SelectObjects", {"2147483647", "2147483647", "2147483647", "2147483647"});
  WriteSeed("make", "MakeMentalObject", {"'@ball'"});
  WriteSeed("remove", "RemoveMentalObject", {"'@unit'"});
  WriteSeed("shadow", "SetShadowColor", {"float('nan')", "1.5", "-1.0"});
  WriteSeed("sun", "SetSunDirection", {"0.0", "0.0", "0.0"});
  WriteSeed("height", "GetHeightInPos", {"1e30", "-1e30"});
  WriteSeed("gather", "GatherMeshInCircle", {"10.0", "10.0", "3.0"});
  WriteSeed("recreate", "CreateInnerData", {});

  // Wrong types give 0 and change nothing.
  for (const char* call :
       {"s.AddMentalObject(s)", "s.RemoveMentalObject(5)", "s.MakeMentalObject(5)", "s.MakeMentalObject(s)",
        "s.AddBillboard(s)", "s.RemoveGraphObject(None)", "s.PlaceObject(s, 1.0, 2.0, 3.0)",
        "s.GetObjects(None, 2, {})", "s.SetPickFilter('a')", "s.SetPickFilter((1,))", "s.SetName(3)",
        "s.SetSunDirection(0.0, 0.0, 0.0)", "s.SetSunDirection(float('nan'), 1.0, 0.0)", "s.GetHeightInPos('a', 1)"}) {
    EXPECT_EQ(EvalText(call), "0") << call;
  }
  EXPECT_TRUE(Scene->MentalObjects_vp.empty());
  EXPECT_EQ(Scene->GetSunDirection(), ZVector3(0, -1, 0));
  EXPECT_EQ(EvalInt("s.SetSunDirection(0.0, 0.0, -3.0)"), 1);
  EXPECT_EQ(Scene->GetSunDirection(), ZVector3(0, 0, -1));

  // Shadow colour: low 8 bits of the scaled channels, no clamping; NaN gives 0.
  struct Colour {
    const char* args;
    std::uint32_t colour;
  } colours[] = {{"0.5, 0.5, 0.5", 0xff7f7f7fu}, {"1.0, 1.0, 1.0", 0xffffffffu}, {"1.5, 1.5, 1.5", 0xff7e7e7eu},
                 {"1.0, 0.0, 0.5", 0xff7f00ffu}, {"float('nan'), 1e30, -1.0", 0xff010000u}};
  for (const Colour& c : colours) {
    ASSERT_EQ(EvalInt(std::string("s.SetShadowColor(") + c.args + ")"), 1) << c.args;
    EXPECT_EQ(Scene->ShadowColor, c.colour) << c.args;
  }

  // The pick filter from either form.
  EXPECT_EQ(EvalText("s.GetPickFilter()"), "(4, {})");
  EXPECT_EQ(EvalInt("s.SetPickFilter((1, {1: 3}))"), 1);
  EXPECT_EQ(EvalText("s.GetPickFilter()"), "(1, {1: 3})");
  EXPECT_EQ(EvalInt("s.SetPickFilter(3, {2: 9})"), 1);
  EXPECT_EQ(EvalText("s.GetPickFilter()"), "(3, {1: -10000, 2: 9})");
  EXPECT_EQ(EvalInt("s.SetPickFilter(1, {1: 3})"), 1);
  EXPECT_EQ(EvalText("s.GetPickFilter()"), "(1, {1: 3})");

  // Name, fog byte, the scene script object.
  EXPECT_EQ(EvalInt("s.SetName('overland')"), 1);
  EXPECT_STREQ(Scene->GetName().c_str(), "overland");
  EXPECT_EQ(EvalInt("s.EnableFogOfWar(0)"), 1);
  EXPECT_EQ(Scene->FogOfWar_b, 0);
  EXPECT_EQ(EvalText("s.GetZDomainObject()"), "None");
  Scene->SetScriptObject(ZPythonObject("domain"));
  EXPECT_EQ(EvalText("s.GetZDomainObject()"), "domain");
  ASSERT_TRUE(RunScript("del n\n"));
}

TEST_F(ZScenePickingTest, NodesMapRowsAndPlaceObject) {
  // Without terrain or map.
  EXPECT_EQ(EvalText("s.GetHeightInPos(3.7, 2.2)"), "0.0");
  EXPECT_EQ(EvalInt("s.CreateNodesMap(1.0)"), 0);
  EXPECT_EQ(EvalInt("s.SaveNodesMap('x.ndm')"), 0);
  EXPECT_EQ(EvalInt("s.GatherMeshInCircle(10.0, 10.0, 3.0)"), 0);
  Fixture();
  ZCellMap* map = new ZCellMap();
  Scene->LandscapeQuadTree_p->SetMapNode(map); // the landscape's tree owns it now
  struct Query {
    const char* call;
    const char* value;
  } queries[] = {
      {"s.GetHeightInPos(3.7, 2.2)", "302.0"},        // truncated toward zero, used as cell indices
      {"s.GetHeightInPos(-0.5, 2.9)", "2.0"},         // -0.5 truncates to cell 0
      {"s.GetHeightInPos(1e20, 1.0)", "-10000.0"},    // no cell that far
      {"s.GetInterpolatedHeightInPos(2.0, 0.0)", "2.5"},
      {"s.GetIHeightInPosCamera(2.0, 0.0)", "3.5"},
      {"s.GetHeightInPosExact(2.0, 0.0)", "7.0"},
  };
  for (const Query& q : queries) EXPECT_EQ(EvalText(q.call), q.value) << q.call;
  EXPECT_EQ(EvalInt("s.SaveNodesMap('maps/x.ndm')"), 1);
  EXPECT_EQ(map->Saved, "maps/x.ndm");

  // PlaceObject: four values mean flag 1; a failed five-value try prints nothing and printing stays on.
  ZPythonInterpreter::PrintErrors = 1;
  EXPECT_EQ(EvalInt("s.PlaceObject(u, 20.0, 0.0, 20.0)"), 1);
  EXPECT_EQ(map->LastFlag, 1);
  EXPECT_EQ(ZPythonInterpreter::PrintErrors, 1);
  const ZVector3 fourValues = Knight->GetPosition();
  EXPECT_EQ(EvalInt("s.PlaceObject(u, 20.0, 0.0, 20.0, 1)"), 1);
  EXPECT_EQ(Knight->GetPosition(), fourValues);
  EXPECT_EQ(fourValues, ZVector3(21, 0, 20));
  EXPECT_EQ(EvalInt("s.PlaceObject(u, 20.0, 0.0, 20.0, 0)"), 1);
  EXPECT_EQ(map->LastFlag, 0);
  EXPECT_EQ(map->Placed, 3);
  EXPECT_EQ(ZPythonInterpreter::PrintErrors, 1);

  // The patch under a point belongs to its script object.
  ASSERT_TRUE(RunScript("patch = s.GatherMeshInCircle(10.0, 10.0, 3.0)\n"));
  ZGraphObjectBase* patch = ZPyGraphObjectBase::GetGraphObject(Eval("patch").GetObject());
  ASSERT_NE(patch, nullptr);
  EXPECT_EQ(patch->GetRefCount(), 1);
  ASSERT_TRUE(RunScript("del patch\n"));
}

TEST_F(ZScenePickingTest, CreateInnerDataTwiceKeepsOnlyTheCurrentScene) {
  const std::uint32_t first = Scene->GetSerial();
  EXPECT_EQ(EvalInt("s.CreateInnerData()"), 1); // not current: deleted
  EXPECT_EQ(ZScene::FindBySerial(first), nullptr);
  ZScene* current = ZPyScene::GetScene(Eval("s").GetObject());
  ASSERT_NE(current, nullptr);
  ZRenderSceneState* previous = ZRenderBackEnd::CurrentScene_p;
  ZRenderBackEnd::CurrentScene_p = current;
  EXPECT_EQ(EvalInt("s.CreateInnerData()"), 1); // current: lives on, its wrapper let go
  EXPECT_EQ(ZScene::FindBySerial(current->GetSerial()), current);
  EXPECT_TRUE(current->PyWrapper.IsNone());
  EXPECT_NE(ZPyScene::GetScene(Eval("s").GetObject()), current);
  // A new wrapper is made when the scene is asked for one.
  const ZPythonObject wrapper = current->GetPyObject();
  EXPECT_EQ(ZPyScene::GetScene(wrapper.GetObject()), current);
  ZRenderBackEnd::CurrentScene_p = previous;
  delete current;
  EXPECT_EQ(ZPyScene::GetScene(wrapper.GetObject()), nullptr);
}

} // namespace
