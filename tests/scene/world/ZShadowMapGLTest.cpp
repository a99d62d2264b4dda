// Shadow maps on an offscreen Mesa context of 260 x 260 (the blur of a
// 128-texel map draws 257 pixels): the texture sizes, the shadow volume's side
// planes, who receives, fast shadows off screen, the references receivers hold,
// a cube's shadow read back from its texture and from the terrain under it, and
// receivers drawing each shadow only over its footprint with the same picture,
// and the maps' texels through packed 3-3-2 bytes equal to those through R, G, B, A bytes.
#include "tests/fixtures/WhMeshFixture.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/scene/ZQuadTreeTestMap.h"
#include "tests/scene/ZSceneGLFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include "core/ZChunkFile.h"
#include "platform/WhGLContext.h"
#include "platform/WhMessageBox.h"
#include "render/ZDrawHelpers.h"
#include "render/ZGLFunctions.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderContext.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "render/ZShaderPass.h"
#include "render/ZShadowReceiverPass.h"
#include "render/ZTexture.h"
#include "scene/base/ZCamera.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZScene.h"
#include "scene/world/ZShadowMap.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

const float CubeRadius = std::sqrt(3.0f); // the tool's cube: edge 2 about the origin

class ZShadowMapGL : public ZSceneGLTestOf<260, 260> {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZSceneGLTestOf::SetUp());
    ZRenderBackEnd::CurrentScene_p = &World;
    ZShadowMap::ShadowCount = 0;

    ZMapWriter map = WhSmallMap();
    map.Fog.Enabled = 0;
    ZChunkFile file(Folder.Write("small.map", map.Build()).c_str(), ZChunkFile_Read, true);
    ASSERT_TRUE(World.LoadLandscape(file));
    Tree = World.LandscapeQuadTree_p;
    // After the load, which reads the switches from the configuration (absent ones are on).
    World.Shadows_b = 1;
    World.FastShadows_b = 0;
    World.Bounds_b = 0;
    World.Paths_b = 0;
    Plain = new ZMaterial("plain");
    Plain->AddPass();
    SetMaterials(Tree->Root_p);
    // Straight down on child 0 (0..32 in x and z, at height 2).
    World.Camera_p->LookAt({16, 40, 16}, {16, 0, 16}, {0, 0, -1});
  }
  void TearDown() override {
    for (ZGraphObject* mesh : Meshes) mesh->Release();
    Meshes.clear();
    if (Tree != nullptr) Tree->FlushShadows();
    World.SetSunDirection(ZVector3(0, -1, 0));
    if (Plain != nullptr) Plain->Release();
    for (ZMaterial* m : Materials) m->Release();
    ZRenderBackEnd::CurrentScene_p = nullptr;
    ZSceneGLTestOf::TearDown();
  }
  void SetMaterials(ZQuadTreeNode* node) {
    if (node == nullptr) return;
    for (ZQuadTreeBatch* batch : node->AllBatches_vp) {
      if (batch->Material_p != nullptr) batch->Material_p->Release();
      Plain->AddRef();
      batch->Material_p = Plain;
    }
    for (ZQuadTreeNode* child : node->Children_p) SetMaterials(child);
  }
  ZMaterial* NewMaterial(bool receives, bool alphaTest = false) {
    ZMaterial* m = new ZMaterial("mesh");
    m->AddPass();
    m->RecieveLighting = false;
    m->RecieveShadows = receives;
    m->ShadowAlphaTest = alphaTest;
    Materials.push_back(m);
    return m;
  }
  // The tool's cube at a place, scaled, with its own material; filed in the
  // landscape when asked.
  ZGraphObject* Cube(const ZVector3& at, float scale = 1.0f, bool receives = false, bool file = true,
                     bool alphaTest = false) {
    ZChunkFile stream(Folder.Write("cube", WhToolMesh("cube")).c_str(), ZChunkFile_Read, false);
    auto* mesh = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(stream, 0));
    EXPECT_NE(mesh, nullptr);
    if (mesh == nullptr) return nullptr;
    mesh->SetMeshMaterial(0, NewMaterial(receives, alphaTest));
    mesh->SetReceivesShadows(receives);
    ZMatrix4 local;
    local.m[0] = local.m[5] = local.m[10] = scale;
    local.m[12] = at.x;
    local.m[13] = at.y;
    local.m[14] = at.z;
    mesh->SetLocalMatrix(local);
    if (file) {
      EXPECT_TRUE(Tree->InsertGraphObject(mesh, 0));
    }
    Meshes.push_back(mesh);
    return mesh;
  }
  static ZShadowMap* MapOf(ZGraphObject* mesh) { return dynamic_cast<ZShadowMap*>(mesh->GetShadowCaster()); }
  // The game's order: shadows before the clear, then the scene's drawing and the flush of the receivers.
  void Frame() {
    Tree->Update();
    World.UpdateShadowCaster();
    BackEnd->SetViewport(0, 0, W, H);
    BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    Tree->AddToRenderQueue();
    FrontEnd->Flush();
  }
  // The red channel of the terrain's pixel at a world point.
  int RedAt(const std::vector<unsigned char>& pixels, const ZVector3& p) const {
    const ZVector3 ndc = ZMatrix4::TransformPoint(p, World.Camera_p->ViewMatrix * World.Camera_p->ProjectionMatrix);
    const int x = static_cast<int>((ndc.x + 1.0f) * 0.5f * W), y = static_cast<int>((ndc.y + 1.0f) * 0.5f * H);
    return pixels[static_cast<std::size_t>((y * W + x) * 4 + 2)];
  }
  static std::vector<unsigned char> TextureImage(ZTexture* texture) {
    std::vector<unsigned char> image(static_cast<std::size_t>(texture->Width * texture->Height * 4));
    ZRenderBackEnd::SelectTextureUnit(0);
    ZGL::glBindTexture(GL_TEXTURE_2D, texture->glh);
    ZGL::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    if (ZRenderContext::Current_p != nullptr) ZRenderContext::Current_p->BoundTexture_ui = texture->glh;
    return image;
  }
  static int Texel(const std::vector<unsigned char>& image, int size, int x, int y) {
    return image[static_cast<std::size_t>((y * size + x) * 4)];
  }
  // Seen at a slant, with a slanted sun; the casters stay out of the landscape
  // (so that the ground under them shows) and cast in every frame.
  void SlantedView() {
    World.SetSunDirection(ZVector3(-0.3f, -1.0f, 0.2f));
    World.Camera_p->LookAt({16, 24, -8}, {16, 2, 14}, {0, 1, 0});
    Frame(); // frustum marks on the terrain
    Tree->FlushShadows();
  }
  // The map's texture by hand: grey inside a border of white texels, so that its
  // shadow fills the whole texture square.
  // The texture dark inside the texels [x0, x1) x [y0, y1) (rows from the
  // bottom), white elsewhere; by default all but the border.
  static void PaintSquare(ZShadowMap* map, int x0 = 1, int y0 = 1, int x1 = -1, int y1 = -1) {
    const int size = static_cast<int>(map->TextureSize);
    if (x1 < 0) x1 = size - 1;
    if (y1 < 0) y1 = size - 1;
    std::vector<unsigned char> image(static_cast<std::size_t>(size * size * 4), 96);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        if (x < x0 || y < y0 || x >= x1 || y >= y1)
          std::fill_n(image.begin() + (y * size + x) * 4, 4, static_cast<unsigned char>(255));
    ZGL::glBindTexture(GL_TEXTURE_2D, map->GetTexture()->glh);
    ZGL::glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    if (ZRenderContext::Current_p != nullptr) ZRenderContext::Current_p->BoundTexture_ui = map->GetTexture()->glh;
    map->NoteTexels(image.data(), size);
  }
  // The owner's frame drawn with its map's footprint, then again with the map's
  // border taken for not white (over the whole receiver): the bytes that differ
  // and the pixels darker than in bare.
  std::pair<int, int> FootprintsAgainstWhole(ZGraphObject* owner, const std::vector<unsigned char>& bare) {
    const std::vector<unsigned char> footprints = CastingFrame({owner});
    MapOf(owner)->InsideTexture_b = false;
    const std::vector<unsigned char> whole = CastingFrame({owner});
    int differ = 0, darkened = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) differ += footprints[i] != whole[i] ? 1 : 0;
    for (std::size_t i = 0; i < whole.size(); i += 4) darkened += footprints[i] < bare[i] ? 1 : 0;
    return {differ, darkened};
  }
  // Child 0's ground: 0 to 32 in x and z at height 2.
  static ZBox3 ChildGround() {
    ZBox3 ground;
    ground.Center = ZVector3(16, 2, 16);
    ground.Extent[0] = ground.Extent[2] = 16.0f;
    return ground;
  }
  // A cube outside the landscape turned by angle about axis, scaled, and
  // stretched along its second and third axes (past its bounding sphere, whose
  // radius follows the first).
  ZGraphObject* TurnedCube(const ZVector3& at, const ZVector3& axis, float angle, float scale, float stretch) {
    ZGraphObject* cube = Cube(at, 1.0f, false, false);
    const ZVector3 a = axis.GetNormalized();
    const float cs = std::cos(angle), sn = std::sin(angle), t = 1.0f - cs;
    const float R[3][3] = {{t * a.x * a.x + cs, t * a.x * a.y - sn * a.z, t * a.x * a.z + sn * a.y},
                           {t * a.x * a.y + sn * a.z, t * a.y * a.y + cs, t * a.y * a.z - sn * a.x},
                           {t * a.x * a.z - sn * a.y, t * a.y * a.z + sn * a.x, t * a.z * a.z + cs}};
    ZMatrix4 local;
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) local.m[4 * r + k] = scale * (r == 0 ? 1.0f : stretch) * R[r][k];
    local.m[12] = at.x;
    local.m[13] = at.y;
    local.m[14] = at.z;
    if (cube != nullptr) cube->SetLocalMatrix(local);
    return cube;
  }
  std::vector<unsigned char> CastingFrame(const std::vector<ZGraphObject*>& casters) {
    Tree->FlushShadows();
    Tree->Update();
    for (ZGraphObject* caster : casters) caster->UpdateShadowCaster();
    BackEnd->SetViewport(0, 0, W, H);
    BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    Tree->AddToRenderQueue();
    FrontEnd->Flush();
    return Read();
  }

  ZMaterial* Plain = nullptr;
  WhTempFolder Folder;
  ZTestSceneEnvironment Environment;
  ZScene World;
  ZQuadTree* Tree = nullptr;
  std::vector<ZGraphObject*> Meshes;
  std::vector<ZMaterial*> Materials;
};

