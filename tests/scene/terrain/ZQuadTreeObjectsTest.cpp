// A map's placed objects through the real interpreter: the scene script's
// progress calls and the nested frames they ask for, the units the game makes
// for the object names (listed and filed at their layers, placed by their
// matrices), the colour-map tint of placed meshes, a game that ends in a
// nested frame ending the load, and a tree that loads with no scene.
#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPythonInterpreter.h"
#include "platform/WhMessageBox.h"
#include "scene/base/ZMapLoadHost.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/script/ZPyScene.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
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

using WhScriptEval::Eval;
using WhScriptEval::RunScript;

const auto* g_Environment = WhSceneScript::AddEnvironment();

// Makes a unit per name: a cube mesh for "cube", else a plain object; counts frames.
class ZTestHost : public ZMapLoadHost {
public:
  ZTestHost() { Previous = Set(this); }
  ~ZTestHost() override {
    Set(Previous);
    for (ZResource* r : Made) r->Release();
  }
  ZMentalityCommandProcessor* LoadSceneObject(const ZString& name) override {
    ZGraphObjectBase* object = nullptr;
    if (std::string(name.c_str()) == "cube") {
      ZChunkFile file(Folder.Write("cube.msh", WhToolMesh("cube")).c_str(), ZChunkFile_Read, false);
      object = static_cast<ZGraphObjectBase*>(ZGraphObject::CreateFromChunk(file, 0));
      object->SetName(name);
    } else {
      object = new ZTestGraphObject(name.c_str());
      object->SetSphere(ZVector3(), 1);
    }
    Made.push_back(object);
    ZTestUnit* unit = new ZTestUnit(true, object);
    unit->AddRef(); // ours, released with the objects
    Made.push_back(unit);
    return unit;
  }
  void PumpMessages() override { ++Pumps; }
  void RunFrame() override {
    ++Frames;
    if (EndAtFrame == Frames) Ending = true;
    if (FileInFrames != nullptr) {
      // A timer of the frame files a light in the scene.
      ZGraphObjectBase* light = new ZTestGraphObject("light");
      light->SetScene(FileInFrames);
      Filed.push_back(light);
      Made.push_back(light);
    }
  }
  bool IsShuttingDown() const override { return Ending; }

  ZMapLoadHost* Previous = nullptr;
  WhTempFolder Folder;
  std::vector<ZResource*> Made;
  int Pumps = 0, Frames = 0, EndAtFrame = 0;
  bool Ending = false;
  ZScene* FileInFrames = nullptr;
  std::vector<ZGraphObjectBase*> Filed;
};

class ZQuadTreeObjectsTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    ASSERT_TRUE(RunScript("class Progress:\n"
                          "    def __init__(self, tick):\n"
                          "        self.calls = []\n"
                          "        self.tick = tick\n"
                          "    def InitializeProgress(self, n):\n"
                          "        self.calls.append('init %d' % n)\n"
                          "    def Tick(self):\n"
                          "        self.calls.append('tick')\n"
                          "        return self.tick\n"
                          "    def EndProgress(self):\n"
                          "        self.calls.append('end')\n"
                          "class Quiet:\n"
                          "    def __init__(self):\n"
                          "        self.calls = []\n"
                          "    def Tick(self):\n"
                          "        self.calls.append('tick')\n"
                          "        return 1\n"));
  }
  bool Load(ZScene& scene, const ZMapWriter& map) {
    ZChunkFile file(Tmp.Write("m.map", ZMapWriter::Pack(map.Build())).c_str(), ZChunkFile_Read, true);
    return scene.LoadLandscape(file);
  }
  static ZMapWriter WithObjects(int count) {
    ZMapWriter map = WhSmallMap();
    for (int i = 0; i < count; ++i) {
      ZMapWriter::SceneObject o;
      o.Name = "knight";
      o.Layer = static_cast<std::uint32_t>(i);
      o.Rows[3] = 10.0f + 20.0f * static_cast<float>(i); // translation x
      o.Rows[11] = 10.0f;                                  // translation z
      map.Objects.push_back(o);
    }
    return map;
  }
  std::string Calls() { return Eval("repr(p.calls)").AsString(); }
  WhTempFolder Tmp;
};

