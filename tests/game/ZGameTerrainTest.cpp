// Maps loaded by the running game (GameManager_LoadScene, the real interpreter
// and the offscreen Mesa context): the material scripts of a map run and the
// embedded textures no material took are let go; the terrain drawn in a frame
// and read back, textured and with a planar pass lighting its rectangle only;
// the minimap texture of the landscape; a load refused while another loads;
// a quit request posted before a load still ends the main loop after it; and a
// map generated from a schema, seen from above: water where its surfaces are
// water, the ground's colour where they are ground, its placed objects on top.
#include "tests/game/ZGameTestHost.h"

#include "core/ZAssert.h"
#include "core/ZGraphObjClassId.h"
#include "core/ZResource.h"
#include "core/ZResourceTable.h"
#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "game/ZMainWindow.h"
#include "landscape/ZLandscapeBuilder.h"
#include "platform/WhClock.h"
#include "platform/WhRandom.h"
#include "platform/WhWindow.h"
#include "render/ZGLFunctions.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"
#include "scene/base/ZCamera.h"
#include "scene/script/ZPyScene.h"
#include "scene/terrain/ZMapWriter.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/terrain/ZRayHitMap.h"
#include "scene/world/ZScene.h"
#include "tests/fixtures/WhLandscapeFixture.h"
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhPixels.h"
#include "tests/fixtures/WhTextureFixture.h"
#include "tests/scene/ZQuadTreeTestMap.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace ZGameTest;

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

struct Rgb {
  int R, G, B;
};