TEST_F(ZShadowMapGL, TheTextureIsLargeForWideOwnersAndAlphaTestedMaterials) {
  struct Case {
    float Radius;
    bool AlphaTest;
    float Size;
  } cases[] = {{4.0f, false, 64.0f}, {6.0f, false, 128.0f}, {4.0f, true, 128.0f}};
  for (const Case& c : cases) {
    ZGraphObject* owner = Cube({16, 10, 16}, c.Radius / CubeRadius, false, false, c.AlphaTest);
    ZShadowMap map(0, owner);
    EXPECT_EQ(map.TextureSize, c.Size) << "radius " << c.Radius << " alpha test " << c.AlphaTest;
    EXPECT_TRUE(map.IsDirty());
    EXPECT_EQ(map.GetNumberOfSubs(), 1);
  }
}

TEST_F(ZShadowMapGL, EverySunGivesAFiniteFrameAcrossTheLight) {
  const ZVector3 suns[] = {{0, -1, 0}, {-1, -1, 1}, {1, 1, -1}, {0.3f, -1, 0.2f}, {0, 0, 1}, {1, 0, 0}};
  ZGraphObject* owner = Cube({16, 10, 16}, 1.0f, false, false);
  for (const ZVector3& sun : suns) {
    World.SetSunDirection(sun);
    ZShadowMap map(0, owner);
    const ZVector3 d = map.LightDir;
    const ZVector3 b = map.LightUp.Cross(d);
    EXPECT_NEAR(d.Dot(sun.GetNormalized()), 1.0f, 1e-5f);
    EXPECT_NEAR(map.LightUp.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(b.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(map.LightUp.Dot(d), 0.0f, 1e-5f);
    map.SetupLightView();
    map.ComputePlanes();
    for (const ZPlane3& plane : map.Planes) {
      EXPECT_TRUE(std::isfinite(plane.D)) << sun.x << " " << sun.y << " " << sun.z;
      EXPECT_TRUE(std::isfinite(plane.Normal.x) && std::isfinite(plane.Normal.y) && std::isfinite(plane.Normal.z));
    }
    // The owner's centre is inside, a point two radii across the light is not.
    const ZVector3 centre = owner->GetWorldSphere().Center;
    const ZVector3 across = centre + map.LightUp * (2.0f * CubeRadius);
    int behind = 0;
    for (const ZPlane3& plane : map.Planes) {
      EXPECT_GE(plane.Distance(centre), 0.0f);
      if (plane.Distance(across) < 0.0f) ++behind;
    }
    EXPECT_EQ(behind, 1);
  }
}

TEST_F(ZShadowMapGL, ReceiversAreTheNodesAndMeshesUnderThePrismButNeverTheOwner) {
  ZGraphObject* owner = Cube({16, 10, 16}, 1.0f, true); // its material receives, yet not its own shadow
  // Across the prism's side at x = 16 + r: wholly outside, straddling, and far.
  ZGraphObject* straddling = Cube({16 + CubeRadius + 0.5f, 4, 16}, 1.0f, true);
  ZGraphObject* beside = Cube({16 + CubeRadius + 1.5f, 4, 16}, 1.0f, true);
  ZGraphObject* deaf = Cube({16, 4, 16}, 1.0f, false); // under the shadow, but it takes none
  for (ZGraphObject* other : {straddling, beside, deaf}) other->GetMeshMaterial(0)->CastShadows = false;
  Frame(); // the first frame gives the frustum marks
  Tree->FlushShadows();
  ZShadowMap::ShadowCount = 0;
  Frame();
  ZShadowMap* map = MapOf(owner);
  ASSERT_NE(map, nullptr);
  ZQuadTreeNode* root = Tree->Root_p;
  EXPECT_EQ(root->ShadowMaps_vp.size(), 1u);
  EXPECT_EQ(root->Children_p[0]->ShadowMaps_vp.size(), 1u);
  for (int q = 1; q < 4; ++q) EXPECT_TRUE(root->Children_p[q]->ShadowMaps_vp.empty()) << q;
  EXPECT_EQ(straddling->GetShadowMaps().size(), 1u);
  EXPECT_TRUE(beside->GetShadowMaps().empty());
  EXPECT_TRUE(deaf->GetShadowMaps().empty());
  EXPECT_TRUE(owner->GetShadowMaps().empty());
  EXPECT_EQ(ZShadowMap::ShadowCount, 3);

  // Each receiver holds the map for the frame: a caster dropped meanwhile stays
  // alive until the flush lets go of it.
  EXPECT_EQ(map->GetRefCount(), 4);
  map->AddRef();
  Tree->FlushShadows();
  EXPECT_EQ(map->GetRefCount(), 2);
  EXPECT_TRUE(root->ShadowMaps_vp.empty());
  EXPECT_TRUE(straddling->GetShadowMaps().empty());
  map->Release();
}

TEST_F(ZShadowMapGL, FastShadowsLeaveAnOffScreenCasterStaleAndWithoutReceivers) {
  World.FastShadows_b = 1;
  ZGraphObject* owner = Cube({16, 10, 16});
  Frame();
  Tree->FlushShadows();
  ZShadowMap* map = MapOf(owner);
  ASSERT_NE(map, nullptr);
  EXPECT_FALSE(map->IsDirty());

  // Out of view: the move marks it dirty, and nothing renders it or takes it.
  World.Camera_p->LookAt({48, 40, 48}, {48, 0, 48}, {0, 0, -1});
  owner->SetLocalPosition(16, 10, 18);
  Frame();
  EXPECT_FALSE(owner->GetFlags(GO_IN_FRUSTUM));
  EXPECT_TRUE(map->IsDirty());
  map->Update(); // the map's own check, too
  EXPECT_TRUE(map->IsDirty());
  EXPECT_TRUE(Tree->Root_p->ShadowMaps_vp.empty());
  Tree->FlushShadows();

  // Back in view it is drawn again and falls on the terrain.
  World.Camera_p->LookAt({16, 40, 16}, {16, 0, 16}, {0, 0, -1});
  Frame();
  Tree->FlushShadows();
  Frame();
  EXPECT_FALSE(map->IsDirty());
  EXPECT_EQ(Tree->Root_p->Children_p[0]->ShadowMaps_vp.size(), 1u);
}

TEST_F(ZShadowMapGL, ACubeUnderTheSunDarkensItsTextureAndTheGroundBelowUntilMoved) {
  // The caster is kept out of the landscape so that the camera sees the ground under it.
  ZGraphObject* owner = Cube({16, 8, 16}, 1.0f, false, false);
  Frame();
  Tree->FlushShadows();
  ZShadowMap* map = nullptr;
  for (int i = 0; i < 2; ++i) {
    owner->UpdateShadowCaster();
    map = MapOf(owner);
    ASSERT_NE(map, nullptr);
    BackEnd->SetViewport(0, 0, W, H);
    BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
    Tree->AddToRenderQueue();
    FrontEnd->Flush();
    if (i == 0) Tree->FlushShadows();
  }
  ASSERT_NE(map->GetTexture(), nullptr);
  EXPECT_EQ(map->TextureSize, 64.0f);
  const int size = 64;
  std::vector<unsigned char> image = TextureImage(map->GetTexture());
  EXPECT_LT(Texel(image, size, 32, 32), 170);
  for (int corner : {0, size - 1}) {
    EXPECT_GT(Texel(image, size, corner, 0), 230);
    EXPECT_GT(Texel(image, size, corner, size - 1), 230);
  }
  const std::vector<unsigned char> pixels = Read();
  const int under = RedAt(pixels, {16, 2, 16});
  const int open = RedAt(pixels, {26, 2, 26});
  EXPECT_NEAR(open, 128, 8);
  EXPECT_LT(under, open - 40);
  Tree->FlushShadows();

  // Blacked out by hand, the texture stays so while the owner only moves (the
  // sun sees the same cube), and its shadow follows the owner over the ground.
  const std::vector<unsigned char> black(static_cast<std::size_t>(size * size * 4), 0);
  ZGL::glBindTexture(GL_TEXTURE_2D, map->GetTexture()->glh);
  ZGL::glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
  owner->UpdateShadowCaster();
  EXPECT_LT(Texel(TextureImage(map->GetTexture()), size, 0, 0), 30);
  Tree->FlushShadows();
  owner->SetLocalPosition(24, 8.5f, 22);
  EXPECT_TRUE(map->IsDirty());
  owner->UpdateShadowCaster();
  EXPECT_FALSE(map->IsDirty());
  EXPECT_LT(Texel(TextureImage(map->GetTexture()), size, 0, 0), 30);
  BackEnd->SetViewport(0, 0, W, H);
  BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  Tree->AddToRenderQueue();
  FrontEnd->Flush();
  const std::vector<unsigned char> moved = Read();
  EXPECT_LT(RedAt(moved, {24, 2, 22}), 30);
  EXPECT_NEAR(RedAt(moved, {16, 2, 16}), 128, 8);
  Tree->FlushShadows();
  // Turned, it is drawn again.
  ZMatrix4 turned;
  turned.m[0] = turned.m[10] = std::cos(0.5f);
  turned.m[2] = std::sin(0.5f);
  turned.m[8] = -std::sin(0.5f);
  turned.m[12] = 24;
  turned.m[13] = 8.5f;
  turned.m[14] = 22;
  owner->SetLocalMatrix(turned);
  EXPECT_TRUE(map->IsDirty());
  owner->UpdateShadowCaster();
  EXPECT_FALSE(map->IsDirty());
  image = TextureImage(map->GetTexture());
  EXPECT_GT(Texel(image, size, 0, 0), 230);
  EXPECT_LT(Texel(image, size, 32, 32), 170);
  Tree->FlushShadows();
}

// The frame's caster walk leaves its read-back to the first receiver, so that
// the light renders are drawn while the scene updates: until then the texture
// holds what it held, and every receiver draws the finished texels.
TEST_F(ZShadowMapGL, TheCasterWalkReadsItsTexelsBackForTheFirstReceiver) {
  ZGraphObject* owner = Cube({16, 8, 16});
  Frame(); // frustum marks
  Tree->FlushShadows();
  ZShadowMap* map = MapOf(owner);
  ASSERT_NE(map, nullptr);
  // Drawn at once, outside the walk: the texture and picture to expect.
  map->Redraw();
  owner->UpdateShadowCaster();
  const std::vector<unsigned char> texels = TextureImage(map->GetTexture());
  BackEnd->SetViewport(0, 0, W, H);
  BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  Tree->AddToRenderQueue();
  FrontEnd->Flush();
  const std::vector<unsigned char> picture = Read();
  Tree->FlushShadows();
  ASSERT_LT(Texel(texels, 64, 32, 32), 170);

  const int size = 64;
  const std::vector<unsigned char> black(static_cast<std::size_t>(size * size * 4), 0);
  for (int round = 0; round < 2; ++round) {
    ZGL::glBindTexture(GL_TEXTURE_2D, map->GetTexture()->glh);
    ZGL::glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
    map->Redraw();
    const int refs = map->GetRefCount();
    World.UpdateShadowCaster();
    EXPECT_FALSE(map->IsDirty());
    EXPECT_EQ(Texel(TextureImage(map->GetTexture()), size, 0, 0), 0) << "read back before a receiver asked";
    if (round == 0) {
      // The receivers read it back: the same texels and the same picture.
      BackEnd->SetViewport(0, 0, W, H);
      BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
      Tree->AddToRenderQueue();
      FrontEnd->Flush();
      EXPECT_EQ(TextureImage(map->GetTexture()), texels);
      EXPECT_EQ(Read(), picture);
      Tree->FlushShadows();
    } else {
      // Let go unread (the scene goes): the waiting batch's reference goes, and
      // the map is drawn again at its next update.
      EXPECT_GT(map->GetRefCount(), refs);
      ZShadowMap::DropReadBacks();
      EXPECT_EQ(map->GetRefCount(), refs + 2); // the receivers' two nodes, until the flush
      EXPECT_TRUE(map->IsDirty());
      Tree->FlushShadows();
      owner->UpdateShadowCaster();
      EXPECT_EQ(TextureImage(map->GetTexture()), texels);
      Tree->FlushShadows();
    }
  }
}

TEST_F(ZShadowMapGL, AMapWithoutRenderTargetAssertsAndStaysEmpty) {
  ZGraphObject* owner = Cube({16, 8, 16}, 1.0f, false, false);
  Frame(); // frustum marks on the terrain: receivers would be found
  ZShadowMap* map = new ZShadowMap(0, owner);
  map->SetSceneLink(&World);
  map->TextureSize = 1 << 20; // more than any texture side
  testing::internal::CaptureStderr();
  map->Update();
  map->Update();
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("Texture_p"), std::string::npos) << report;
  EXPECT_EQ(map->GetTexture(), nullptr);
  EXPECT_EQ(map->GetMaterial(), nullptr);
  EXPECT_TRUE(Tree->Root_p->ShadowMaps_vp.empty());
  EXPECT_EQ(ZShadowMap::ShadowCount, 0);
  FrontEnd->Clear();
  map->AddToRenderQueue();
  EXPECT_EQ(FrontEnd->FindGroup(ZShadowMap::OrderKey), nullptr);
  map->Release();
}

TEST_F(ZShadowMapGL, TheDebugPrismIsQueuedAtKeyFifteenWithTheBounds) {
  ZGraphObject* owner = Cube({16, 8, 16});
  Frame();
  Frame();
  ZShadowMap* map = MapOf(owner);
  ASSERT_NE(map, nullptr);
  FrontEnd->Clear();
  owner->AddToRenderQueue();
  EXPECT_EQ(FrontEnd->FindGroup(ZShadowMap::OrderKey), nullptr);
  World.Bounds_b = 1;
  owner->AddToRenderQueue();
  World.Bounds_b = 0;
  const ZRenderGroup* group = FrontEnd->FindGroup(ZShadowMap::OrderKey);
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(group->Buckets_v.size(), 1u);
  EXPECT_EQ(group->Buckets_v[0]->Material_p, map->GetMaterial());
  FrontEnd->Clear();

  // Seen from the side and above: the four coloured corner lines near the ground.
  BackEnd->Clear(0xFF000000u, 1.0f, 0, ZClear_Color | ZClear_Depth);
  World.Camera_p->LookAt({16, 8, 26}, {16, 1, 16}, {0, 1, 0});
  map->Render(0, 0);
  const std::vector<unsigned char> pixels = Read();
  int green = 0;
  for (std::size_t i = 0; i < pixels.size(); i += 4)
    if (pixels[i + 1] > 200 && pixels[i + 2] < 50) ++green;
  EXPECT_GT(green, 0);
  Tree->FlushShadows();
}

TEST_F(ZShadowMapGL, AShadowsFootprintIsTheScreenRectangleOfItsTextureSquareOnTheReceiver) {
  SlantedView();
  ZGraphObject* owner = Cube({12, 6, 12}, 1.0f, false, false);
  const std::vector<unsigned char> bare = CastingFrame({});
  CastingFrame({owner});
  ZShadowMap* map = MapOf(owner);
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(map->InsideTexture_b); // a cube's blurred shadow keeps clear of the texture's border
  PaintSquare(map);
  const std::vector<unsigned char> shadowed = CastingFrame({owner});

  const ZBox3 ground = ChildGround();
  const float viewport[4] = {0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H)};
  const ZMatrix4 toClip = World.Camera_p->ViewMatrix * World.Camera_p->ProjectionMatrix;
  ZShadowReceiverPass::ZScreenRect rect, whole, darkened;
  ASSERT_TRUE(ZShadowReceiverPass::FindFootprint(*map, ZMatrix4::Identity.m, &ground, toClip, viewport, rect));
  int outside = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const std::size_t at = static_cast<std::size_t>((y * W + x) * 4);
      if (shadowed[at] == bare[at] && shadowed[at + 1] == bare[at + 1] && shadowed[at + 2] == bare[at + 2]) continue;
      darkened.Add(ZShadowReceiverPass::ZScreenRect{x, y, x + 1, y + 1});
      if (x < rect.X0 || x >= rect.X1 || y < rect.Y0 || y >= rect.Y1) ++outside;
    }
  EXPECT_EQ(outside, 0);
  // The square lies inside the ground and the view: the rectangle is the darkened
  // pixels' own, with a pixel or two of room.
  EXPECT_GT(darkened.X1 - darkened.X0, 10);
  EXPECT_GT(darkened.Y1 - darkened.Y0, 10);
  for (const auto& [edge, own] : {std::pair{rect.X0, darkened.X0}, {rect.Y0, darkened.Y0}})
    EXPECT_NEAR(edge, own, 3);
  for (const auto& [edge, own] : {std::pair{rect.X1, darkened.X1}, {rect.Y1, darkened.Y1}})
    EXPECT_NEAR(edge, own, 3);

  // Without a white border the whole ground in view counts.
  map->InsideTexture_b = false;
  ASSERT_TRUE(ZShadowReceiverPass::FindFootprint(*map, ZMatrix4::Identity.m, &ground, toClip, viewport, whole));
  const auto area = [](const ZShadowReceiverPass::ZScreenRect& r) { return (r.X1 - r.X0) * (r.Y1 - r.Y0); };
  EXPECT_LT(area(rect) * 8, area(whole));
  // A receiver box the square misses takes nothing.
  map->InsideTexture_b = true;
  ZBox3 far = ground;
  far.Center = ZVector3(28, 2, 28);
  far.Extent[0] = far.Extent[2] = 2.0f;
  EXPECT_FALSE(ZShadowReceiverPass::FindFootprint(*map, ZMatrix4::Identity.m, &far, toClip, viewport, rect));
  Tree->FlushShadows();
}

