#include "scene/world/ZShadowMap.h"

#include "core/ZAssert.h"
#include "core/ZBox3.h"
#include "core/ZHash.h"
#include "core/ZMatrix4.h"
#include "render/ZDrawHelpers.h"
#include "render/ZGLFunctions.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "render/ZShaderPass.h"
#include "render/ZShadowBlur.h"
#include "render/ZTexture.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZIntersection.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "scene/world/ZScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace {

constexpr float RenderMargin = 1.1f; // the texture holds the owner's sphere with this much room
constexpr int ShadowPass = 1000;

// The scene whose sun, switches and landscape apply: the object's own, else the game's current one.
ZScene* SceneOf(const ZGraphObjectBase* object) {
  if (object != nullptr)
    if (ZScene* scene = ZScene::Of(object->GetScene())) return scene;
  return dynamic_cast<ZScene*>(ZRenderBackEnd::CurrentScene_p);
}

ZBox3 WorldBoxOf(ZGraphObjectBase* object) {
  ZBox3 box = object->GetOrientedBox();
  box.Transform(object->GetWorldMatrix());
  return box;
}

// A mesh of a node's layers that takes part in the shadow walks: it receives
// shadows and is not the owner.
ZGraphObject* OtherReceiver(ZGraphObjectBase* object, const ZGraphObject* owner) {
  ZGraphObject* mesh = dynamic_cast<ZGraphObject*>(object);
  if (mesh == nullptr || mesh == owner || !mesh->ReceivesShadows()) return nullptr;
  return mesh;
}

// A skinned mesh, or one with a vertex deformer on a material: its vertices may
// reach past its box.
bool IsDeformed(ZGraphObject* mesh) {
  const ZGraphObject::RenderData* data = mesh->PeekRenderData();
  if (data != nullptr && !data->SkinRecords_v.empty()) return true;
  const int subs = static_cast<int>(mesh->GetSubMeshes().size());
  for (int i = 0; i < subs; ++i) {
    const ZMaterial* material = mesh->GetDrawMaterial(i);
    if (material != nullptr && !material->Deformers_vp.empty()) return true;
  }
  return false;
}

// The height range of a world box.
float BoxTop(const ZBox3& box) {
  float reach = 0.0f;
  for (int i = 0; i < 3; ++i) reach += std::fabs(box.Axis[i].y) * box.Extent[i];
  return box.Center.y + reach;
}
float BoxBottom(const ZBox3& box) {
  float reach = 0.0f;
  for (int i = 0; i < 3; ++i) reach += std::fabs(box.Axis[i].y) * box.Extent[i];
  return box.Center.y - reach;
}

// Occluders must lie this far below the owner for the key to hold: well past
// the depth buffer's resolution over the light render's depth range.
constexpr float OccluderGap = 0.1f;
// The owner's depth along the light must stay this far inside the range the
// light projection keeps (-1100 to 2900 along the light from the origin).
constexpr float KeyedDepthReach = 1000.0f;

} // namespace

namespace {

ZMaterial* PlainTextureMaterial(ZTexture* texture) {
  ZMaterial* material = new ZMaterial();
  ZShaderPass* pass = material->AddPass();
  pass->AddTextureObject(texture);
  pass->BlendFunc = 0;
  // The blur's rectangles cover their tiles whatever lies in the depth buffer.
  pass->DepthFunc = ZCmp_Always;
  pass->DepthMask = false;
  return material;
}

struct ZAtlasPair {
  int Size = 0;   // texels on a map's side
  int Cols = 0, Rows = 0;
  ZRenderBackEnd* Render_p = nullptr;
  ZTexture* Maps_p = nullptr;    // cols s x rows s
  ZTexture* Scratch_p = nullptr; // cols 2s x rows 2s
  ZMaterial* MapsMaterial_p = nullptr;
  ZMaterial* ScratchMaterial_p = nullptr;
  std::unique_ptr<ZShadowBlur> Blur_p; // the rounds on the processor, rounding into the map atlas's format
  int Bits[4] = {0, 0, 0, 0};          // the map atlas's bits a channel
  std::vector<unsigned char> Texels_v; // the light renders read back

  // The scratch atlas, made when first needed: only the blur's rounds on the
  // rasteriser draw into it. False when it cannot be made.
  bool MakeScratch() {
    if (Scratch_p != nullptr) return true;
    Scratch_p = Render_p->CreateRenderTargetTexture(2 * Cols * Size, 2 * Rows * Size, false);
    if (Scratch_p == nullptr) return false;
    ScratchMaterial_p = PlainTextureMaterial(Scratch_p);
    return true;
  }