::testing::AssertionResult Near(const Rgb& p, int r, int g, int b, int tolerance) {
  if (std::abs(p.R - r) <= tolerance && std::abs(p.G - g) <= tolerance && std::abs(p.B - b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << p.R << ", " << p.G << ", " << p.B << ") is not (" << r << ", " << g << ", "
                                       << b << ") within " << tolerance;
}

// A 4 x 4 RGB texture, one colour a texel.
ZMapWriter::Texture Texture(const char* name, Rgb (*colour)(int x, int y)) {
  ZMapWriter::Texture t;
  t.Name = name;
  t.Width = t.Height = 4;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      const Rgb c = colour(x, y);
      for (int v : {c.R, c.G, c.B}) t.Pixels.push_back(static_cast<std::uint8_t>(v));
    }
  return t;
}

// The ground texture: reddish over its left half, greenish over its right; the
// map's u runs with x over the whole map, so x < 32 is red and x > 32 green.
const Rgb GroundLeft{200, 60, 60}, GroundRight{60, 200, 60};
// Modulated by the map's grey vertex colours (128).
int Grey(int c) { return c * 128 / 255; }

// The small map of four quadrants with materials of this test's own: child 0
// draws with "<base>_mtl_spot" (the ground and a planar pass over x, z in
// 4 .. 12), the other three with "<base>_mtl_ground"; a third embedded texture
// no material names. No fog.
ZMapWriter GroundMap(const std::string& base) {
  ZMapWriter map = WhSmallMap();
  map.Fog.Enabled = 0;
  map.Textures = {Texture("tt_ground.tex", [](int x, int) { return x < 2 ? GroundLeft : GroundRight; }),
                  Texture("tt_spot.tex",
                          [](int x, int y) { return x >= 1 && x <= 2 && y >= 1 && y <= 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }),
                  Texture("tt_unused.tex", [](int, int) { return Rgb{9, 9, 9}; })};
  map.Textures[1].Clamp = true; // a decal: nothing past its edges
  map.Materials = {ZString((base + "_mtl_ground").c_str()), ZString((base + "_mtl_spot").c_str())};
  for (int q = 0; q < 4; ++q) {
    ZMapWriter::Node& child = map.Root.Children[static_cast<std::size_t>(q)];
    std::vector<ZMapWriter::Batch> batches;
    for (auto& layer : child.Layers) {
      for (const ZMapWriter::Batch& b : layer) batches.push_back(b);
      layer.clear();
    }
    for (ZMapWriter::Batch& b : batches) b.Material = q == 0 ? 1 : 0;
    child.Layers[0] = batches;
  }
  return map;
}

// The texture the resource table holds under the minimap's key, or null.
ZTexture* MiniMapInTable() {
  const ZResourceTable::Entry* entry = Game().ResourceTable_p->FindEntry("rnd_minimaptex");
  return entry != nullptr ? dynamic_cast<ZTexture*>(entry->Resource_p) : nullptr;
}

// A minimap texture's 256 x 256 RGBA texels, read back from GL.
std::vector<unsigned char> MiniMapTexels(const ZTexture& texture) {
  std::vector<unsigned char> texels(256 * 256 * 4);
  glBindTexture(GL_TEXTURE_2D, texture.glh);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  return texels;
}

std::vector<int> MiniMapTexel(const std::vector<unsigned char>& texels, int column, int row) {
  const unsigned char* p = &texels[(static_cast<std::size_t>(row) * 256 + static_cast<std::size_t>(column)) * 4];
  return std::vector<int>{p[0], p[1], p[2], p[3]};
}

class GameTerrainTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Start());
    ASSERT_NE(RenderBackEnd_p, nullptr);
    RunScript("import gamemodule\n");
    Game().SetScene(&Scene);
    // The offscreen surface keeps the window's first size (100 x 100): the frame fits it, in the
    // camera's 4:3.
    ASSERT_TRUE(GetClientRect(Window().Window_h, &Saved));
    SetWindowPos(Window().Window_h, nullptr, 0, 0, 100, 75, SWP_NOMOVE | SWP_NOZORDER);
  }
  void TearDown() override {
    SetWindowPos(Window().Window_h, nullptr, 0, 0, Saved.right - Saved.left, Saved.bottom - Saved.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    Game().SetScene(nullptr);
  }

  // The map, its material scripts and its scene script (argument: the script's text) in data/.
  void WriteMap(const std::string& base, const ZMapWriter& map, const std::string& sceneScript = "") {
    const std::string data = Folder() + "/data/";
    std::filesystem::create_directories(data + "maps");
    ASSERT_TRUE(map.WriteFile((data + "maps/" + base + ".map").c_str(), true));
    WriteText(data + "materials/" + base + "_mtl_ground.py",
                          "import gamemodule\n\n"
                          "def InitMaterial(Mtl):\n"
                          "    gamemodule.Record('material ' + Mtl.GetName())\n"
                          "    Mtl.SetPriority(3)\n"
                          "    Mtl.GetPass(0).AddTexture('tt_ground.tex')\n");
    WriteText(data + "materials/" + base + "_mtl_spot.py",
                          "import gamemodule\n\n"
                          "def InitMaterial(Mtl):\n"
                          "    gamemodule.Record('material ' + Mtl.GetName())\n"
                          "    Mtl.GetPass(0).AddTexture('tt_ground.tex')\n"
                          "    p = Mtl.GetPass(1)\n"
                          "    p.AddTexture('tt_spot.tex')\n"
                          "    p.SetTCGenPlanar(4.0, 4.0, 8.0, 8.0)\n"
                          "    p.SetBlendFunc(2)\n");
    if (!sceneScript.empty()) WriteText(data + "maps/" + base + ".py", sceneScript);
    // The folders are new to the interpreter's import system, which remembers them as missing.
    RunScript("import importlib\nimportlib.invalidate_caches()\n");
  }
  bool LoadScene(const std::string& base) {
    return Eval(("gamemodule.GameManager_LoadScene('" + base + "', 1)").c_str()).Equals(1);
  }
  // One whole game frame, read back (B, G, R, A bytes, bottom row first).
  std::vector<unsigned char> Frame() {
    Game().Tick();
    float viewport[4];
    RenderBackEnd_p->GetViewport(viewport);
    W = static_cast<int>(viewport[2]);
    H = static_cast<int>(viewport[3]);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 4);
    RenderBackEnd_p->ReadPixels(pixels.data());
    return pixels;
  }
  // The pixel a world point lands on.
  Rgb Pixel(const std::vector<unsigned char>& pixels, const ZVector3& p) const {
    const ZCamera& camera = *Scene.Camera_p;
    const ZVector3 ndc = ZMatrix4::TransformPoint(p, camera.ViewMatrix * camera.ProjectionMatrix);
    const int x = static_cast<int>((ndc.x + 1.0f) * 0.5f * static_cast<float>(W));
    const int y = static_cast<int>((ndc.y + 1.0f) * 0.5f * static_cast<float>(H));
    if (x < 0 || y < 0 || x >= W || y >= H) return Rgb{-1, -1, -1};
    const ZPixel px = WhPixelAt(pixels, W, x, y);
    return Rgb{px.R, px.G, px.B};
  }

  ZScene Scene;
  RECT Saved{};
  int W = 0, H = 0;
};