TEST_F(ZShadowMapGL, AShadowsFootprintShrinksToItsColouredTexelsWithTheSamePicture) {
  // Dark blocks in one corner of the texture or another (and none at all): the
  // footprint holds only the block's part of the square, and the shadows drawn
  // over it are those drawn over the whole receiver.
  SlantedView();
  ZGraphObject* owner = Cube({12, 6, 12}, 1.0f, false, false);
  const std::vector<unsigned char> bare = CastingFrame({});
  CastingFrame({owner});
  ZShadowMap* map = MapOf(owner);
  ASSERT_NE(map, nullptr);
  const ZBox3 ground = ChildGround();
  const float viewport[4] = {0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H)};
  const ZMatrix4 toClip = World.Camera_p->ViewMatrix * World.Camera_p->ProjectionMatrix;
  const auto area = [](const ZShadowReceiverPass::ZScreenRect& r) { return (r.X1 - r.X0) * (r.Y1 - r.Y0); };
  const int s = static_cast<int>(map->TextureSize);
  PaintSquare(map);
  ZShadowReceiverPass::ZScreenRect square, block;
  ASSERT_TRUE(ZShadowReceiverPass::FindFootprint(*map, ZMatrix4::Identity.m, &ground, toClip, viewport, square));
  struct Block {
    int X0, Y0, X1, Y1;
  } const blocks[] = {{4, 6, 20, 14}, {40, 44, 60, 60}, {2, 40, 14, 62}, {44, 3, 62, 20}};
  for (const Block& b : blocks) {
    SCOPED_TRACE(testing::Message() << "block " << b.X0 << ", " << b.Y0);
    PaintSquare(map, b.X0 * s / 64, b.Y0 * s / 64, b.X1 * s / 64, b.Y1 * s / 64);
    ASSERT_TRUE(map->InsideTexture_b);
    ASSERT_TRUE(ZShadowReceiverPass::FindFootprint(*map, ZMatrix4::Identity.m, &ground, toClip, viewport, block));
    EXPECT_LT(area(block) * 3, area(square));
    const auto [differ, darkened] = FootprintsAgainstWhole(owner, bare);
    EXPECT_EQ(differ, 0);
    EXPECT_GT(darkened, 10);
  }
  // A texture all white darkens nothing: no footprint.
  PaintSquare(map, 0, 0, 0, 0);
  EXPECT_TRUE(map->InsideTexture_b);
  EXPECT_FALSE(ZShadowReceiverPass::FindFootprint(*map, ZMatrix4::Identity.m, &ground, toClip, viewport, block));
  Tree->FlushShadows();
}