  void Release() {
    Blur_p.reset();
    std::vector<unsigned char>().swap(Texels_v);
    for (ZMaterial** m : {&MapsMaterial_p, &ScratchMaterial_p})
      if (*m != nullptr) {
        (*m)->Release();
        *m = nullptr;
      }
    for (ZTexture** t : {&Maps_p, &Scratch_p})
      if (*t != nullptr) {
        (*t)->Release();
        *t = nullptr;
      }
    Render_p = nullptr;
    Cols = Rows = 0;
  }
};

// Two per map size (64, 128); one engine thread draws them.
ZAtlasPair g_Atlases[2][2];
std::vector<ZShadowMap*> g_Queue; // each holds a reference
int g_BatchDepth = 0;
bool g_ReadBackLater = false; // the outermost open batch leaves its read-backs to the receivers
int g_LiveMaps = 0;

// A batch whose light renders lie in its map atlas, not yet read back. An atlas
// that a batch waits in is neither drawn into nor made again (AtlasFor picks
// another), so it still holds the texels when the batch finishes.
struct ZWaitingBatch {
  ZRenderBackEnd* Render_p = nullptr;
  ZAtlasPair* Atlas_p = nullptr;
  int Size = 0;
  void* Fence_p = nullptr;       // after the light renders
  std::vector<ZShadowMap*> Maps; // each holds a reference
};
std::vector<ZWaitingBatch> g_Waiting;
bool g_AtlasWithoutFramebuffer = false; // a map atlas could not be drawn into straight: the back buffer's grid

// The grid of a batch's tiles for maps of this size. A map atlas drawn into
// straight may be as large as the window; else the tiles lie on the back buffer,
// where the blur's stage takes twice their side.
void AtlasGrid(const ZRenderBackEnd* render, int size, int& cols, int& rows) {
  const int side = ZRenderBackEnd::DrawsIntoTargets() && !g_AtlasWithoutFramebuffer ? size : 2 * size;
  cols = std::max(1, render->Width / side);
  rows = std::max(1, render->Height / side);
}

// The atlas pair for maps of this size on the current back end and window, one
// that no batch waits in: with two, the next batch draws while the last one's
// light renders are still on their way (all the waiting batches come back
// first when both are taken). Null when its textures cannot be made.
ZAtlasPair* AtlasFor(int size) {
  ZRenderBackEnd* render = RenderBackEnd_p;
  ZAtlasPair* pair = g_Atlases[size > static_cast<int>(ZShadowMap::SmallSize) ? 1 : 0];
  const auto waits = [](const ZAtlasPair* atlas) {
    return std::any_of(g_Waiting.begin(), g_Waiting.end(), [&](const ZWaitingBatch& w) { return w.Atlas_p == atlas; });
  };
  if (waits(&pair[0]) && waits(&pair[1])) ZShadowMap::FinishReadBacks();
  ZAtlasPair& a = waits(&pair[0]) ? pair[1] : pair[0];
  int cols = 0, rows = 0;
  AtlasGrid(render, size, cols, rows);
  if (a.Render_p == render && a.Size == size && a.Cols == cols && a.Rows == rows && a.Maps_p != nullptr) return &a;
  a.Release();
  a.Maps_p = render->CreateRenderTargetTexture(cols * size, rows * size, false);
  if (a.Maps_p == nullptr) {
    a.Release();
    return nullptr;
  }
  ZRenderBackEnd::GetChannelBits(a.Maps_p, a.Bits);
  a.Blur_p = std::make_unique<ZShadowBlur>(a.Bits);
  a.MapsMaterial_p = PlainTextureMaterial(a.Maps_p);
  a.Render_p = render;
  a.Size = size;
  a.Cols = cols;
  a.Rows = rows;
  return &a;
}

// The map's texels now have their coloured ones in rect (FindColoured's
// rectangle, empty when none is coloured): whether its border is white, and
// its ink.
void NoteColoured(ZShadowMapState& map, bool coloured, const int rect[4]) {
  const int s = static_cast<int>(map.TextureSize);
  const int x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
  // Receivers draw a map only over its coloured texels when the border is white:
  // clamping repeats the border beyond the square, and white changes nothing.
  map.InsideTexture_b = !coloured || (x0 > 0 && y0 > 0 && x1 < s && y1 < s);
  // None coloured: the rectangle (s, s) to (0, 0), empty.
  const float texel = 1.0f / map.TextureSize;
  map.Ink[0] = static_cast<float>(x0) * texel;
  map.Ink[1] = static_cast<float>(y0) * texel;
  map.Ink[2] = static_cast<float>(x1) * texel;
  map.Ink[3] = static_cast<float>(y1) * texel;
}

// Reads the filled rows of the map atlas back, runs the blur's rounds over each
// map's tile and writes the tile into the map's texture; false when nothing
// could be read. Drawn into the atlas still: the drawing goes back to the window.
// Later: read after the fence without drawing into the atlas again where the GL
// can, so that what is drawn into the window meanwhile goes on undisturbed.
// Texels stored as 3-3-2 bytes travel so both ways, which the GL copies without
// converting them; the maps' textures share the atlas's format (targets without
// alpha).
bool ReadBackTiles(ZRenderBackEnd* render, ZAtlasPair& atlas, ZShadowMap* const* maps, int count, int s, bool later,
                   void* fence) {
  const int cols = atlas.Cols, rows = atlas.Rows;
  const int usedCols = std::min(count, cols), usedRows = (count + cols - 1) / cols;
  const bool packed = ZRenderBackEnd::PacksTexels(atlas.Bits) &&
                      std::none_of(maps, maps + count, [](const ZShadowMap* m) { return m->GetTexture()->RenderTargetAlpha_b; });
  const std::size_t bytes = packed ? 1 : 4;
  std::vector<unsigned char>& image = atlas.Texels_v;
  const int width = usedCols * s;
  const int x0 = 0, y0 = (rows - usedRows) * s, height = usedRows * s;
  bool read = later && render->ReadTargetAfter(fence, atlas.Maps_p, x0, y0, width, height, image, packed);
  if (!read) {
    if (later) render->SetRenderTarget(atlas.Maps_p);
    read = render->ReadTargetRect(x0, y0, width, height, image, packed);
    render->SetRenderTarget(nullptr);
  }
  for (int j = 0; j < count && read; ++j) {
    ZShadowMap* map = maps[j];
    const int x = (j % cols) * s, y = (usedRows - 1 - j / cols) * s; // in the image
    unsigned char* tile = image.data() + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * bytes;
    // The blur gives the rectangle of the texels it leaves coloured.
    int rect[4];
    bool coloured;
    if (packed)
      coloured = map->Blur_b ? atlas.Blur_p->BlurPacked(image.data(), width, x, y, s, ZShadowMap::BlurRounds, rect)
                             : ZShadowBlur::FindColouredPacked(tile, width, s, rect);
    else
      coloured = map->Blur_b ? atlas.Blur_p->Blur(image.data(), width, x, y, s, ZShadowMap::BlurRounds, rect)
                             : ZShadowBlur::FindColoured(tile, width, s, rect);
    NoteColoured(*map, coloured, rect);
    render->WriteTextureRect(map->GetTexture(), 0, 0, s, s, tile, width, packed);
    map->GetTexture()->NoteImageChanged();
  }
  return read;
}

} // namespace