TEST_F(ZQuadTreeObjectsTest, ProgressCallsAndNestedFramesFollowTheScript) {
  struct Case {
    const char* script;
    int frames;
    const char* calls;
  } cases[] = {
      {"Progress(1)", 3, "['init 3', 'tick', 'tick', 'tick', 'end']"},
      {"Progress(0)", 0, "['init 3', 'tick', 'tick', 'tick', 'end']"},
      {"Progress('1')", 0, "['init 3', 'tick', 'tick', 'tick', 'end']"},
      {"Quiet()", 0, "[]"}, // no InitializeProgress: Tick is never asked for
  };
  for (const Case& c : cases) {
    ZTestHost host;
    ZScene scene;
    ASSERT_TRUE(RunScript(std::string("p = ") + c.script + "\n"));
    scene.SetScriptObject(Eval("p"));
    ASSERT_TRUE(Load(scene, WithObjects(3))) << c.script;
    EXPECT_EQ(host.Frames, c.frames) << c.script;
    EXPECT_EQ(host.Pumps, 3) << c.script;
    EXPECT_EQ(Calls(), c.calls) << c.script;
    ASSERT_EQ(scene.MentalObjects_vp.size(), 3u) << c.script;
    // The units' graph objects stand where their matrices put them, filed at their layers.
    ZQuadTreeNode* root = scene.LandscapeQuadTree_p->Root_p;
    ZGraphObjectBase* second = scene.MentalObjects_vp[1]->GetGraphObject();
    EXPECT_EQ(second->GetPosition().x, 30.0f);
    EXPECT_EQ(second->GetParent(), static_cast<ZGraphObjectBase*>(root->Children_p[0]));
    EXPECT_EQ(root->Children_p[0]->GetLayer(1), std::vector<ZGraphObjectBase*>{second});
    EXPECT_TRUE(scene.LandscapeQuadTree_p->GetFlags(GO_INVALID_VERTEX_LIGHTING));
    scene.SetScriptObject(ZPythonObject());
  }
}

TEST_F(ZQuadTreeObjectsTest, AMapWithoutObjectsStillReportsItsProgress) {
  ZTestHost host;
  ZScene scene;
  ASSERT_TRUE(RunScript("p = Progress(1)\n"));
  scene.SetScriptObject(Eval("p"));
  ASSERT_TRUE(Load(scene, WithObjects(0)));
  EXPECT_EQ(Calls(), "['init 0', 'end']");
  scene.SetScriptObject(ZPythonObject());
}

TEST_F(ZQuadTreeObjectsTest, AGameEndingInANestedFrameEndsTheLoad) {
  ZTestHost host;
  host.EndAtFrame = 2;
  ZScene scene;
  ASSERT_TRUE(RunScript("p = Progress(1)\n"));
  scene.SetScriptObject(Eval("p"));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Load(scene, WithObjects(3)));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(host.Frames, 2);
  EXPECT_EQ(scene.LandscapeQuadTree_p, nullptr);
  EXPECT_EQ(Calls(), "['init 3', 'tick', 'tick']"); // no third object, no EndProgress
  scene.SetScriptObject(ZPythonObject());
}

// A tree loaded on its own: the host's units are placed by no scene, so each
// is shut down, and the load still pumps and ends with the game.
TEST_F(ZQuadTreeObjectsTest, ATreeWithoutASceneShutsDownItsUnitsAndEndsWithTheGame) {
  for (bool ending : {false, true}) {
    SCOPED_TRACE(ending ? "the game ends" : "the game goes on");
    ZTestHost host;
    host.Ending = ending;
    ZQuadTree* tree = new ZQuadTree();
    ZChunkFile file(Tmp.Write("m.map", ZMapWriter::Pack(WithObjects(3).Build())).c_str(), ZChunkFile_Read, true);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tree->Load(file), !ending);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(host.Pumps, ending ? 1 : 3);
    EXPECT_EQ(host.Frames, 0);
    int units = 0;
    for (ZResource* made : host.Made)
      if (auto* unit = dynamic_cast<ZTestUnit*>(made)) {
        ++units;
        EXPECT_EQ(unit->Shutdowns, 1);
      }
    EXPECT_EQ(units, ending ? 1 : 3);
    if (ending) EXPECT_NE(std::string(tree->GetLoadError().c_str()).find("ended while the map loaded"), std::string::npos);
    tree->Release();
  }
}

// Objects filed while the load runs frames (a timer filing a light) are none of
// the map's: the map's own keep the slots of a load without them, so a nodes
// map saved either way names the same owners; the filed ones have no slot.
TEST_F(ZQuadTreeObjectsTest, ObjectsFiledInNestedFramesLeaveTheMapSlotsAlone) {
  std::vector<std::int32_t> quiet; // the units' slots in a load whose frames file nothing
  for (bool filing : {false, true}) {
    SCOPED_TRACE(filing ? "frames file lights" : "frames file nothing");
    ZTestHost host;
    ZScene scene;
    host.FileInFrames = filing ? &scene : nullptr;
    ASSERT_TRUE(RunScript("p = Progress(1)\n"));
    scene.SetScriptObject(Eval("p"));
    ASSERT_TRUE(Load(scene, WithObjects(3)));
    ASSERT_EQ(scene.MentalObjects_vp.size(), 3u);
    std::vector<std::int32_t> slots;
    for (ZUnitPart* unit : scene.MentalObjects_vp) {
      ZGraphObjectBase* body = unit->GetGraphObject();
      slots.push_back(scene.GetMapSlot(body));
      EXPECT_EQ(scene.GetMapSlotObject(slots.back()), body);
    }
    EXPECT_EQ(scene.GetMapSlot(scene.LandscapeQuadTree_p), 0);
    if (!filing) {
      quiet = slots;
      EXPECT_EQ(scene.GetMapSlotObject(slots.back() + 1), nullptr);
    } else {
      EXPECT_EQ(slots, quiet);
      ASSERT_EQ(host.Filed.size(), 3u);
      for (ZGraphObjectBase* light : host.Filed) EXPECT_EQ(scene.GetMapSlot(light), -1);
      EXPECT_EQ(scene.GetMapSlotObject(slots.back() + 1), nullptr); // past the map's objects, not a light
      // What the scene files once the load is over counts on after the map's objects.
      ZTestGraphObject* later = new ZTestGraphObject("later");
      later->SetScene(&scene);
      EXPECT_EQ(scene.GetMapSlot(later), slots.back() + 1);
      EXPECT_EQ(scene.GetMapSlotObject(slots.back() + 1), later);
      later->SetScene(nullptr);
      later->Release();
    }
    for (ZGraphObjectBase* light : host.Filed) light->SetScene(nullptr);
    scene.SetScriptObject(ZPythonObject());
  }
}