TEST_F(ZShadowMapGL, AFootprintCacheGivesTheFootprintAgainUntilSomethingItDependsOnChanges) {
  SlantedView();
  ZGraphObject* owner = Cube({12, 6, 12}, 1.0f, false, false);
  CastingFrame({owner});
  ZShadowMap* map = MapOf(owner);
  ASSERT_NE(map, nullptr);
  ZBox3 ground = ChildGround();
  float viewport[4] = {0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H)};
  float receiver[16];
  std::copy(std::begin(ZMatrix4::Identity.m), std::end(ZMatrix4::Identity.m), receiver);
  const auto toClip = [&] {
    ZMatrix4 R;
    std::copy(std::begin(receiver), std::end(receiver), R.m);
    return R * World.Camera_p->ViewMatrix * World.Camera_p->ProjectionMatrix;
  };
  const auto same = [](const ZShadowReceiverPass::ZScreenRect& a, const ZShadowReceiverPass::ZScreenRect& b) {
    return a.X0 == b.X0 && a.Y0 == b.Y0 && a.X1 == b.X1 && a.Y1 == b.Y1;
  };
  ZShadowReceiverPass::ZFootprintCache cache;
  ZShadowReceiverPass::ZScreenRect first, again;
  ASSERT_TRUE(cache.Find(*map, receiver, &ground, toClip(), viewport, first));
  ASSERT_TRUE(cache.Find(*map, receiver, &ground, toClip(), viewport, again));
  EXPECT_TRUE(same(first, again));
  EXPECT_EQ(cache.GetSize(), 1u);

  // Each change moves the footprint; the cache must give the new one.
  struct Change {
    const char* What;
    std::function<void()> Make, Undo;
  };
  const ZBox3 kept = ground;
  float ink[4];
  std::copy(std::begin(map->Ink), std::end(map->Ink), ink);
  const std::vector<Change> changes = {
      {"view", [&] { World.Camera_p->LookAt({10, 14, 30}, {14, 1, 14}, {0, 1, 0}); }, [&] { SlantedView(); }},
      {"caster moved",
       [&] {
         owner->SetLocalPosition(9.0f, 6.0f, 15.0f);
         CastingFrame({owner});
       },
       [&] {
         owner->SetLocalPosition(12.0f, 6.0f, 12.0f);
         CastingFrame({owner});
       }},
      {"border not white", [&] { map->InsideTexture_b = false; }, [&] { map->InsideTexture_b = true; }},
      {"coloured texels", [&] { map->Ink[2] = 0.5f * (map->Ink[0] + map->Ink[2]); }, [&] { std::copy(std::begin(ink), std::end(ink), map->Ink); }},
      {"box", [&] { ground.Extent[0] = 3.0f; }, [&] { ground = kept; }},
      {"viewport", [&] { viewport[2] = W / 2.0f; }, [&] { viewport[2] = static_cast<float>(W); }},
      {"receiver", [&] { receiver[12] = 10.0f; }, [&] { receiver[12] = 0.0f; }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.What);
    change.Make();
    ZShadowReceiverPass::ZScreenRect fresh, cached;
    const bool reaches = ZShadowReceiverPass::FindFootprint(*map, receiver, &ground, toClip(), viewport, fresh);
    EXPECT_FALSE(reaches && same(fresh, first)); // the change does move it
    EXPECT_EQ(cache.Find(*map, receiver, &ground, toClip(), viewport, cached), reaches);
    if (reaches) {
      EXPECT_TRUE(same(cached, fresh));
    }
    change.Undo();
    ASSERT_TRUE(cache.Find(*map, receiver, &ground, toClip(), viewport, again));
    EXPECT_TRUE(same(again, first));
  }
  // A pass keeps what it asked for since the last one and forgets the rest.
  cache.ForgetUnused();
  EXPECT_EQ(cache.GetSize(), 1u + changes.size());
  ASSERT_TRUE(cache.Find(*map, receiver, &ground, toClip(), viewport, again));
  cache.ForgetUnused();
  EXPECT_EQ(cache.GetSize(), 1u);
  Tree->FlushShadows();
}

TEST_F(ZShadowMapGL, ShadowsDrawnOverTheirFootprintsGiveThePictureOfShadowsOverTheWholeReceiver) {
  SlantedView();
  // Apart and overlapping shadows (each apart set up on its own, the overlapping
  // ones together), then more shadows on one node than one set-up takes; the
  // ground and a mesh receive them.
  std::vector<std::vector<ZVector3>> cases = {{{8, 6, 8}, {9.2f, 6, 8.6f}, {24, 6, 22}, {20, 6, 6}}, {}};
  for (int i = 0; i < BackEnd->GetShadowUnitCount() + 2; ++i)
    cases[1].push_back(ZVector3(3.0f + 5.0f * static_cast<float>(i % 6), 6.0f, 3.0f + 5.0f * static_cast<float>(i / 6)));
  // A mesh under the first shadows receives them too (its box does not bound it).
  ZGraphObject* receiver = Cube({9, 3, 9}, 1.0f, true);
  receiver->GetMeshMaterial(0)->CastShadows = false;
  for (const std::vector<ZVector3>& places : cases) {
    std::vector<ZGraphObject*> casters;
    for (const ZVector3& at : places) casters.push_back(Cube(at, 0.8f, false, false));
    const std::vector<unsigned char> bare = CastingFrame({});
    CastingFrame(casters);
    for (ZGraphObject* caster : casters) {
      ASSERT_NE(MapOf(caster), nullptr);
      EXPECT_TRUE(MapOf(caster)->InsideTexture_b);
    }
    // The blurred cubes, then shadows filling their whole squares.
    for (bool painted : {false, true}) {
      if (painted)
        for (ZGraphObject* caster : casters) PaintSquare(MapOf(caster));
      for (ZGraphObject* caster : casters) MapOf(caster)->InsideTexture_b = true;
      const std::vector<unsigned char> footprints = CastingFrame(casters);
      // With no border known to be white every map covers every receiver whole.
      for (ZGraphObject* caster : casters) MapOf(caster)->InsideTexture_b = false;
      const std::vector<unsigned char> whole = CastingFrame(casters);
      int differ = 0, darkened = 0;
      for (std::size_t i = 0; i < whole.size(); ++i) differ += footprints[i] != whole[i] ? 1 : 0;
      for (std::size_t i = 0; i < whole.size(); i += 4) darkened += footprints[i] < bare[i] ? 1 : 0;
      EXPECT_EQ(differ, 0) << places.size() << " casters, painted " << painted;
      if (places.size() == 4) {
        EXPECT_GE(receiver->GetShadowMaps().size(), 2u);
      }
      EXPECT_GT(darkened, 40 * static_cast<int>(places.size())) << places.size() << " casters, painted " << painted;
      for (ZGraphObject* caster : casters) EXPECT_FALSE(MapOf(caster)->IsDirty());
    }
    Tree->FlushShadows();
  }
}