TEST_F(GameTerrainTest, MaterialScriptsRunAndTexturesNoMaterialTookAreLetGo) {
  WriteMap("ttmat", GroundMap("ttmat"));
  ClearRecords();
  ASSERT_TRUE(LoadScene("ttmat"));
  EXPECT_EQ(RecordsStartingWith("material "),
            (std::vector<std::string>{"material ttmat_mtl_ground", "material ttmat_mtl_spot"}));
  ZQuadTree* tree = Scene.LandscapeQuadTree_p;
  ASSERT_NE(tree, nullptr);
  const ZQuadTreeBatch& spot = tree->Root_p->Children_p[0]->BatchLayers[0].at(0);
  const ZQuadTreeBatch& ground = tree->Root_p->Children_p[2]->BatchLayers[0].at(0);
  ASSERT_NE(ground.Material_p, nullptr);
  ASSERT_NE(spot.Material_p, nullptr);
  EXPECT_EQ(ground.Material_p->Priority, 3);
  ASSERT_EQ(spot.Material_p->Passes_vp.size(), 2u);
  ASSERT_EQ(ground.Material_p->Passes_vp.at(0)->Textures_v.size(), 1u);
  const ZTexture* texture = ground.Material_p->Passes_vp[0]->Textures_v[0].Texture_p;
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->Width, 4);
  // The embedded textures the materials took stay in the table; the one none took is gone.
  const ZResourceTable& table = *Game().ResourceTable_p;
  for (const char* name : {"tt_ground.tex", "tt_spot.tex"}) {
    const ZResourceTable::Entry* entry = table.FindEntry(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_NE(entry->Resource_p, nullptr) << name;
  }
  const ZResourceTable::Entry* unused = table.FindEntry("tt_unused.tex");
  ASSERT_NE(unused, nullptr);
  EXPECT_EQ(unused->Resource_p, nullptr);
  EXPECT_EQ(texture, table.FindEntry("tt_ground.tex")->Resource_p);
}

TEST_F(GameTerrainTest, TexturedTerrainAndAPlanarPassLightingItsRectangleOnly) {
  WriteMap("ttdraw", GroundMap("ttdraw"));
  ASSERT_TRUE(LoadScene("ttdraw"));
  Scene.Camera_p->LookAt({32, 100, 32}, {32, 0, 32}, {0, 0, -1});
  const std::vector<unsigned char> pixels = Frame();
  const int tolerance = 8;
  // Child 2 (x < 32) and child 3 (x > 32): the two halves of the ground texture.
  EXPECT_TRUE(Near(Pixel(pixels, {8, 6, 48}), Grey(GroundLeft.R), Grey(GroundLeft.G), Grey(GroundLeft.B), tolerance));
  EXPECT_TRUE(Near(Pixel(pixels, {56, 8, 48}), Grey(GroundRight.R), Grey(GroundRight.G), Grey(GroundRight.B), tolerance));
  // Child 0 under its planar pass: the white middle of the spot texture added at (8, 8) ...
  EXPECT_TRUE(Near(Pixel(pixels, {8, 2, 8}), Grey(GroundLeft.R) + 128, Grey(GroundLeft.G) + 128, Grey(GroundLeft.B) + 128,
                   tolerance));
  // ... and nothing outside the rectangle, in the same batch.
  for (const ZVector3& p : {ZVector3(16, 2, 8), ZVector3(8, 2, 16), ZVector3(14, 2, 14), ZVector3(20, 2, 20)})
    EXPECT_TRUE(Near(Pixel(pixels, p), Grey(GroundLeft.R), Grey(GroundLeft.G), Grey(GroundLeft.B), tolerance))
        << p.x << ", " << p.z;
}