ZShadowMap::ZShadowMap(int, ZGraphObject* owner)
    : ZGraphObjectBase(nullptr), Owner_p(owner), Dirty_b(true), Texture_p(nullptr), Blur_b(true), Failed_b(false) {
  ++g_LiveMaps;
  const ZScene* scene = SceneOf(owner);
  const ZVector3 sun = scene != nullptr ? scene->GetSunDirection() : ZVector3(0.0f, -1.0f, 0.0f);
  LightEye = sun * -EyeDistance;
  LightTarget = sun * EyeDistance;
  LightDir = (LightTarget - LightEye).GetNormalized();
  ZVector3 side;
  MakePerpendicularVectors(LightDir, LightUp, side);

  TextureSize = SmallSize;
  if (owner == nullptr) return;
  bool alphaTested = false;
  for (const ZGraphObject::SubMesh& s : owner->GetSubMeshes())
    if (s.Material_p != nullptr && s.Material_p->ShadowAlphaTest) alphaTested = true;
  if (owner->GetWorldSphere().Radius > LargeRadius || alphaTested) TextureSize = LargeSize;
}

ZShadowMap::~ZShadowMap() {
  if (ShadowMaterial_p != nullptr) ShadowMaterial_p->Release();
  ShadowMaterial_p = nullptr;
  if (Texture_p != nullptr) Texture_p->Release();
  Texture_p = nullptr;
  // The atlases' textures hold the back end: they go with the last map.
  if (--g_LiveMaps == 0) ReleaseAtlases();
}

ZGraphObjectBase* ZShadowMap::MakeForOwner(ZScene* scene, ZGraphObject* owner) {
  ZShadowMap* map = new ZShadowMap(0, owner);
  // A weak link: the scene's object table would keep the map alive past its owner.
  map->SetSceneLink(scene);
  return map;
}

void ZShadowMap::MakePerpendicularVectors(const ZVector3& d, ZVector3& a, ZVector3& b) {
  ZVector3 seed(d.z, -d.x, d.y);
  seed.Normalize();
  a = seed - d * seed.Dot(d);
  if (a.LengthSqr() < 1e-8f) {
    // The seed lies along d (for instance d = (-1, -1, 1) / sqrt 3): take the
    // axis d leans on least, which cannot be parallel to it.
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    seed = ax <= ay && ax <= az ? ZVector3(1.0f, 0.0f, 0.0f)
                                : (ay <= az ? ZVector3(0.0f, 1.0f, 0.0f) : ZVector3(0.0f, 0.0f, 1.0f));
    a = seed - d * seed.Dot(d);
  }
  a.Normalize();
  b = a.Cross(d);
}

// ---------------------------------------------------------------------------
// Graph-object operations

int ZShadowMap::GetNumberOfSubs() { return 1; }

void ZShadowMap::AddToRenderQueue() {
  if (ShadowMaterial_p != nullptr && RenderFrontEnd_p != nullptr)
    RenderFrontEnd_p->Submit(OrderKey, this, ShadowMaterial_p, 0);
}

void ZShadowMap::OnTransformChange() { Dirty_b = true; }

void ZShadowMap::Redraw() {
  DrawnKeyValid_b = false;
  DrawnFrameValid_b = false;
  Dirty_b = true;
}

bool ZShadowMap::ZTexelKey::operator==(const ZTexelKey& other) const {
  // Values, not bits: -0 draws as 0 does, and a NaN matches nothing.
  return Frame == other.Frame && std::equal(std::begin(Sphere), std::end(Sphere), std::begin(other.Sphere)) &&
         Shape == other.Shape;
}

bool ZShadowMap::MakeTexelKey(ZTexelKey& key) {
  if (Owner_p == nullptr) return false;
  const ZGraphObject::RenderData* data = Owner_p->PeekRenderData();
  if (data != nullptr && !data->SkinRecords_v.empty()) return false;

  key.Frame = CurrentFrame();
  const ZSphere3& local = Owner_p->GetSphere();
  key.Sphere[0] = local.Center.x;
  key.Sphere[1] = local.Center.y;
  key.Sphere[2] = local.Center.z;
  key.Sphere[3] = local.Radius;

  // The casting sub-meshes as the shadow pass reads them: positions, texture
  // coordinates, indices and the shadow state of their materials.
  ZHash hash;
  const std::vector<ZGraphObject::SubMesh>& subs = Owner_p->GetSubMeshes();
  hash.Of(subs.size());
  hash.Of(data != nullptr);
  for (std::size_t i = 0; i < subs.size(); ++i) {
    ZMaterial* material = Owner_p->GetDrawMaterial(static_cast<int>(i));
    const bool casts = material != nullptr && material->CastShadows;
    hash.Of(casts);
    if (!casts) continue;
    if (!material->Deformers_vp.empty()) return false;
    const ZGraphObject::SubMesh& s = subs[i];
    hash.Of(material);
    hash.Of(material->ShadowAlphaTest);
    hash.Of(material->ShadowAlphaFunc);
    hash.Of(material->ShadowAlphaRef);
    hash.Of(material->ShadowTexture);
    hash.Of(material->ShadowTexture != nullptr ? material->ShadowTexture->GetImageSerial() : 0u);
    hash.Of(s.FirstVertex);
    hash.Of(s.VertexCount);
    hash.Of(s.FirstIndex);
    hash.Of(s.IndexCount);
    if (data == nullptr) continue;
    const std::size_t v0 = static_cast<std::size_t>(std::max(0, s.FirstVertex));
    const std::size_t v1 = std::min(data->Vertices_v.size(), v0 + static_cast<std::size_t>(std::max(0, s.VertexCount)));
    for (std::size_t v = v0; v < v1; ++v) {
      const ZVertex& vertex = data->Vertices_v[v];
      const float seen[5] = {vertex.PosX, vertex.PosY, vertex.PosZ, vertex.U0, vertex.V0};
      hash.Of(seen);
    }
    const std::size_t i0 = static_cast<std::size_t>(std::max(0, s.FirstIndex));
    const std::size_t i1 = std::min(data->Indices_v.size(), i0 + static_cast<std::size_t>(std::max(0, s.IndexCount)));
    if (i1 > i0) hash.Bytes(&data->Indices_v[i0], (i1 - i0) * sizeof(data->Indices_v[0]));
  }
  key.Shape = hash.Value;

  // The depth range: the owner's sphere well inside what the projection keeps.
  const ZSphere3 sphere = Owner_p->GetWorldSphere();
  if (!(std::fabs(LightDir.Dot(sphere.Center)) + RenderMargin * sphere.Radius < KeyedDepthReach)) return false;
  // The occluders: a light from above puts nothing in front of the owner that
  // lies wholly below it.
  if (!(LightDir.y < -0.01f)) return false;
  const ZScene* scene = SceneOf(this);
  if (scene == nullptr || scene->LandscapeQuadTree_p == nullptr || scene->LandscapeQuadTree_p->Root_p == nullptr)
    return true;
  ComputePlanes();
  const float top = OccluderTop(scene->LandscapeQuadTree_p->Root_p, -std::numeric_limits<float>::infinity());
  return top < BoxBottom(WorldBoxOf(Owner_p)) - OccluderGap;
}