// The blur as one texture of its own sees it: five round trips through the front
// end's scratch target, each clamped at its texture's edges.
std::vector<unsigned char> BlurredAlone(ZRenderBackEnd* render, ZRenderFrontEnd* front, ZShadowMap* map,
                                        const std::vector<unsigned char>& image, int W, int H) {
  const int size = static_cast<int>(map->TextureSize);
  ZTexture* texture = render->CreateRenderTargetTexture(size, size, false);
  ZGL::glBindTexture(GL_TEXTURE_2D, texture->glh);
  ZGL::glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
  if (ZRenderContext::Current_p != nullptr) ZRenderContext::Current_p->BoundTexture_ui = texture->glh;
  ZMaterial* material = new ZMaterial();
  ZShaderPass* pass = material->AddPass();
  pass->AddTextureObject(texture);
  pass->BlendFunc = 0;
  pass->SetTCGenShadowMap(map);
  const bool small = size < 128;
  ZTexture* scratch = small ? front->ScratchTexture128_p : front->ScratchTexture256_p;
  ZMaterial* scratchMaterial = small ? front->ScratchMaterial128_p : front->ScratchMaterial256_p;
  render->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  render->SetTransform(ZTransform_View, ZMatrix4::Identity.m);
  // The screen drawn on: a framebuffer object's own, else the window's, whose
  // top-left corner the emulated target takes.
  const auto into = [&](ZTexture* target) {
    render->SetRenderTarget(target);
    const float w = static_cast<float>(render->TargetFramebuffer_b ? target->Width : W);
    const float h = static_cast<float>(render->TargetFramebuffer_b ? target->Height : H);
    render->SetViewport(0, 0, static_cast<int>(w), static_cast<int>(h));
    render->SetTransform(ZTransform_Projection, ScreenMatrix(w, h).m);
  };
  const float up = static_cast<float>(2 * size + 1), down = static_cast<float>(size + 1);
  for (int i = 0; i < ZShadowMap::BlurRounds; ++i) {
    into(scratch);
    DrawScreenRect(0.0f, 0.0f, up, up, 0.0f, 0.0f, 1.0f, 1.0f, material, 0xffffffffu);
    into(texture);
    DrawScreenRect(0.0f, 0.0f, down, down, 0.0f, 0.0f, 1.0f, 1.0f, scratchMaterial, 0xffffffffu);
  }
  render->SetRenderTarget(nullptr);
  std::vector<unsigned char> out(static_cast<std::size_t>(size * size * 4));
  ZGL::glBindTexture(GL_TEXTURE_2D, texture->glh);
  ZGL::glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  if (ZRenderContext::Current_p != nullptr) ZRenderContext::Current_p->BoundTexture_ui = texture->glh;
  material->Release();
  texture->Release();
  return out;
}

TEST_F(ZShadowMapGL, ATextureIsDrawnAgainOnlyWhenWhatTheSunSeesOfItsOwnerChanges) {
  // Under a slanted sun, a cube over the ground of height 2 (and one sunk into
  // it, whose lower part the ground hides from the sun) changes; the texture is
  // blacked out by hand first, so a texture not drawn again stays black. What
  // the map holds afterwards must be what a fresh draw at the new pose gives.
  struct Case {
    const char* Name;
    ZVector3 From, To;
    float Turn, Stretch; // about y, and along y, at the new pose
    bool Kept, Differs;  // the texture kept; the fresh draw differs from the old one
    bool NewImage = false; // an alpha-tested cube whose shadow texture gets a new image in place
  } const cases[] = {
      {"moved across", {16, 8, 16}, {19.3f, 8, 13.7f}, 0.0f, 1.0f, true, false},
      {"moved up", {16, 8, 16}, {16, 10.25f, 16}, 0.0f, 1.0f, true, false},
      {"turned", {16, 8, 16}, {16, 8, 16}, 0.5f, 1.0f, false, true},
      {"stretched", {16, 8, 16}, {16, 8, 16}, 0.0f, 1.5f, false, true},
      {"moved and turned", {16, 8, 16}, {18, 8, 15}, 0.3f, 1.0f, false, true},
      // The ground may hide another part at the new place: drawn again.
      {"sunk, moved up", {16, 2.5f, 16}, {16, 3.2f, 16}, 0.0f, 1.0f, false, true},
      {"sunk, moved across", {16, 2.5f, 16}, {17, 2.5f, 16}, 0.0f, 1.0f, false, false},
      // The alpha test reads the image, which a copy from the screen replaces in place.
      {"moved across, new image", {16, 8, 16}, {19.3f, 8, 13.7f}, 0.0f, 1.0f, false, true, true},
  };
  const unsigned char opaque[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  World.SetSunDirection(ZVector3(-0.3f, -1.0f, 0.2f));
  const auto pose = [](const ZVector3& at, float turn, float stretch) {
    ZMatrix4 m;
    m.m[0] = m.m[10] = std::cos(turn);
    m.m[2] = std::sin(turn);
    m.m[8] = -std::sin(turn);
    m.m[5] = stretch;
    m.m[12] = at.x;
    m.m[13] = at.y;
    m.m[14] = at.z;
    return m;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ZGraphObject* owner = Cube(c.From, 1.0f, false, false, c.NewImage);
    ZTexture* image = nullptr;
    if (c.NewImage) {
      image = new ZTexture(); // the material's reference
      ASSERT_TRUE(image->CreateFromMemory(2, 2, 4, opaque));
      owner->GetMeshMaterial(0)->ShadowTexture = image;
    }
    owner->UpdateShadowCaster();
    ZShadowMap* map = MapOf(owner);
    ASSERT_NE(map, nullptr);
    const int size = static_cast<int>(map->TextureSize);
    const std::vector<unsigned char> before = TextureImage(map->GetTexture());
    const std::vector<unsigned char> black(before.size(), 0);
    ZGL::glBindTexture(GL_TEXTURE_2D, map->GetTexture()->glh);
    ZGL::glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size, size, GL_RGBA, GL_UNSIGNED_BYTE, black.data());
    if (image != nullptr) {
      // Two of the four texels become transparent: the window's corner, cleared so.
      const unsigned int glh = image->glh;
      BackEnd->SetViewport(0, 0, W, H);
      BackEnd->ClearRect(0, H - 2, 2, 2, 0xffffffffu, 1.0f, 0, ZClear_Color);
      BackEnd->ClearRect(0, H - 1, 1, 1, 0x00ffffffu, 1.0f, 0, ZClear_Color);
      BackEnd->ClearRect(1, H - 2, 1, 1, 0x00ffffffu, 1.0f, 0, ZClear_Color);
      ASSERT_TRUE(image->GetFromScreenRect(0, 0, 2, 2));
      ASSERT_EQ(image->glh, glh);
      const std::vector<unsigned char> texels = TextureImage(image);
      ASSERT_EQ(texels[3] + texels[7] + texels[11] + texels[15], 2 * 255);
    }

    owner->SetLocalMatrix(pose(c.To, c.Turn, c.Stretch));
    owner->UpdateShadowCaster();
    EXPECT_FALSE(map->IsDirty());
    const std::vector<unsigned char> after = TextureImage(map->GetTexture());
    map->Redraw();
    owner->UpdateShadowCaster();
    const std::vector<unsigned char> fresh = TextureImage(map->GetTexture());
    bool kept = true; // black in every colour channel (the texture may have no alpha)
    for (std::size_t i = 0; i < after.size(); ++i) kept = kept && (i % 4 == 3 || after[i] == 0);
    EXPECT_EQ(kept, c.Kept);
    // Kept, the texture holds what was drawn at the old pose.
    EXPECT_TRUE((kept ? before : after) == fresh);
    EXPECT_EQ(before != fresh, c.Differs);
    EXPECT_LT(*std::min_element(fresh.begin(), fresh.end()), 170);
    Tree->FlushShadows();
  }
}