TEST_F(GameTerrainTest, TheMiniMapIsATopViewOfTheWholeMapInACircle) {
  WriteMap("ttmini", GroundMap("ttmini"));
  ASSERT_TRUE(LoadScene("ttmini"));
  Scene.Camera_p->LookAt({0, 20, 0}, {5, 0, 5}, {0, 1, 0}); // anywhere: the minimap looks from its own place
  Frame(); // the viewport of the window, as in the game
  const ZMatrix4 view = Scene.Camera_p->ViewMatrix;
  RunScript("minimap = gamemodule.GetMiniMapTexture()\n");
  ZTexture* texture = MiniMapInTable();
  ASSERT_NE(texture, nullptr);
  ASSERT_EQ(texture->Width, 256);
  ASSERT_EQ(texture->Height, 256);
  EXPECT_EQ(Scene.Camera_p->ViewMatrix, view); // the camera is given back
  const std::vector<unsigned char> texels = MiniMapTexels(*texture);
  auto texel = [&](int column, int row) { return MiniMapTexel(texels, column, row); };
  // The map fills the circle's square: x runs with the columns, z down the rows from the last row.
  const int tolerance = 10;
  const std::vector<int> left = texel(32, 255 - 192), right = texel(224, 255 - 192);
  EXPECT_TRUE(Near({left[0], left[1], left[2]}, Grey(GroundLeft.R), Grey(GroundLeft.G), Grey(GroundLeft.B), tolerance));
  EXPECT_TRUE(Near({right[0], right[1], right[2]}, Grey(GroundRight.R), Grey(GroundRight.G), Grey(GroundRight.B), tolerance));
  EXPECT_EQ(left[3], 255);
  EXPECT_EQ(texel(128, 128)[3], 255);
  EXPECT_EQ(texel(2, 2)[3], 0); // outside the circle
  EXPECT_EQ(texel(253, 253)[3], 0);
  // The spot over child 0 (x, z 4 .. 12, near the top-left) shows in the minimap too.
  const std::vector<int> spot = texel(32, 255 - 32);
  EXPECT_GT(spot[1], left[1] + 60);
}

// A render callable asks for the minimap in the middle of the frame's flush: it
// renders with a queue of its own and gets the texture a call outside the frame
// gets; the frame's camera and the rest of its flush go on.
TEST_F(GameTerrainTest, TheMiniMapFromARenderCallableIsTheOneAFrameHandlerGets) {
  WriteMap("ttminicb", GroundMap("ttminicb"));
  ASSERT_TRUE(LoadScene("ttminicb"));
  Frame();
  RunScript("outside = gamemodule.GetMiniMapTexture()\n");
  ZTexture* outside = MiniMapInTable();
  ASSERT_NE(outside, nullptr);
  const std::vector<unsigned char> expected = MiniMapTexels(*outside);
  RunScript("got = []\ndrawn = []\n"
            "s = gamemodule.GameManager_GetScene()\n"
            "b = gamemodule.Billboard_CreateNew()\nb.CreateInnerData()\nb.Set(0, 0, 1, 10, 10)\n"
            "b.SetRenderFunc(lambda: got.append(gamemodule.GetMiniMapTexture()))\n"
            "after = gamemodule.Billboard_CreateNew()\nafter.CreateInnerData()\nafter.Set(0, 0, 2, 10, 10)\n"
            "after.SetRenderFunc(lambda: drawn.append(1))\n"
            "s.AddBillboard(b)\ns.AddBillboard(after)\ngamemodule.r_billboards(1)\n");
  const ZMatrix4 view = Scene.Camera_p->ViewMatrix;
  Frame();
  EXPECT_TRUE(Eval("len(got) == 1 and got[0] is not None and got[0] is not outside").Equals(1));
  EXPECT_TRUE(Eval("drawn == [1]").Equals(1)); // the frame's flush went on after the minimap
  EXPECT_EQ(Scene.Camera_p->ViewMatrix, view);
  ZTexture* inside = MiniMapInTable();
  ASSERT_NE(inside, nullptr);
  ASSERT_NE(inside, outside);
  const std::vector<unsigned char> texels = MiniMapTexels(*inside);
  int differing = 0;
  for (std::size_t i = 0; i < texels.size(); ++i)
    if (std::abs(static_cast<int>(texels[i]) - static_cast<int>(expected[i])) > 2) ++differing;
  EXPECT_EQ(differing, 0);
  RunScript("b.SetRenderFunc(None)\nafter.SetRenderFunc(None)\ns.RemoveBillboard(b)\ns.RemoveBillboard(after)\n"
            "del b, after, s, got, drawn, outside\n");
}