// The tint of a placed cube (2 units tall) over a colour map of one colour.
TEST_F(ZQuadTreeObjectsTest, PlacedMeshesAreTintedFromTheirLayersColourMap) {
  struct Case {
    const char* name;
    std::uint32_t vertexColour, mapColour;
    float fraction;
    std::uint32_t lowest, highest;
    std::uint32_t layer;
    bool asserts;
    float yScale = 1.0f;
  } cases[] = {
      {"white, no fraction", 0xFFFFFFFFu, 0xFF000000u, 0.0f, 0xFFFEFEFEu, 0xFFFEFEFEu, 0, false},
      {"neutral sample", 0x80404040u, 0xFF7F7F7Fu, 1.0f, 0x80808080u, 0x80808080u, 0, false},
      {"red sample fades", 0x80404040u, 0xFF7F7F9Fu, 1.0f, 0x808080C0u, 0x80808080u, 0, false},
      {"layer without a map", 0x80404040u, 0xFF7F7F9Fu, 1.0f, 0x80404040u, 0x80404040u, 1, true},
      // Its height of 6e38 is past the float range: the tint is that of any size.
      {"huge object", 0x80404040u, 0xFF7F7F9Fu, 1.0f, 0x808080C0u, 0x80808080u, 0, false, 3e38f},
  };
  for (const Case& c : cases) {
    ZTestHost host;
    ZScene scene;
    ZMapWriter map = WhSmallMap();
    map.WriteColorMaps = true;
    map.ColorMapExtent[0] = map.ColorMapExtent[1] = 64;
    map.ColorMaps.push_back(ZMapWriter::ColorMap{0, 1, 1, {c.mapColour}, {}});
    ZMapWriter::SceneObject o;
    o.Name = "cube";
    o.Layer = c.layer;
    o.Rows[3] = o.Rows[11] = 16.0f;
    o.Rows[5] = c.yScale;
    o.HeightFraction = c.fraction;
    map.Objects.push_back(o);
    // The vertex colours the mesh has before it is placed.
    struct Recolour : ZMapLoadHost {
      ZTestHost* Inner;
      std::uint32_t Colour;
      ZMentalityCommandProcessor* LoadSceneObject(const ZString& name) override {
        ZMentalityCommandProcessor* unit = Inner->LoadSceneObject(name);
        auto* mesh = static_cast<ZGraphObject*>(unit->GetGraphObject());
        mesh->MakeUniqueData();
        for (int i = 0; i < mesh->GetNumbefOfVerts(); ++i) mesh->SetVertexColorPacked(i, Colour);
        return unit;
      }
      void PumpMessages() override {}
      void RunFrame() override {}
      bool IsShuttingDown() const override { return false; }
    } recolour;
    recolour.Inner = &host;
    recolour.Colour = c.vertexColour;
    ZMapLoadHost* previous = ZMapLoadHost::Set(&recolour);
    const int asserts = ZAssertionCount();
    ASSERT_TRUE(Load(scene, map)) << c.name;
    ZMapLoadHost::Set(previous);
    EXPECT_EQ(ZAssertionCount() > asserts, c.asserts) << c.name;
    ASSERT_EQ(scene.MentalObjects_vp.size(), 1u) << c.name;
    auto* mesh = static_cast<ZGraphObject*>(scene.MentalObjects_vp.at(0)->GetGraphObject());
    int low = 0, high = 0;
    for (int i = 0; i < mesh->GetNumbefOfVerts(); ++i) {
      if (mesh->GetVertexPosition(i).y < mesh->GetVertexPosition(low).y) low = i;
      if (mesh->GetVertexPosition(i).y > mesh->GetVertexPosition(high).y) high = i;
    }
    EXPECT_EQ(mesh->GetVertexColor(low), c.lowest) << c.name;
    EXPECT_EQ(mesh->GetVertexColor(high), c.highest) << c.name;
  }
}

} // namespace