TEST_F(ZShadowMapGL, ALightRenderDrawsOnlyTheOccludersThatReachTheOwnersHeight) {
  // A cube over the ground of height 2, or sunk into it, under a sun from above
  // or slanted, with a receiving block 4.5 below its bottom or a slab over it.
  // What lies wholly lower than the owner cannot hide any of it from a sun above
  // and is not drawn; the ground that reaches the sunk cube, and the slab, are.
  struct Case {
    const char* Name;
    ZVector3 Sun, At;
    bool Slab;         // a receiving slab over the owner, else a block below it
    bool GroundDrawn;  // the terrain's batches go into the light render
    bool Hidden;       // the slab hides the whole owner: the texture stays white
  } const cases[] = {
      {"above, sun from above", {0, -1, 0}, {16, 8, 16}, false, false, false},
      {"above, slanted sun", {-0.3f, -1, 0.2f}, {16, 8, 16}, false, false, false},
      {"sunk, sun from above", {0, -1, 0}, {16, 2.5f, 16}, false, true, false},
      {"sunk, slanted sun", {-0.3f, -1, 0.2f}, {16, 2.5f, 16}, false, true, false},
      {"under a slab", {0, -1, 0}, {16, 8, 16}, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    World.SetSunDirection(c.Sun);
    // Half a unit thick: the slab's bottom 2.5 over the cube's top.
    ZGraphObject* other = Cube({16, c.At.y + (c.Slab ? 4.0f : -5.0f), 16}, 1.0f, true, false);
    ZMatrix4 flat = other->GetLocalMatrix();
    flat.m[0] = flat.m[10] = 4.0f;
    flat.m[5] = 0.5f;
    other->SetLocalMatrix(flat);
    ASSERT_TRUE(Tree->InsertGraphObject(other, 0));
    ZGraphObject* owner = Cube(c.At, 1.0f, false, false);
    owner->UpdateShadowCaster();
    ZShadowMap* map = MapOf(owner);
    ASSERT_NE(map, nullptr);
    Tree->FlushShadows();
    map->Redraw();
    const int batches = ZQuadTree::RenderCalls;
    int trisBefore = 0, tris = 0;
    BackEnd->GetStats(&trisBefore, nullptr, nullptr);
    owner->UpdateShadowCaster();
    BackEnd->GetStats(&tris, nullptr, nullptr);
    EXPECT_EQ(ZQuadTree::RenderCalls > batches, c.GroundDrawn);
    const int owners = static_cast<int>(owner->GetSubMeshes()[0].IndexCount / 3);
    if (!c.GroundDrawn) {
      // Nothing but the owner, and the slab where it hangs over it.
      EXPECT_EQ(tris - trisBefore, owners * (c.Slab ? 2 : 1));
    }
    const std::vector<unsigned char> image = TextureImage(map->GetTexture());
    const int size = static_cast<int>(map->TextureSize);
    if (c.Hidden)
      EXPECT_GT(*std::min_element(image.begin(), image.end()), 230);
    else
      EXPECT_LT(Texel(image, size, size / 2, size / 2), 170);
    Tree->FlushShadows();
    other->SetReceivesShadows(false); // out of the next cases' walks
  }
}

TEST_F(ZShadowMapGL, TheGroundALightRenderDrawsHidesWhatItShould) {
  // A cube half sunk into the ground under a slanted sun: the ground in front of
  // its lower half hides that from the sun, so its texture has fewer dark texels
  // than the same cube raised clear of the ground. (Which of the ground's
  // triangles reach the square: the terrain's run tests.)
  World.SetSunDirection(ZVector3(-0.3f, -1.0f, 0.2f));
  const auto darkTexels = [&](ZGraphObject* owner) {
    const std::vector<unsigned char> image = TextureImage(MapOf(owner)->GetTexture());
    int dark = 0;
    for (std::size_t at = 0; at < image.size(); at += 4) dark += image[at] < 200 ? 1 : 0;
    return dark;
  };
  ZGraphObject* raised = Cube({16, 8, 16}, 1.0f, false, false);
  raised->UpdateShadowCaster();
  ASSERT_NE(MapOf(raised), nullptr);
  Tree->FlushShadows();
  ZGraphObject* sunk = Cube({16, 2.5f, 16}, 1.0f, false, false);
  sunk->UpdateShadowCaster();
  ASSERT_NE(MapOf(sunk), nullptr);
  Tree->FlushShadows();
  MapOf(sunk)->Redraw();
  int trisBefore = 0, tris = 0;
  BackEnd->GetStats(&trisBefore, nullptr, nullptr);
  sunk->UpdateShadowCaster();
  BackEnd->GetStats(&tris, nullptr, nullptr);
  const int ground = tris - trisBefore - static_cast<int>(sunk->GetSubMeshes()[0].IndexCount / 3);
  EXPECT_GT(ground, 0);
  EXPECT_GT(darkTexels(sunk), 20);
  EXPECT_LT(darkTexels(sunk), darkTexels(raised));
  Tree->FlushShadows();
}

TEST_F(ZShadowMapGL, SkinnedCastersThatOnlyChangeTheirPoseShareABudgetNearestFirst) {
  // Four more walking figures than a batch redraws for a new pose, in a row
  // going away from the camera; each frame every one gets a new pose in place.
  const int count = ZShadowMap::RedrawBudget + 4;
  World.SetSunDirection(ZVector3(0, -1, 0));
  const ZVector3 eye = World.Camera_p->GetPos();
  std::vector<ZGraphObject*> figures;
  for (int i = 0; i < count; ++i) {
    ZChunkFile stream(Folder.Write("figure", WhToolMesh("demo_figure")).c_str(), ZChunkFile_Read, false);
    auto* figure = static_cast<ZGraphObject*>(ZGraphObject::CreateFromChunk(stream, 0));
    ASSERT_NE(figure, nullptr);
    figure->SetMeshMaterial(0, NewMaterial(false, false));
    // Nearest first in the list, so that a figure's rank is its index.
    figure->SetLocalPosition(eye.x + 1.5f * static_cast<float>(i % 4), 0.0f, eye.z + 8.0f + 3.0f * static_cast<float>(i));
    Meshes.push_back(figure);
    figures.push_back(figure);
  }
  std::vector<ZGraphObject*> shuffled(figures.rbegin(), figures.rend()); // the walk's order is not the distance's
  const auto frame = [&] {
    const ZShadowMap::ZBatch batch;
    for (ZGraphObject* figure : shuffled) figure->UpdateShadowCaster();
  };
  const auto pose = [&] {
    for (ZGraphObject* figure : figures) MapOf(figure)->OnTransformChange(); // as the skin's new pose does
  };
  const auto dirty = [&] {
    std::vector<int> left;
    for (int i = 0; i < count; ++i)
      if (MapOf(figures[static_cast<std::size_t>(i)])->IsDirty()) left.push_back(i);
    return left;
  };
  frame(); // the first draw of every map
  Tree->FlushShadows();
  EXPECT_TRUE(dirty().empty());

  // New poses: the nearest maps fill the budget; the others wait, at most
  // MaxPoseAge frames, and then go first.
  const int last = count - 1;
  // The four farthest wait MaxPoseAge frames; in the next they go first, and
  // the four before them wait in their place.
  const int budget = ZShadowMap::RedrawBudget;
  const std::vector<int> farthest = {budget, budget + 1, budget + 2, budget + 3};
  std::vector<std::vector<int>> waiting(static_cast<std::size_t>(ZShadowMap::MaxPoseAge), farthest);
  waiting.push_back({budget - 4, budget - 3, budget - 2, budget - 1});
  for (std::size_t f = 0; f < waiting.size(); ++f) {
    SCOPED_TRACE(f);
    pose();
    // The farthest also moves aside while it waits: its projection follows at once.
    const float before = MapOf(figures[last])->OffsetX;
    ZMatrix4 local = figures[last]->GetLocalMatrix();
    local.m[12] += 0.5f;
    figures[last]->SetLocalMatrix(local);
    frame();
    Tree->FlushShadows();
    EXPECT_EQ(dirty(), waiting[f]);
    EXPECT_NE(MapOf(figures[last])->OffsetX, before);
  }
  static_assert(ZShadowMap::MaxPoseAge >= 2 && ZShadowMap::RedrawBudget >= 4, "the steps below");

  // A figure that turns is drawn at once, however far, and outside the budget.
  pose();
  ZMatrix4 turned = figures[last]->GetLocalMatrix();
  turned.m[0] = turned.m[10] = 0.0f;
  turned.m[2] = 1.0f;
  turned.m[8] = -1.0f;
  figures[last]->SetLocalMatrix(turned);
  frame();
  Tree->FlushShadows();
  EXPECT_EQ(dirty(), (std::vector<int>{budget, budget + 1, budget + 2}));
}

TEST_F(ZShadowMapGL, MapsDrawnTogetherEqualEachBlurredAloneWithinTwoRoundingSteps) {
  // Turned cubes of both sizes, more small ones than one batch takes in this
  // window through the back buffer (four); cubes stretched past their bounding spheres (whose radius
  // follows the first axis) shadow their textures' borders, the small ones on
  // the sides where tiles meet in their batch.
  struct Caster {
    ZVector3 At, Axis;
    float Angle, Scale, Stretch;
  } const placed[] = {{{6, 8, 6}, {0, 0, 1}, 1.5708f, 1.0f, 2.0f},  {{26, 8, 6}, {0, 1, 0}, 0.4f, 0.7f, 1.0f},
                      {{6, 8, 26}, {1, 0, 1}, 1.1f, 1.2f, 1.0f},   {{26, 8, 26}, {0, 0, 1}, 1.5708f, 1.0f, 2.0f},
                      {{16, 9, 16}, {1, 1, 0}, 0.7f, 0.9f, 1.0f},  {{16, 12, 4}, {0, 1, 1}, 0.5f, 4.0f, 1.0f},
                      {{4, 12, 16}, {1, 0, 0}, 0.2f, 4.0f, 1.4f}};
  World.SetSunDirection(ZVector3(0, -1, 0));
  std::vector<ZGraphObject*> casters;
  for (const Caster& c : placed) casters.push_back(TurnedCube(c.At, c.Axis, c.Angle, c.Scale, c.Stretch));
  const auto drawAll = [&](bool together) {
    if (together) {
      const ZShadowMap::ZBatch batch;
      for (ZGraphObject* caster : casters) caster->UpdateShadowCaster();
      for (ZGraphObject* caster : casters) EXPECT_TRUE(MapOf(caster)->IsDirty()); // nothing drawn yet
    } else {
      for (ZGraphObject* caster : casters) caster->UpdateShadowCaster();
    }
    for (ZGraphObject* caster : casters) EXPECT_FALSE(MapOf(caster)->IsDirty());
    Tree->FlushShadows();
  };
  const auto redraw = [&](bool blur) {
    for (ZGraphObject* caster : casters) {
      MapOf(caster)->Blur_b = blur;
      MapOf(caster)->Redraw();
    }
  };
  for (ZGraphObject* caster : casters) caster->UpdateShadowCaster(); // the maps
  Tree->FlushShadows();
  int large = 0;
  for (ZGraphObject* caster : casters) large += MapOf(caster)->TextureSize == 128.0f ? 1 : 0;
  ASSERT_EQ(large, 2);

  // Both ways of drawing into render targets: the window's back buffer with
  // copies, where maps drawn together equal each blurred alone exactly, and
  // framebuffer objects (Mesa has them), where the blur's rounds draw each
  // texel once (four samples a texel, four texture units) and maps drawn
  // together equal each drawn on its own.
  const bool copyImage = SUPPORTS_GL_ARB_copy_image;
  const bool framebuffers = SUPPORTS_GL_EXT_framebuffer_object;
  ASSERT_TRUE(framebuffers);
  std::vector<std::vector<unsigned char>> drawn[2]; // the batch's texels: [0] back buffer, [1] framebuffer objects
  for (const bool direct : {false, true}) {
    SCOPED_TRACE(direct ? "framebuffer objects" : "the back buffer");
    SUPPORTS_GL_EXT_framebuffer_object = direct;
    redraw(false);
    drawAll(true);
    std::vector<std::vector<unsigned char>> alone;
    for (ZGraphObject* caster : casters) {
      ZShadowMap* map = MapOf(caster);
      alone.push_back(direct ? std::vector<unsigned char>() : BlurredAlone(BackEnd, FrontEnd, map, TextureImage(map->GetTexture()), W, H));
    }
    // Each texture takes its tile texture to texture where the driver copies
    // images, else out of the buffer the atlas was drawn into: both give the same texels.
    std::vector<std::pair<bool, bool>> ways;
    for (bool together : {true, false}) {
      if (copyImage) ways.emplace_back(together, true);
      ways.emplace_back(together, false);
    }
    for (const auto& [together, copy] : ways) {
      SCOPED_TRACE(together ? "in one batch" : "each on its own");
      SCOPED_TRACE(copy ? "texture to texture" : "out of the drawn buffer");
      SUPPORTS_GL_ARB_copy_image = copy;
      redraw(true);
      drawAll(together);
      int touching = 0;
      if (direct && !drawn[1].empty()) alone = drawn[1]; // the first way's texels
      drawn[direct ? 1 : 0].clear();
      for (std::size_t i = 0; i < casters.size(); ++i) {
        ZShadowMap* map = MapOf(casters[i]);
        const int size = static_cast<int>(map->TextureSize);
        const std::vector<unsigned char> image = TextureImage(map->GetTexture());
        drawn[direct ? 1 : 0].push_back(image);
        int differ = 0, dark = 0, border = 0;
        for (int y = 0; y < size; ++y)
          for (int x = 0; x < size; ++x) {
            const std::size_t at = static_cast<std::size_t>((y * size + x) * 4);
            for (int c = 0; c < 3 && !alone[i].empty(); ++c) differ += image[at + c] != alone[i][at + c] ? 1 : 0;
            dark += image[at] < 200 ? 1 : 0;
            if ((x == 0 || y == 0 || x == size - 1 || y == size - 1) && image[at] != 255) ++border;
          }
        if (!alone[i].empty()) EXPECT_EQ(differ, 0) << "caster " << i;
        EXPECT_GT(dark, 20) << "caster " << i;
        EXPECT_EQ(map->InsideTexture_b, border == 0) << "caster " << i;
        touching += border > 0 ? 1 : 0;
      }
      EXPECT_GE(touching, 1); // a stretched one at least: the edges' clamping was put to the test
    }
    SUPPORTS_GL_ARB_copy_image = copyImage;
    if (direct) {
      // Read back later, as the scene's caster walk does, with more small maps
      // than a size's two atlases hold at once (a map atlas drawn into straight
      // fills the window): each batch comes back whole, each map as drawn on its own.
      const int capacity = (W / 64) * (H / 64);
      std::vector<ZGraphObject*> many = casters;
      for (int i = 0; static_cast<int>(many.size()) < 2 * capacity + 3; ++i)
        many.push_back(TurnedCube(ZVector3(3.0f + 2.5f * static_cast<float>(i % 11), 8.0f, 3.0f + 2.5f * static_cast<float>(i / 11)),
                                  ZVector3(0, 1, 1), 0.3f * static_cast<float>(i), 0.5f, 1.0f));
      std::vector<std::vector<unsigned char>> own;
      for (ZGraphObject* caster : many) {
        caster->UpdateShadowCaster();
        MapOf(caster)->Blur_b = true;
        MapOf(caster)->Redraw();
        caster->UpdateShadowCaster();
        own.push_back(TextureImage(MapOf(caster)->GetTexture()));
      }
      for (ZGraphObject* caster : many) MapOf(caster)->Redraw();
      {
        const ZShadowMap::ZBatch batch(true);
        for (ZGraphObject* caster : many) caster->UpdateShadowCaster();
      }
      ZShadowMap::FinishReadBacks();
      for (std::size_t i = 0; i < many.size(); ++i) {
        EXPECT_EQ(TextureImage(MapOf(many[i])->GetTexture()), own[i]) << "read back later, caster " << i;
        if (i < casters.size()) EXPECT_EQ(own[i], drawn[1][i]) << "caster " << i;
      }
      Tree->FlushShadows();
    }
  }

  // Into framebuffer objects the blur's rounds run on the processor: each map
  // equals, within two steps of the 3-3-2 format, the same map blurred alone
  // through its own targets (up and down five times on the rasteriser). The
  // rasteriser rounds into 3-3-2 at its own thresholds (a level changes at
  // multiples of 8 of the 8-bit value, up to 8 past the midpoint between two
  // levels), the processor at the midpoints, and over five rounds the two drift
  // up to two levels apart at the blur's faint edge.
  const int two[3] = {74, 74, 170};
  redraw(false);
  drawAll(true);
  std::vector<std::vector<unsigned char>> alone;
  for (ZGraphObject* caster : casters)
    alone.push_back(BlurredAlone(BackEnd, FrontEnd, MapOf(caster), TextureImage(MapOf(caster)->GetTexture()), W, H));
  redraw(true);
  drawAll(true);
  int differ = 0, texels = 0;
  for (std::size_t i = 0; i < casters.size(); ++i) {
    const std::vector<unsigned char> image = TextureImage(MapOf(casters[i])->GetTexture());
    ASSERT_EQ(image.size(), alone[i].size());
    for (std::size_t at = 0; at < image.size(); at += 4, ++texels) {
      bool same = true;
      for (int c = 0; c < 3; ++c) {
        EXPECT_LE(std::abs(image[at + c] - alone[i][at + c]), two[c]) << "caster " << i << " texel " << at / 4;
        same = same && image[at + c] == alone[i][at + c];
      }
      differ += same ? 0 : 1;
    }
  }
  EXPECT_LT(differ, texels / 10);
  SUPPORTS_GL_EXT_framebuffer_object = framebuffers;

  // Between the two ways: through the back buffer every stage rounds twice
  // (into the back buffer's 8 bits a channel, then into the 3-3-2 texture) at
  // the rasteriser's thresholds; on the processor each round rounds once, at
  // the midpoints. A texel may differ by two rounding steps of the 3-3-2
  // format, as above.
  ASSERT_EQ(drawn[0].size(), drawn[1].size());
  for (std::size_t i = 0; i < casters.size(); ++i)
    for (std::size_t at = 0; at < drawn[0][i].size(); at += 4)
      for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(drawn[0][i][at + c] - drawn[1][i][at + c]), two[c])
            << "caster " << i << " texel " << at / 4 << " channel " << c;
}