// The read-back is sized by the buffer it fills, not by a viewport asked again
// after the render (here one that grew meanwhile): a bigger read would write
// past the buffer, so it is counted instead of made.
TEST_F(GameTerrainTest, TheMiniMapReadBackKeepsToItsBuffer) {
  WriteMap("ttminiread", GroundMap("ttminiread"));
  ASSERT_TRUE(LoadScene("ttminiread"));
  Frame();
  static decltype(ZGL::glGetFloatv) s_GetFloatv = nullptr;
  static decltype(ZGL::glReadPixels) s_ReadPixels = nullptr;
  static int s_Queries = 0, s_Width = 0, s_Height = 0, s_Reads = 0, s_Oversized = 0;
  s_GetFloatv = ZGL::glGetFloatv;
  s_ReadPixels = ZGL::glReadPixels;
  s_Queries = s_Reads = s_Oversized = 0;
  ZGL::glGetFloatv = [](GLenum name, GLfloat* out) {
    s_GetFloatv(name, out);
    if (name != GL_VIEWPORT) return;
    if (++s_Queries == 1) {
      s_Width = static_cast<int>(out[2]);
      s_Height = static_cast<int>(out[3]);
    } else {
      out[2] *= 2.0f;
      out[3] *= 2.0f;
    }
  };
  ZGL::glReadPixels = [](GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels) {
    ++s_Reads;
    if (w > s_Width || h > s_Height) {
      ++s_Oversized;
      return;
    }
    s_ReadPixels(x, y, w, h, format, type, pixels);
  };
  RunScript("minimap = gamemodule.GetMiniMapTexture()\n");
  ZGL::glGetFloatv = s_GetFloatv;
  ZGL::glReadPixels = s_ReadPixels;
  EXPECT_EQ(s_Reads, 1);
  EXPECT_EQ(s_Oversized, 0);
  EXPECT_GT(s_Width, 0);
  EXPECT_NE(MiniMapInTable(), nullptr);
}

// A second minimap replaces the first in the table: the first lives on only while
// the script holds it, and the second shows the map as it is now.
TEST_F(GameTerrainTest, ASecondMiniMapReplacesTheFirst) {
  WriteMap("ttminia", GroundMap("ttminia"));
  ZMapWriter blue = GroundMap("ttminib");
  blue.Textures[0] = Texture("tt_ground.tex", [](int, int) { return Rgb{40, 60, 220}; });
  WriteMap("ttminib", blue);
  ASSERT_TRUE(LoadScene("ttminia"));
  Frame();
  RunScript("first = gamemodule.GetMiniMapTexture()\n");
  ZTexture* first = MiniMapInTable();
  ASSERT_NE(first, nullptr);
  const std::uint32_t firstSerial = first->GetSerial();
  ASSERT_TRUE(LoadScene("ttminib"));
  Frame();
  RunScript("second = gamemodule.GetMiniMapTexture()\n");
  ZTexture* second = MiniMapInTable();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(second, first);
  EXPECT_TRUE(Eval("first is not second and first.GetName() == second.GetName() == 'rnd_minimaptex'").Equals(1));
  const int tolerance = 10;
  const std::vector<int> before = MiniMapTexel(MiniMapTexels(*first), 224, 255 - 192);
  const std::vector<int> now = MiniMapTexel(MiniMapTexels(*second), 224, 255 - 192);
  EXPECT_TRUE(Near({before[0], before[1], before[2]}, Grey(GroundRight.R), Grey(GroundRight.G), Grey(GroundRight.B), tolerance));
  EXPECT_TRUE(Near({now[0], now[1], now[2]}, Grey(40), Grey(60), Grey(220), tolerance));
  // Once the script lets the first go nothing holds it; the table keeps the second.
  RunScript("del first\n");
  EXPECT_EQ(ZResource::FindBySerial(firstSerial), nullptr);
  const std::uint32_t secondSerial = second->GetSerial();
  RunScript("del second\n");
  EXPECT_EQ(ZResource::FindBySerial(secondSerial), second);
  EXPECT_EQ(MiniMapInTable(), second);
  // The shut-down gives the table's count back: the second goes, its entry is
  // emptied, and a further call finds nothing to give back.
  Game().ReleaseMiniMapTexture();
  EXPECT_EQ(ZResource::FindBySerial(secondSerial), nullptr);
  EXPECT_EQ(MiniMapInTable(), nullptr);
  RunScript("third = gamemodule.GetMiniMapTexture()\n");
  ZTexture* third = MiniMapInTable();
  ASSERT_NE(third, nullptr);
  Game().ReleaseMiniMapTexture();
  Game().ReleaseMiniMapTexture();
  EXPECT_EQ(third->GetRefCount(), 1); // the script's, untouched by the second call
  EXPECT_EQ(MiniMapInTable(), nullptr);
  RunScript("del third\n");
}