ZShadowMap::ZPoseFrame ZShadowMap::CurrentFrame() const {
  ZPoseFrame frame;
  std::memcpy(frame.Basis, Owner_p->GetWorldMatrix().m, sizeof(frame.Basis));
  frame.Basis[12] = frame.Basis[13] = frame.Basis[14] = 0.0f;
  frame.Light[0] = LightDir.x;
  frame.Light[1] = LightDir.y;
  frame.Light[2] = LightDir.z;
  frame.Size = TextureSize;
  frame.Colour = ZRenderBackEnd::CurrentScene_p != nullptr ? ZRenderBackEnd::CurrentScene_p->GetShadowColor() : 0u;
  frame.Blur = Blur_b ? 1u : 0u;
  return frame;
}

bool ZShadowMap::ZPoseFrame::operator==(const ZPoseFrame& other) const {
  // Values, not bits: -0 draws as 0 does, and a NaN matches nothing.
  return std::equal(std::begin(Basis), std::end(Basis), std::begin(other.Basis)) &&
         std::equal(std::begin(Light), std::end(Light), std::begin(other.Light)) && Size == other.Size &&
         Colour == other.Colour && Blur == other.Blur;
}

bool ZShadowMap::OnlyPoseChanged() {
  if (Owner_p == nullptr || !DrawnFrameValid_b) return false;
  const ZGraphObject::RenderData* data = Owner_p->PeekRenderData();
  if (data == nullptr || data->SkinRecords_v.empty()) return false;
  return CurrentFrame() == DrawnFrame;
}

// What RenderOccluders would draw, as the highest point of the boxes that hold it.
float ZShadowMap::OccluderTop(ZQuadTreeNode* node, float top) {
  if (node == nullptr) return top;
  const ZBox3 box = node->GetWorldOrientedBox();
  if (IsBoxOutside(box)) return top;
  for (ZQuadTreeBatch* batch : node->AllBatches_vp)
    if (batch != nullptr && batch->Material_p != nullptr) {
      top = std::max(top, BoxTop(box));
      break;
    }
  for (const std::vector<ZGraphObjectBase*>& layer : node->ObjectLayers)
    for (ZGraphObjectBase* object : layer) {
      ZGraphObject* mesh = OtherReceiver(object, Owner_p);
      if (mesh == nullptr) continue;
      const ZBox3 meshBox = WorldBoxOf(mesh);
      if (IsBoxOutside(meshBox)) continue;
      // A deformed mesh may reach past its box.
      if (IsDeformed(mesh)) return std::numeric_limits<float>::infinity();
      top = std::max(top, BoxTop(meshBox));
    }
  for (ZQuadTreeNode* child : node->Children_p) top = OccluderTop(child, top);
  return top;
}

void ZShadowMap::Update() {
  ZScene* scene = SceneOf(this);
  if (Owner_p == nullptr || Failed_b) return;
  if (scene != nullptr && scene->FastShadows_b && !Owner_p->GetFlags(GO_IN_FRUSTUM)) return;
  ZRenderBackEnd* render = RenderBackEnd_p;
  if (render == nullptr) return;

  if (Texture_p == nullptr) {
    const int size = static_cast<int>(TextureSize);
    Texture_p = render->CreateRenderTargetTexture(size, size, false);
    ZASSERT(Texture_p);
    if (Texture_p == nullptr) {
      // Without a target nothing can be drawn or projected: the map stays empty.
      Failed_b = true;
      return;
    }
    ShadowMaterial_p = new ZMaterial();
    ZShaderPass* pass = ShadowMaterial_p->AddPass();
    pass->AddTextureObject(Texture_p);
    pass->BlendFunc = 0;
    pass->SetTCGenShadowMap(this);
  }
  if (Dirty_b && !Queued_b) {
    // The light view now: the receivers below are found with it.
    SetupLightView();
    ZTexelKey key;
    const bool keyed = MakeTexelKey(key);
    if (keyed && DrawnKeyValid_b && key == DrawnKey) {
      // The same picture as the texture holds: only the projection moved.
      Dirty_b = false;
    } else {
      PoseOnly_b = !keyed && OnlyPoseChanged();
      QueuedKey = key;
      QueuedKeyValid_b = keyed;
      DrawnKeyValid_b = false;
      Queued_b = true;
      AddRef();
      g_Queue.push_back(this);
    }
  }
  FindReceivers();
  if (g_BatchDepth == 0) DrawQueued();
}