TEST_F(ZShadowMapGL, PackedTexelsGiveTheMapsTheTexelsAndInkOfTheFourByteWay) {
  // Into framebuffer objects of 3-3-2 texels (Mesa stores them so and has packed
  // pixels), the light renders come back and the maps' textures go up one byte a
  // texel. Blurred and not, in a batch of both sizes whose stretched cubes reach
  // their tiles' borders, every texel, the ink and the border's whiteness equal
  // those of R, G, B, A bytes.
  World.SetSunDirection(ZVector3(-0.2f, -1.0f, 0.1f));
  const std::vector<ZGraphObject*> casters = {
      TurnedCube({6, 8, 6}, {0, 0, 1}, 1.5708f, 1.0f, 2.0f), TurnedCube({26, 8, 6}, {0, 1, 0}, 0.4f, 0.7f, 1.0f),
      TurnedCube({6, 8, 26}, {1, 0, 1}, 1.1f, 1.2f, 1.0f), TurnedCube({16, 12, 4}, {0, 1, 1}, 0.5f, 4.0f, 1.0f),
      TurnedCube({4, 12, 16}, {1, 0, 0}, 0.2f, 4.0f, 1.4f)};
  for (ZGraphObject* caster : casters) ASSERT_NE(caster, nullptr);
  for (ZGraphObject* caster : casters) caster->UpdateShadowCaster(); // the maps
  Tree->FlushShadows();
  ASSERT_TRUE(SUPPORTS_GL_EXT_framebuffer_object);
  int bits[4];
  ZRenderBackEnd::GetChannelBits(MapOf(casters[0])->GetTexture(), bits);
  ASSERT_TRUE(ZRenderBackEnd::PacksTexels(bits)) << bits[0] << bits[1] << bits[2] << bits[3];

  struct Drawn {
    std::vector<std::vector<unsigned char>> Texels;
    std::vector<std::vector<float>> Ink;
    std::vector<bool> Inside;
  };
  const bool packedPixels = SUPPORTS_GL_EXT_packed_pixels;
  const auto draw = [&](bool packed, bool blur) {
    SUPPORTS_GL_EXT_packed_pixels = packed;
    {
      const ZShadowMap::ZBatch batch;
      for (ZGraphObject* caster : casters) {
        MapOf(caster)->Blur_b = blur;
        MapOf(caster)->Redraw();
        caster->UpdateShadowCaster();
      }
    }
    Tree->FlushShadows();
    SUPPORTS_GL_EXT_packed_pixels = packedPixels;
    Drawn d;
    for (ZGraphObject* caster : casters) {
      const ZShadowMap* map = MapOf(caster);
      EXPECT_FALSE(map->IsDirty());
      d.Texels.push_back(TextureImage(map->GetTexture()));
      d.Ink.emplace_back(std::begin(map->Ink), std::end(map->Ink));
      d.Inside.push_back(map->InsideTexture_b);
    }
    return d;
  };
  std::vector<std::vector<unsigned char>> plain; // the texels without the blur
  for (const bool blur : {false, true}) {
    SCOPED_TRACE(blur ? "blurred" : "not blurred");
    const Drawn bytes = draw(false, blur), packed = draw(true, blur);
    int large = 0, touching = 0, softened = 0;
    for (std::size_t i = 0; i < casters.size(); ++i) {
      SCOPED_TRACE("caster " + std::to_string(i));
      EXPECT_EQ(packed.Texels[i], bytes.Texels[i]);
      EXPECT_EQ(packed.Ink[i], bytes.Ink[i]);
      EXPECT_EQ(packed.Inside[i], bytes.Inside[i]);
      EXPECT_LT(packed.Ink[i][0], packed.Ink[i][2]); // some ink
      large += MapOf(casters[i])->TextureSize == ZShadowMap::LargeSize ? 1 : 0;
      touching += bytes.Inside[i] ? 0 : 1;
      softened += blur && bytes.Texels[i] != plain[i] ? 1 : 0;
    }
    EXPECT_EQ(large, 2);
    EXPECT_GE(touching, 1);
    // The blur's rounds ran: only a shadow over the whole texture keeps its texels.
    if (blur) EXPECT_GE(softened, static_cast<int>(casters.size()) - 1);
    plain = bytes.Texels;
  }
}

} // namespace