// A scene script whose Tick asks for another map while this one loads, and runs a nested frame.
const char* const NestedLoadScript = R"(import gamemodule

class Loading:
    def InitializeProgress(self, count):
        gamemodule.Record("objects %d" % count)

    def Tick(self):
        gamemodule.Record("nested load %d" % gamemodule.GameManager_LoadScene("ttother", 1))
        return 1

    def EndProgress(self):
        gamemodule.Record("end")


def Initialize(argument):
    return Loading()
)";

ZMapWriter WithObjects(const std::string& base, int count) {
  ZMapWriter map = GroundMap(base);
  for (int i = 0; i < count; ++i) {
    ZMapWriter::SceneObject o;
    o.Name = "ttknight";
    o.Rows[3] = 10.0f + 20.0f * static_cast<float>(i);
    o.Rows[11] = 10.0f;
    map.Objects.push_back(o);
  }
  return map;
}

TEST_F(GameTerrainTest, ALoadAskedForWhileAMapLoadsIsRefused) {
  WriteMap("ttnest", WithObjects("ttnest", 2), NestedLoadScript);
  WriteMap("ttother", GroundMap("ttother"));
  ClearRecords();
  const int asserts = ZAssertionCount();
  testing::internal::CaptureStdout(); // the units' missing modules are reported
  const bool loaded = LoadScene("ttnest");
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(RecordsStartingWith("nested"), (std::vector<std::string>{"nested load 0", "nested load 0"}));
  EXPECT_EQ(RecordsStartingWith("end"), std::vector<std::string>{"end"});
  ASSERT_NE(Scene.LandscapeQuadTree_p, nullptr);
  EXPECT_EQ(Scene.GetName(), ZString("ttnest"));
  // The nested frames drew nothing of the tree before its buffers were built.
  EXPECT_EQ(ZAssertionCount(), asserts);
  // Once the load is over, the same call loads.
  EXPECT_TRUE(LoadScene("ttother"));
  EXPECT_EQ(Scene.GetName(), ZString("ttother"));
}

TEST_F(GameTerrainTest, AQuitRequestDuringALoadStillEndsTheMainLoop) {
  WriteMap("ttquit", WithObjects("ttquit", 3),
           "import gamemodule\n\n"
           "class Loading:\n"
           "    def InitializeProgress(self, count):\n"
           "        pass\n\n"
           "    def Tick(self):\n"
           "        gamemodule.Record('tick')\n"
           "        return 1\n\n\n"
           "def Initialize(argument):\n"
           "    return Loading()\n");
  ClearRecords();
  PostQuitMessage(0);
  testing::internal::CaptureStdout();
  const bool loaded = LoadScene("ttquit");
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(loaded); // a queued quit request does not stop the load ...
  EXPECT_EQ(RecordsStartingWith("tick").size(), 3u);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)); // ... nor is it taken from the queue
  ASSERT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(App().RunMainLoop(), ZApplication::LoopEnd_QuitMessage);
}

// A small island: a hill in the middle of a 32 x 32 grid whose rim falls below the
// water, one grass layer over all the ground and the water layer's own image, and
// big crates placed on the dry ground.
const char* const IslandSchema =
    "mapparms { size 32 texturesize 8 smoothpasses 2 minheight -5 maxheight 2"
    " filtermtx 0 0 0 0 0 0 1 1 1 0 0 1 4 1 0 0 1 1 1 0 0 0 0 0 0 }\n"
    "domaincenter { pos 16 16 size 6 base 1 }\n"
    "schema { textures { set grass data/plscripts/grass.bmp set water data/plscripts/water.bmp }\n"
    "  terrainmapping { tex grass 1 1 1 1 -10 10 0 90 }\n"
    "  waterparms { texture water color 0.2 0.4 0.6 1 } }\n"
    "randrespawns { numrespawns 2 mindist 4 maxdist 5 minsize 2 maxsize 2 }\n"
    "mountain { pos 16 16 sizemin 10 10 sizemax 10 10 depthmin 3 depthmax 3 shape data/plscripts/hill.bmp }\n"
    "objects { datapath data/plscripts nametbl island.tt\n"
    "  group { distmin 5 distmax 7 elevation 0.5 10 set ttcrate 1 2 2 0 0 } }\n"
    "lights { light { type dir dir 0 -1 0 } }\n"
    "gameparms { templatefile data/plscripts/island.py multcolor 1 1 1 1 }\n";