ZVector3 ZShadowMap::SetupLightView() {
  const ZSphere3 sphere = Owner_p != nullptr ? Owner_p->GetWorldSphere() : ZSphere3();
  const float r = RenderMargin * sphere.Radius;
  ZCamera::BuildLookAtMatrix(LightMatrix, LightEye, LightTarget, LightUp);
  // The state's Scale: the base's Scale is the object's scaling operation.
  ZShadowMapState::Scale = r > 0.0f ? (TextureSize * 0.5f) / r : 0.0f;
  const ZVector3 centre = ZMatrix4::TransformPoint(sphere.Center, LightMatrix);
  Offset = ZVector3(-centre.x, -centre.y, 0.0f);
  OffsetX = Offset.x;
  OffsetY = Offset.y;
  return centre;
}

void ZShadowMap::DrawSilhouette(int x, int y, bool clear) {
  ZRenderBackEnd* render = RenderBackEnd_p;
  const int size = static_cast<int>(TextureSize);
  render->SetViewport(x, y, size, size);
  if (clear) render->ClearRect(x, y, size, size, 0xffffffffu, 1.0f, 0, ZClear_Color | ZClear_Depth);
  // The occluders reach far past the square: the scissor keeps the rasteriser to
  // it (the viewport alone does not, where clipping leaves a guard band).
  render->SetScissor(x, y, size, size);

  const ZVector3 centre = SetupLightView();
  const float k = 2.0f * ZShadowMapState::Scale / TextureSize;
  ZMatrix4 projection;
  for (float& e : projection.m) e = 0.0f;
  projection.m[0] = k;
  projection.m[5] = k;
  projection.m[10] = -0.0005f;
  projection.m[14] = -0.5f;
  projection.m[15] = 1.0f;
  render->SetTransform(ZTransform_Projection, projection.m);

  ZMatrix4 view = LightMatrix;
  view.m[12] -= centre.x;
  view.m[13] -= centre.y;
  view.m[14] = -EyeDistance;
  render->SetTransform(ZTransform_View, view.m);

  // What stands between the sun and the owner goes into the depth buffer only.
  render->SetColorWriteEnable(false);
  render->SetCullFace(false);
  RenderOccludersFromRoot();
  render->SetColorWriteEnable(true);

  render->SetTransform(ZTransform_World, Owner_p->GetWorldMatrix().m);
  const bool fog = render->GetFogEnable();
  const int subs = static_cast<int>(Owner_p->GetSubMeshes().size());
  for (int i = 0; i < subs; ++i) {
    ZMaterial* material = Owner_p->GetDrawMaterial(i);
    if (material == nullptr || !material->CastShadows) continue;
    render->SetShadowCasterState(material);
    Owner_p->RenderSubMesh(i, ShadowPass);
  }
  render->SetFogEnable(fog);
  render->DisableScissor();
}

// ---------------------------------------------------------------------------
// Batches
//
// A batch of maps of one size s lays them out as tiles in a grid of cols x rows
// counted from the top left: tile j is at column j % cols, row j / cols, s texels
// wide, and its blur stage 2s wide. Each map's light render goes into its tile
// of the map atlas (cols s x rows s). Where the GL has framebuffer objects the
// map atlas is drawn into straight, its filled rows are read back at once, the
// blur's rounds run on the processor (ZShadowBlur) and each map's texture takes
// its tile from there. Without them the grid lies on the window's back buffer
// and is copied into the atlas after each stage: a blur round draws every map's
// tile up to twice its size with linear filtering into the scratch atlas (cols
// 2s x rows 2s), then every tile of it back down into the map atlas, four
// copies a round whatever the count of maps; each map's texture then takes its
// tile out of the map atlas (texture to texture, no draw) or, where the driver
// cannot copy images, out of the back buffer.
//
// The atlases hold the copies in the maps' own texel format, so every round sees
// the same values a map of its own would. A map texture of its own clamps at its
// edges; the up-scaling reads half a texel past them on every side, so the
// outermost row and column of the up-scaled tile are drawn again from the edge
// texels alone (a texel's centre, where linear filtering gives that texel),
// which is what the clamp gave. The down-scaling reads no texel outside its tile.

ZShadowMap::ZBatch::ZBatch(bool readBackLater) {
  if (g_BatchDepth++ == 0) g_ReadBackLater = readBackLater;
}

ZShadowMap::ZBatch::~ZBatch() {
  if (--g_BatchDepth != 0) return;
  DrawQueued();
  g_ReadBackLater = false;
}

void ZShadowMap::Resolve() const {
  if (ReadBackWaits_b) FinishReadBacks();
}

void ZShadowMap::FinishReadBacks() { SettleReadBacks(true); }

void ZShadowMap::DropReadBacks() { SettleReadBacks(false); }

void ZShadowMap::SettleReadBacks(bool read) {
  if (g_Waiting.empty()) return;
  std::vector<ZWaitingBatch> waiting;
  waiting.swap(g_Waiting);
  for (ZWaitingBatch& batch : waiting) {
    for (ZShadowMap* map : batch.Maps) map->ReadBackWaits_b = false;
    ZRenderBackEnd* render = RenderBackEnd_p;
    const bool same = render != nullptr && render == batch.Render_p;
    // The read takes the fence; unread, it goes here. (A fence of a back end
    // gone went with its context.)
    const bool done = read && same && batch.Atlas_p->Render_p == render &&
                      ReadBackTiles(render, *batch.Atlas_p, batch.Maps.data(), static_cast<int>(batch.Maps.size()),
                                    batch.Size, true, batch.Fence_p);
    if (!read && same) ZRenderBackEnd::DeleteFence(batch.Fence_p);
    if (!done)
      for (ZShadowMap* map : batch.Maps) map->Redraw();
  }
  for (ZWaitingBatch& batch : waiting)
    for (ZShadowMap* map : batch.Maps) map->Release();
}

void ZShadowMap::ReleaseAtlases() {
  for (ZAtlasPair (&pair)[2] : g_Atlases)
    for (ZAtlasPair& a : pair) a.Release();
}