TEST_F(ZShadowMapGL, MoreShadowsOnAReceiverThanOneSetUpTakesGoInRunsOfNeighbours) {
  SlantedView();
  // Two clusters apart on the screen, their casters made one from each in
  // turn: runs in the order of the maps would each span both clusters. Apart
  // along the view's diagonal, or side by side in rows across the screen, where
  // runs of the maps in bands of the screen would each take a row of both. No
  // run's rectangle holds more pixels than its maps' own rectangles together:
  // a map it would grow by more goes in another run.
  const int units = BackEnd->GetShadowUnitCount();
  struct Layout {
    const char* What;
    float X[2], Z[2]; // each cluster's corner
    int Columns;
    float Spacing;
  } const layouts[] = {{"diagonal", {3.0f, 22.0f}, {3.0f, 22.0f}, 3, 2.0f},
                       {"side by side", {2.0f, 20.0f}, {6.0f, 6.0f}, units / 2, 2.0f},
                       {"sparse", {2.0f, 19.0f}, {2.0f, 2.0f}, 2, 5.0f}};
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.What);
    std::vector<ZGraphObject*> casters;
    for (int i = 0; i < 2 * units; ++i) {
      const int c = i % 2, step = i / 2;
      const float column = static_cast<float>(step % layout.Columns), row = static_cast<float>(step / layout.Columns);
      casters.push_back(Cube(ZVector3(layout.X[c] + layout.Spacing * column, 6.0f, layout.Z[c] + layout.Spacing * row),
                             0.6f, false, false));
    }
    CastingFrame(casters);
    std::vector<const ZShadowMapState*> maps;
    for (ZGraphObject* caster : casters) {
      ASSERT_NE(MapOf(caster), nullptr);
      MapOf(caster)->InsideTexture_b = true;
      maps.push_back(MapOf(caster));
    }
    const ZBox3 ground = ChildGround();
    BackEnd->SetViewport(0, 0, W, H);
    BackEnd->SetTransform(ZTransform_View, World.Camera_p->ViewMatrix.m);
    BackEnd->SetTransform(ZTransform_Projection, World.Camera_p->ProjectionMatrix.m);
    {
      ZShadowReceiverPass pass(*BackEnd, maps.data(), static_cast<int>(maps.size()), ZMatrix4::Identity.m, &ground);
      EXPECT_GE(pass.GetGroupCount(), 2);
      const ZMatrix4 toClip = World.Camera_p->ViewMatrix * World.Camera_p->ProjectionMatrix;
      const float viewport[4] = {0.0f, 0.0f, static_cast<float>(W), static_cast<float>(H)};
      int seen = 0;
      while (pass.Next()) {
        const ZShadowMapState* const* setUp = nullptr;
        const int taken = pass.GetSetUp(setUp);
        std::set<int> clusters;
        long long own = 0;
        for (int k = 0; k < taken; ++k) {
          clusters.insert(static_cast<int>(std::find(maps.begin(), maps.end(), setUp[k]) - maps.begin()) % 2);
          ZShadowReceiverPass::ZScreenRect r;
          if (ZShadowReceiverPass::FindFootprintQuickly(*setUp[k], ZMatrix4::Identity.m, &ground, toClip, viewport, r))
            own += static_cast<long long>(r.X1 - r.X0) * (r.Y1 - r.Y0);
        }
        EXPECT_EQ(clusters.size(), 1u) << "set-up " << seen;
        GLint box[4] = {0, 0, 0, 0};
        ZGL::glGetIntegerv(GL_SCISSOR_BOX, box);
        EXPECT_LE(static_cast<long long>(box[2]) * box[3], own) << "set-up " << seen;
        seen += taken;
      }
      EXPECT_EQ(seen, 2 * units);
    }
    Tree->FlushShadows();
  }
}

TEST_F(ZShadowMapGL, ShadowsSeenCloseUpGiveThePictureOfShadowsOverTheWholeReceiver) {
  // Seen from close by, a texel spans pixels, so a rectangle a texel short of
  // the coloured texels shows. Dark blocks in the texture's corners, under a
  // caster inside one node, one across two nodes of different heights, and one
  // whose shadow reaches past the eye (its prism's corners lie behind it).
  World.SetSunDirection(ZVector3(-0.3f, -1.0f, 0.2f));
  struct View {
    const char* What;
    ZVector3 Eye, Target, Caster;
  } const views[] = {{"inside a node", {10.8f, 3.5f, 11.8f}, {10.8f, 2, 12.8f}, {12, 6, 12}},
                     {"across two nodes", {31.4f, 6, 30}, {31.4f, 3, 31.8f}, {32.6f, 7, 31}},
                     {"past the eye", {11, 2.8f, 12}, {11, 2, 15}, {12, 6, 12}}};
  for (const View& view : views) {
    SCOPED_TRACE(view.What);
    World.Camera_p->LookAt(view.Eye, view.Target, {0, 1, 0});
    Frame();
    Tree->FlushShadows();
    ZGraphObject* owner = Cube(view.Caster, 1.0f, false, false);
    const std::vector<unsigned char> bare = CastingFrame({});
    CastingFrame({owner});
    ZShadowMap* map = MapOf(owner);
    ASSERT_NE(map, nullptr);
    const int s = static_cast<int>(map->TextureSize);
    struct Block {
      int X0, Y0, X1, Y1;
    } const blocks[] = {{1, 1, 63, 63}, {4, 6, 20, 14}, {40, 44, 60, 60}, {2, 40, 14, 62}};
    for (const Block& b : blocks) {
      SCOPED_TRACE(testing::Message() << "block " << b.X0 << ", " << b.Y0);
      PaintSquare(map, b.X0 * s / 64, b.Y0 * s / 64, b.X1 * s / 64, b.Y1 * s / 64);
      const auto [differ, darkened] = FootprintsAgainstWhole(owner, bare);
      EXPECT_EQ(differ, 0);
      if (&b == blocks) {
        EXPECT_GT(darkened, 100); // the whole square in view
      }
    }
    Tree->FlushShadows();
    Meshes.back()->Release();
    Meshes.pop_back();
  }
}