bool Greenish(const Rgb& p) { return p.G > p.R + 20 && p.G > p.B + 20; }
bool Bluish(const Rgb& p) { return p.B > p.R + 20 && p.B > p.G + 20; }
bool Reddish(const Rgb& p) { return p.R > p.G + 20 && p.R > p.B + 20; }

TEST_F(GameTerrainTest, AGeneratedMapShowsWaterGroundAndItsPlacedObjectsWhereTheyAre) {
  const std::string data = Folder() + "/data/";
  WriteText(data + "plscripts/island.pls", WhCrLf(IslandSchema));
  WriteText(data + "plscripts/island.tt", WhCrLf("ttcrate | \"a crate\"\n"));
  // The crate: the tool's cube in a red texture; the unit the map names takes it as its body.
  WriteText(data + "meshes/ttcrate.msh", WhToolMesh("cube"));
  WriteText(data + "scripts/ttcrate.py", "import gamemodule\n\n\ndef Initialize(unit):\n"
                                         "    unit.SetGraphObject(gamemodule.LoadGraphObject('ttcrate'))\n    return None\n");
  WhTextureSpec red;
  red.Name = "checker.bmp";
  red.Width = red.Height = 2;
  for (int i = 0; i < 4; ++i)
    for (int c : {200, 40, 40}) red.Pixels.push_back(static_cast<std::uint8_t>(c));
  WriteText(data + "textures/ttred.tex", WhTextureFile(red));
  WriteText(data + "plscripts/island.py", "ENTRY = (%f, %f)\n\n\nclass Island:\n    def InitializeData(self):\n        pass\n\n\n"
                                          "def Initialize(argument):\n    return Island()\n");
  auto writeBmp = [&](const char* name, const std::vector<unsigned char>& bytes) {
    WriteText(data + "plscripts/" + name, std::string(bytes.begin(), bytes.end()));
  };
  writeBmp("grass.bmp", WhMakeColorBmp(8, 8, [](int x, int y) { return (x + y) % 2 == 0 ? 0x30A030u : 0x208020u; }));
  writeBmp("water.bmp", WhMakeColorBmp(8, 8, [](int, int) { return 0x2040C0u; }));
  writeBmp("hill.bmp", WhMakeShapeBmp(8, 8, [](int x, int y) {
             return static_cast<std::uint8_t>(127 + 8 * (4 - std::abs(x - 4)) * (4 - std::abs(y - 4)));
           }));
  // The generated material scripts name the surfaces and blend modes of the game's globalscript,
  // and the water's reflection, black here so that it adds nothing.
  RunScript("import globalscript\nglobalscript.GROUND = 0\nglobalscript.WATER = 1\n"
            "globalscript.ZBlend_Blend = 6\nglobalscript.ZBlend_Add = 2\n");
  WhTextureSpec reflection;
  reflection.Name = "envmap02.bmp";
  reflection.Width = reflection.Height = 2;
  reflection.Pixels.assign(2 * 2 * 3, 0);
  WriteText(data + "textures/envmap02.tex", WhTextureFile(reflection));
  WriteText(data + "island.idx", "envmap02.bmp|textures\\envmap02.tex\nchecker.bmp|textures\\ttred.tex\n"
                                 "ttcrate|meshes\\ttcrate.msh\n");
  RunScript("gamemodule.GetResourceTable().AddFromTextFile('data/island.idx')\n");
  // The same island each time: the builder's clock and generator from a fixed start.
  ZPythonObject files;
  std::string out;
  {
    WhManualClock clock;
    clock.Now = 5000LL * 1000000;
    WhScopedClock use(&clock);
    ZSRand(1);
    ZLandscapeBuilder::NoiseTables().Unbuilt_b = 1;
    testing::internal::CaptureStdout();
    files = Eval("gamemodule.GetRandomMap('island', 'island.pls', 1)");
    out = testing::internal::GetCapturedStdout();
  }
  ASSERT_EQ(out.find("GetRandomMap:"), std::string::npos) << out;
  ASSERT_GT(files.ListSize(), 6);
  ASSERT_TRUE(LoadScene("island_1"));
  ZQuadTree* tree = Scene.LandscapeQuadTree_p;
  ASSERT_NE(tree, nullptr);
  Scene.Camera_p->LookAt({16, 36, 16}, {16, 0, 16}, {0, 0, -1});
  const std::vector<unsigned char> pixels = Frame();

  // What the map holds at each point of a grid: a crate, the water's surface over
  // ground well below it, or ground above the water. Points near a shore or a
  // crate's edge are left out (the water fades there, the layers blend and the
  // crates' sides show).
  enum Kind { Unclear, Water, Ground, Crate };
  constexpr int N = 32;
  std::vector<Kind> kinds(N * N, Unclear);
  std::vector<float> tops(N * N, 0.0f);
  ZRayHitMap hits;
  for (int z = 1; z < N - 1; ++z)
    for (int x = 1; x < N - 1; ++x) {
      tree->CollectRayHits(static_cast<float>(x) + 0.5f, static_cast<float>(z) + 0.5f, hits);
      float water = -1e9f, ground = -1e9f, crate = -1e9f;
      for (const ZRayHitMap::Entry& entry : hits)
        for (const ZRayHit& hit : entry.second) {
          const bool mesh = entry.first->GetClassId() == ZGraphObjClassId_GraphObject;
          if (hit.Material_p == nullptr && !mesh) continue;
          float& top = mesh ? crate : hit.Material_p->Passability == 1 ? water : ground;
          top = std::max(top, hit.Point.y);
        }
      Kind& kind = kinds[static_cast<std::size_t>(z * N + x)];
      if (water > -1e8f && ground < water - 1.5f) kind = Water;
      if (ground > -1e8f && ground > water + 0.5f) kind = Ground;
      if (crate > std::max(water, ground)) kind = Crate;
      tops[static_cast<std::size_t>(z * N + x)] = std::max({water, ground, crate});
    }
  int checked[4] = {0, 0, 0, 0};
  for (int z = 2; z < N - 2; ++z)
    for (int x = 2; x < N - 2; ++x) {
      const Kind kind = kinds[static_cast<std::size_t>(z * N + x)];
      const int reach = kind == Crate ? 1 : 2;
      bool inside = kind != Unclear;
      for (int dz = -reach; dz <= reach && inside; ++dz)
        for (int dx = -reach; dx <= reach && inside; ++dx) inside = kinds[static_cast<std::size_t>((z + dz) * N + x + dx)] == kind;
      if (!inside) continue;
      const Rgb p = Pixel(pixels, {static_cast<float>(x) + 0.5f, tops[static_cast<std::size_t>(z * N + x)], static_cast<float>(z) + 0.5f});
      ++checked[kind];
      const char* const names[] = {"", "water", "ground", "crate"};
      EXPECT_TRUE(kind == Water ? Bluish(p) : kind == Ground ? Greenish(p) : Reddish(p))
          << names[kind] << " at " << x << ", " << z << ": " << p.R << ", " << p.G << ", " << p.B;
    }
  EXPECT_GE(checked[Water], 10);
  EXPECT_GE(checked[Ground], 5);
  EXPECT_GE(checked[Crate], 2);
  // Past the map's rim the frame keeps its clear colour.
  for (const ZVector3& corner : {ZVector3(-6, 0, -2), ZVector3(38, 0, -2), ZVector3(-6, 0, 34), ZVector3(38, 0, 34)}) {
    const Rgb p = Pixel(pixels, corner);
    EXPECT_FALSE(Greenish(p) || Bluish(p)) << corner.x << ", " << corner.z << ": " << p.R << ", " << p.G << ", " << p.B;
  }
  // Loaded into a scene of its own and deleted with it, round after round, the
  // map leaves nothing behind: its crates are plain props, whose units the
  // scene does not keep.
  std::vector<int> live;
  for (int round = 0; round < 3; ++round) {
    RunScript("s = gamemodule.Scene_CreateNew()\ns.CreateInnerData()\ngamemodule.GameManager_SetScene(s)\n"
              "loaded = gamemodule.GameManager_LoadScene('island_1', 1)\ns.DeleteInnerData()\ndel s\n");
    EXPECT_EQ(Eval("loaded").AsInt(), 1);
    Game().SetScene(&Scene);
    live.push_back(ZResource::GetLiveCount());
  }
  EXPECT_EQ(live[1], live[0]);
  EXPECT_EQ(live[2], live[0]);
}

} // namespace