void ZShadowMap::DeferPoses(std::vector<ZShadowMap*>& queue) {
  std::vector<std::pair<float, ZShadowMap*>> waiting; // distance to the camera, map
  int forced = 0;
  for (ZShadowMap* map : queue) {
    if (!map->PoseOnly_b) continue;
    if (map->PoseAge >= MaxPoseAge) {
      ++forced;
      continue;
    }
    const ZScene* scene = SceneOf(map);
    const ZVector3 eye = scene != nullptr && scene->Camera_p != nullptr ? scene->Camera_p->GetPos() : ZVector3();
    waiting.emplace_back((map->Owner_p->GetWorldSphere().Center - eye).LengthSqr(), map);
  }
  const std::size_t room = static_cast<std::size_t>(std::max(0, RedrawBudget - forced));
  if (waiting.size() <= room) return;
  std::stable_sort(waiting.begin(), waiting.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (std::size_t i = room; i < waiting.size(); ++i) {
    // Still dirty: the next update queues it again, a frame older.
    ZShadowMap* map = waiting[i].second;
    map->Queued_b = false;
    ++map->PoseAge;
    queue.erase(std::find(queue.begin(), queue.end(), map));
    map->Release();
  }
}

void ZShadowMap::DrawQueued() {
  // The atlases are drawn into again: what they hold goes to its maps first.
  FinishReadBacks();
  if (g_Queue.empty()) return;
  std::vector<ZShadowMap*> queue;
  queue.swap(g_Queue);
  DeferPoses(queue);
  ZRenderBackEnd* render = RenderBackEnd_p;
  if (render != nullptr) {
    float viewport[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    render->GetViewport(viewport);
    for (const float size : {SmallSize, LargeSize}) {
      std::vector<ZShadowMap*> same;
      for (ZShadowMap* map : queue)
        if (map->TextureSize == size && map->Owner_p != nullptr && map->Texture_p != nullptr) same.push_back(map);
      if (same.empty()) continue;
      const int s = static_cast<int>(size);
      int cols = 0, rows = 0;
      AtlasGrid(render, s, cols, rows);
      const int capacity = cols * rows;
      for (std::size_t first = 0; first < same.size(); first += static_cast<std::size_t>(capacity)) {
        const int count = static_cast<int>(std::min(same.size() - first, static_cast<std::size_t>(capacity)));
        DrawBatch(same.data() + first, count, s);
      }
    }
    render->SetViewport(static_cast<int>(viewport[0]), static_cast<int>(viewport[1]), static_cast<int>(viewport[2]),
                        static_cast<int>(viewport[3]));
  }
  for (ZShadowMap* map : queue) {
    map->Queued_b = false;
    map->Dirty_b = false;
    if (map->Drawn_b) {
      map->DrawnKey = map->QueuedKey;
      map->DrawnKeyValid_b = map->QueuedKeyValid_b;
      map->DrawnFrame = map->CurrentFrame();
      map->DrawnFrameValid_b = true;
      map->PoseAge = 0;
    }
    map->Drawn_b = false;
    map->Release();
  }
}

void ZShadowMap::DrawBatch(ZShadowMap* const* maps, int count, int s) {
  ZRenderBackEnd* render = RenderBackEnd_p;
  ZAtlasPair* atlas = AtlasFor(s);
  if (atlas == nullptr) return;
  const int W = render->Width;
  const int H = render->Height;
  const int cols = atlas->Cols, rows = atlas->Rows;
  const auto col = [&](int j) { return j % cols; };
  const auto row = [&](int j) { return j / cols; };

  // Where the GL has framebuffer objects the map atlas is drawn into straight;
  // else the tiles are drawn on the window's back buffer and copied out of it
  // after each stage. Either way tile j of the map atlas is at (col s, (rows - 1
  // - row) s) of its texture, rows from the bottom.
  const bool direct = render->MakeTargetFramebuffer(atlas->Maps_p);
  if (!direct && !g_AtlasWithoutFramebuffer && ZRenderBackEnd::DrawsIntoTargets()) {
    // Made for framebuffer objects, yet without one: the back buffer's grid from now on.
    g_AtlasWithoutFramebuffer = true;
    atlas->Release();
    int smallCols = 0, smallRows = 0;
    AtlasGrid(render, s, smallCols, smallRows);
    const int capacity = smallCols * smallRows;
    for (int first = 0; first < count; first += capacity) DrawBatch(maps + first, std::min(capacity, count - first), s);
    return;
  }
  const int atlasBottom = direct ? 0 : H - rows * s; // the row the map atlas's lowest row is drawn at
  // Only the rows and columns the batch fills: the rest of the atlas is never read.
  const int usedCols = std::min(count, cols), usedRows = (count + cols - 1) / cols;

  // The light renders, each into its tile.
  if (direct) {
    // The filled rows at once (the rest is never read), not tile by tile: a
    // clear of a rectangle is drawn over the bins of the rasteriser it covers.
    render->SetRenderTarget(atlas->Maps_p);
    render->ClearRect(0, (rows - usedRows) * s, usedCols * s, usedRows * s, 0xffffffffu, 1.0f, 0,
                      ZClear_Color | ZClear_Depth);
  }
  for (int j = 0; j < count; ++j) maps[j]->DrawSilhouette(col(j) * s, atlasBottom + (rows - 1 - row(j)) * s, !direct);

  if (direct) {
    // The light renders come back in one read, the blur's rounds run on the
    // processor over each tile's coloured part, and each map takes its tile:
    // the rasteriser draws nothing but the light renders. In a batch that reads
    // back later, the rasteriser draws them meanwhile.
    if (!g_ReadBackLater) {
      const bool read = ReadBackTiles(render, *atlas, maps, count, s, false, nullptr);
      for (int j = 0; j < count; ++j) maps[j]->Drawn_b = read;
      return;
    }
    ZWaitingBatch waiting;
    waiting.Fence_p = render->FenceDrawing();
    render->SetRenderTarget(nullptr);
    waiting.Render_p = render;
    waiting.Atlas_p = atlas;
    waiting.Size = s;
    for (int j = 0; j < count; ++j) {
      maps[j]->AddRef();
      maps[j]->ReadBackWaits_b = true;
      maps[j]->Drawn_b = true;
      waiting.Maps.push_back(maps[j]);
    }
    g_Waiting.push_back(std::move(waiting));
    return;
  }

  if (!atlas->MakeScratch()) return;
  const auto copyTiles = [&](ZTexture* into, int side) {
    render->CopyTexSubImage(into->glh, 0, (rows - usedRows) * side, 0, H - usedRows * side, usedCols * side,
                            usedRows * side);
  };
  copyTiles(atlas->Maps_p, s);
  const bool blur = std::any_of(maps, maps + count, [](const ZShadowMap* m) { return m->Blur_b; });
  const ZTexture* blurred = atlas->Maps_p;
  if (blur) {
    render->SetViewport(0, 0, W, H);
    render->SetTransform(ZTransform_Projection, ScreenMatrix(static_cast<float>(W), static_cast<float>(H)).m);
    render->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
    render->SetTransform(ZTransform_View, ZMatrix4::Identity.m);
    const float fs = static_cast<float>(s);
    const float mapsW = static_cast<float>(cols * s), mapsH = static_cast<float>(rows * s);
    const float scratchW = 2.0f * mapsW, scratchH = 2.0f * mapsH;
    // A texel's centre, nudged inwards by far less than filtering resolves.
    constexpr float Centre = 0.5f + 1.0f / 1024.0f;
    std::vector<ZScreenQuad> quads;
    for (int round = 0; round < BlurRounds; ++round) {
      // Up twice the size and back with linear filtering, each way shifted by a
      // texel's edge: every trip spreads the shadow's edge a little further.
      quads.clear();
      for (int j = 0; j < count; ++j) {
        const float x = static_cast<float>(col(j) * 2 * s), y = static_cast<float>(row(j) * 2 * s);
        const float tx = static_cast<float>(col(j) * s), ty = static_cast<float>((rows - 1 - row(j)) * s);
        const float s0 = tx / mapsW, s1 = (tx + fs) / mapsW, t0 = ty / mapsH, t1 = (ty + fs) / mapsH;
        const float sL = (tx + Centre) / mapsW, sR = (tx + fs - 1.0f + Centre) / mapsW;
        const float tB = (ty + Centre) / mapsH, tT = (ty + fs - 1.0f + Centre) / mapsH;
        const float up = 2.0f * fs + 1.0f, right = x + 2.0f * fs - 1.0f, bottom = y + 2.0f * fs - 1.0f;
        // The tile, then its edges and corners again as the clamp gives them.
        quads.insert(quads.end(), {{x, y, up, up, s0, t0, s1, t1},
                                   {x, y, 2.0f, up, sL, t0, sL, t1},
                                   {right, y, 2.0f, up, sR, t0, sR, t1},
                                   {x, y, up, 2.0f, s0, tT, s1, tT},
                                   {x, bottom, up, 2.0f, s0, tB, s1, tB},
                                   {x, y, 2.0f, 2.0f, sL, tT, sL, tT},
                                   {right, y, 2.0f, 2.0f, sR, tT, sR, tT},
                                   {x, bottom, 2.0f, 2.0f, sL, tB, sL, tB},
                                   {right, bottom, 2.0f, 2.0f, sR, tB, sR, tB}});
      }
      DrawScreenRects(quads.data(), static_cast<int>(quads.size()), atlas->MapsMaterial_p, 0xffffffffu);
      copyTiles(atlas->Scratch_p, 2 * s);
      quads.clear();
      for (int j = 0; j < count; ++j) {
        const float x = static_cast<float>(col(j) * s), y = static_cast<float>(row(j) * s);
        const float tx = static_cast<float>(col(j) * 2 * s), ty = static_cast<float>((rows - 1 - row(j)) * 2 * s);
        quads.push_back({x, y, fs + 1.0f, fs + 1.0f, tx / scratchW, ty / scratchH, (tx + 2.0f * fs) / scratchW,
                         (ty + 2.0f * fs) / scratchH});
      }
      DrawScreenRects(quads.data(), static_cast<int>(quads.size()), atlas->ScratchMaterial_p, 0xffffffffu);
      copyTiles(atlas->Maps_p, s);
    }
  }

  std::vector<unsigned char> image;
  const bool read = render->ReadTexture(blurred, image);
  for (int j = 0; j < count; ++j) {
    ZShadowMap* map = maps[j];
    const std::size_t first = (static_cast<std::size_t>((rows - 1 - row(j)) * s) * static_cast<std::size_t>(blurred->Width) +
                               static_cast<std::size_t>(col(j) * s)) * 4;
    if (read)
      map->NoteTexels(image.data() + first, blurred->Width);
    else
      map->InsideTexture_b = false;
    // Texture to texture where the driver can, without a draw; else out of the back buffer.
    if (!ZRenderBackEnd::CopyTextureRect(blurred, col(j) * s, (rows - 1 - row(j)) * s, map->Texture_p, 0, 0, s, s))
      render->CopyTexSubImage(map->Texture_p->glh, 0, 0, col(j) * s, atlasBottom + (rows - 1 - row(j)) * s, s, s);
    map->Texture_p->NoteImageChanged();
    map->Drawn_b = true;
  }
}

void ZShadowMap::NoteTexels(const unsigned char* rgba, int width) {
  int rect[4];
  const bool coloured = ZShadowBlur::FindColoured(rgba, width, static_cast<int>(TextureSize), rect);
  NoteColoured(*this, coloured, rect);
}

void ZShadowMap::Render(int, int) {
  ZRenderBackEnd* render = RenderBackEnd_p;
  if (render == nullptr) return;
  const ZScene* scene = SceneOf(this);
  if (scene != nullptr && scene->Camera_p != nullptr) {
    render->SetTransform(ZTransform_View, scene->Camera_p->ViewMatrix.m);
    render->SetTransform(ZTransform_Projection, scene->Camera_p->ProjectionMatrix.m);
  }
  render->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  const ZVector3 U = LightUp;
  const ZVector3 R = U.Cross(LightDir);
  const ZVector3 sides[4] = {U, U * -1.0f, R, R * -1.0f};
  const std::uint32_t colours[4] = {0xff00ff00u, 0xff00ffffu, 0xff0000ffu, 0xffff0000u};
  for (int i = 0; i < 4; ++i) {
    const ZVector3 corner = PrismPoint + sides[i] * PrismRadius;
    DrawLine(corner + LightDir * 98.0f, corner + LightDir * 100.0f, 1.0f, colours[i]);
    const ZVector3 mid = corner + LightDir * 99.0f;
    DrawLine(mid, mid + sides[i], 1.0f, 0xffffffffu);
  }
}

// ---------------------------------------------------------------------------
// Receivers and occluders

void ZShadowMap::ComputePlanes() {
  ZVector3 e = ZMatrix4::TransformPoint(LightEye, LightMatrix);
  e.x -= Offset.x;
  e.y -= Offset.y;
  PrismPoint = ZMatrix4::TransformPoint(e, ZMatrix4::GetAffineInverse(LightMatrix));
  PrismRadius = Owner_p != nullptr ? Owner_p->GetWorldSphere().Radius : 0.0f;
  const ZVector3 U = LightUp;
  const ZVector3 R = U.Cross(LightDir);
  const ZVector3 normals[4] = {U, U * -1.0f, R, R * -1.0f};
  for (int i = 0; i < 4; ++i) {
    // Each plane passes through the side opposite its inward normal.
    const ZVector3 through = PrismPoint - normals[i] * PrismRadius;
    Planes[i] = ZPlane3(normals[i], -normals[i].Dot(through));
  }
}

void ZShadowMap::CountReceiver() {
  // Nobody takes the count while the overlay is off: it stops at the top.
  if (ShadowCount < std::numeric_limits<int>::max()) ++ShadowCount;
}

bool ZShadowMap::IsBoxOutside(const ZBox3& box) const {
  for (const ZPlane3& plane : Planes)
    if (IsBoxBehindPlane(plane, box)) return true;
  return false;
}

void ZShadowMap::FindReceivers() {
  ComputePlanes();
  const ZScene* scene = SceneOf(this);
  if (scene != nullptr && scene->LandscapeQuadTree_p != nullptr && scene->LandscapeQuadTree_p->Root_p != nullptr)
    CollectReceivers(scene->LandscapeQuadTree_p->Root_p);
}

void ZShadowMap::RenderOccludersFromRoot() {
  ComputePlanes();
  const ZScene* scene = SceneOf(this);
  if (scene == nullptr || scene->LandscapeQuadTree_p == nullptr || scene->LandscapeQuadTree_p->Root_p == nullptr)
    return;
  // Depth writes and a plain depth test, whatever the frame left behind.
  RenderBackEnd_p->SetShadowCasterState(nullptr);
  OccluderFloor = OwnerFloor();
  RenderOccluders(scene->LandscapeQuadTree_p->Root_p);
}

float ZShadowMap::OwnerFloor() const {
  // A light from above reaches an owner's point through heights above it only:
  // what lies wholly lower than the owner's lowest point lies behind every one
  // of its points, well past the depth buffer's resolution. A deformed owner may
  // reach past its box.
  constexpr float none = -std::numeric_limits<float>::infinity();
  if (Owner_p == nullptr || !(LightDir.y < -0.01f) || IsDeformed(Owner_p)) return none;
  return BoxBottom(WorldBoxOf(Owner_p)) - OccluderGap;
}

void ZShadowMap::CollectReceivers(ZQuadTreeNode* node) {
  if (node == nullptr || !node->GetFlags(GO_IN_FRUSTUM)) return;
  const bool outside = IsBoxOutside(node->GetWorldOrientedBox());
  if (!outside) {
    node->AddShadowMap(this);
    CountReceiver();
  }
  // Objects are tested even under a node that is outside: they may reach past it.
  for (const std::vector<ZGraphObjectBase*>& layer : node->ObjectLayers)
    for (ZGraphObjectBase* object : layer) {
      if (!object->GetFlags(GO_IN_FRUSTUM)) continue;
      ZGraphObject* mesh = OtherReceiver(object, Owner_p);
      if (mesh == nullptr || IsBoxOutside(WorldBoxOf(mesh))) continue;
      mesh->AddShadowMap(this);
      CountReceiver();
    }
  if (outside) return;
  for (ZQuadTreeNode* child : node->Children_p) CollectReceivers(child);
}

void ZShadowMap::RenderOccluders(ZQuadTreeNode* node) {
  if (node == nullptr) return;
  const ZBox3 box = node->GetWorldOrientedBox();
  if (IsBoxOutside(box)) return;
  ZRenderBackEnd* render = RenderBackEnd_p;
  render->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  // The node's own batches lie in its box; its objects and children may reach past it.
  if (!(BoxTop(box) < OccluderFloor)) {
    // Depth writes and no alpha test, whatever an occluding mesh's own pass left behind.
    render->SetShadowCasterState(nullptr);
    node->DrawShadowOccluders(*this);
  }
  for (const std::vector<ZGraphObjectBase*>& layer : node->ObjectLayers)
    for (ZGraphObjectBase* object : layer) {
      ZGraphObject* mesh = OtherReceiver(object, Owner_p);
      if (mesh == nullptr) continue;
      const ZBox3 meshBox = WorldBoxOf(mesh);
      if (IsBoxOutside(meshBox) || (BoxTop(meshBox) < OccluderFloor && !IsDeformed(mesh))) continue;
      render->SetTransform(ZTransform_World, mesh->GetWorldMatrix().m);
      const int subs = static_cast<int>(mesh->GetSubMeshes().size());
      for (int i = 0; i < subs; ++i) {
        ZMaterial* material = mesh->GetDrawMaterial(i);
        if (material != nullptr && material->RecieveShadows) mesh->RenderSubMesh(i, 0);
      }
    }
  for (ZQuadTreeNode* child : node->Children_p) RenderOccluders(child);
}
