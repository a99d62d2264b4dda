/*
 * Draws a mesh as seen along the sun's direction into a texture, and hands the resulting shadow
 * map to the terrain nodes and meshes it may fall on. Update drives the work: it creates the
 * texture and material on first use, redraws the texture only while Dirty_b is set, and then looks
 * for receivers. The redraw first fixes LightMatrix and Offset; ComputePlanes derives from them
 * the four side planes that both walks of the terrain tree cull with, so the light view has to
 * exist before either walk.
 */
#include "scene/ZShadowMap.h"

#include "core/ZAssert.h"
#include "core/ZBox3.h"
#include "core/ZMatrix4.h"
#include "render/ZDrawHelpers.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "render/ZShaderPass.h"
#include "render/ZTexture.h"
#include "scene/ZCamera.h"
#include "scene/ZGraphObject.h"
#include "scene/ZIntersection.h"
#include "scene/ZQuadTree.h"
#include "scene/ZQuadTreeNode.h"
#include "scene/ZScene.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr float RenderMargin = 1.1f; // the texture holds the owner's sphere with this much room
constexpr int ShadowPass = 1000;

// The scene whose sun, switches and landscape apply: the object's own, else the game's current one.
ZScene* SceneOf(const ZGraphObjectBase* object) {
  if (object != nullptr)
    if (ZScene* scene = object->GetScene()) return scene;
  // The cast gives null when there is no current scene or it is not a ZScene, so callers have to
  // test the result.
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

} // namespace

ZShadowMap::ZShadowMap(int, ZGraphObject* owner)
    : ZGraphObjectBase(nullptr), Owner_p(owner), Dirty_b(true), Texture_p(nullptr), Blur_b(true), Failed_b(false) {
  const ZScene* scene = SceneOf(owner);
  const ZVector3 sun = scene != nullptr ? scene->GetSunDirection() : ZVector3(0.0f, -1.0f, 0.0f);
  // Eye and target lie equally far on either side of the world origin, whatever the owner's
  // position; the owner is brought in later through Offset.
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
  // One alpha-tested submesh is enough for the large texture, however small the owner is. A radius
  // of exactly LargeRadius still gets the small one.
  if (owner->GetWorldSphere().Radius > LargeRadius || alphaTested) TextureSize = LargeSize;
}

// Owner_p is a plain pointer and is not released here.
ZShadowMap::~ZShadowMap() {
  if (ShadowMaterial_p != nullptr) ShadowMaterial_p->Release();
  ShadowMaterial_p = nullptr;
  if (Texture_p != nullptr) Texture_p->Release();
  Texture_p = nullptr;
}

ZGraphObjectBase* ZShadowMap::MakeForOwner(ZScene* scene, ZGraphObject* owner) {
  // The constructor runs before the link is set, so it takes the sun from the owner's scene or the
  // current one, not from the scene argument.
  ZShadowMap* map = new ZShadowMap(0, owner);
  // A weak link: the scene's object table would keep the map alive past its owner.
  map->SetSceneLink(scene);
  return map;
}

// Expects d at unit length, since the projection below removes the part along d only then. For d =
// (0, -1, 0) the seed is (0, 0, -1), already perpendicular, so a = (0, 0, -1) and b = (-1, 0, 0).
void ZShadowMap::MakePerpendicularVectors(const ZVector3& d, ZVector3& a, ZVector3& b) {
  ZVector3 seed(d.z, -d.x, d.y);
  seed.Normalize();
  a = seed - d * seed.Dot(d);
  // The limit is on the squared length, so it catches remainders shorter than 0.0001, whose
  // direction would be mostly rounding error once normalized.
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

// Nothing is queued until Update has managed to create the material.
void ZShadowMap::AddToRenderQueue() {
  if (ShadowMaterial_p != nullptr && RenderFrontEnd_p != nullptr)
    RenderFrontEnd_p->Submit(OrderKey, this, ShadowMaterial_p, 0);
}

// Only marks the texture as stale, so several moves before the next Update cost one redraw.
void ZShadowMap::OnTransformChange() { Dirty_b = true; }

void ZShadowMap::Update() {
  ZScene* scene = SceneOf(this);
  // Failed_b is tested first so that a failed texture creation is not tried again on every update.
  if (Owner_p == nullptr || Failed_b) return;
  // Leaving here keeps Dirty_b as it is, so an owner that moved out of view gets its redraw once
  // it is back in the frustum.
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
  if (Dirty_b) {
    RenderTexture();
    Dirty_b = false;
  }
  // Receivers are gathered even when the texture is still good, because the walk depends on what
  // is in the frustum now.
  FindReceivers();
}

ZVector3 ZShadowMap::SetupLightView() {
  const ZSphere3 sphere = Owner_p != nullptr ? Owner_p->GetWorldSphere() : ZSphere3();
  // For a 64-texel texture and a radius of 10, r is 11 and Scale 32 / 11, about 2.9 texels per
  // world unit. A zero radius gives Scale 0 instead of a division by zero.
  const float r = RenderMargin * sphere.Radius;
  ZCamera::BuildLookAtMatrix(LightMatrix, LightEye, LightTarget, LightUp);
  // The state's Scale: the base's Scale is the object's scaling operation.
  ZShadowMapState::Scale = r > 0.0f ? (TextureSize * 0.5f) / r : 0.0f;
  const ZVector3 centre = ZMatrix4::TransformPoint(sphere.Center, LightMatrix);
  // Adding Offset to a light-space point puts the owner's centre at x = y = 0, the middle of the
  // texture.
  Offset = ZVector3(-centre.x, -centre.y, 0.0f);
  OffsetX = Offset.x;
  OffsetY = Offset.y;
  return centre;
}

void ZShadowMap::RenderTexture() {
  ZRenderBackEnd* render = RenderBackEnd_p;
  const int size = static_cast<int>(TextureSize);
  const int H = render->Height;
  render->SetRenderTarget(Texture_p);
  render->SetViewport(0, H - size, size, size);
  // White stands for no shadow, so texels that no caster covers stay neutral.
  render->ClearRect(0, H - size, size, size, 0xffffffffu, 1.0f, 0, ZClear_Color | ZClear_Depth);

  const ZVector3 centre = SetupLightView();
  // This works out to 1 / r, so the square of r units around the owner fills -1 to 1. With a
  // radius of 10 the owner's edge lands at 10 / 11 = 0.91, which leaves a rim free of it.
  const float k = 2.0f * ZShadowMapState::Scale / TextureSize;
  ZMatrix4 projection;
  for (float& e : projection.m) e = 0.0f;
  projection.m[0] = k;
  projection.m[5] = k;
  // Depth is linear and w stays 1, so there is no perspective: a view z of 1000 maps to -1, -1000
  // to 0 and -3000 to 1.
  projection.m[10] = -0.0005f;
  projection.m[14] = -0.5f;
  projection.m[15] = 1.0f;
  render->SetTransform(ZTransform_Projection, projection.m);

  // The shift goes into a copy because ComputePlanes needs LightMatrix unshifted, with Offset kept
  // apart.
  ZMatrix4 view = LightMatrix;
  view.m[12] -= centre.x;
  view.m[13] -= centre.y;
  view.m[14] = -EyeDistance;
  render->SetTransform(ZTransform_View, view.m);

  // What stands between the sun and the owner goes into the depth buffer only.
  render->SetColorWriteEnable(false);
  render->SetCullFace(false);
  // Has to follow SetupLightView, whose matrix and offset shape the culling planes, and to precede
  // the owner, so that the depth left here can hide the parts of it that already lie in shadow.
  RenderOccludersFromRoot();
  render->SetColorWriteEnable(true);

  // The occluder walk leaves its own world matrices behind, so the owner's is set after it.
  render->SetTransform(ZTransform_World, Owner_p->GetWorldMatrix().m);
  const bool fog = render->GetFogEnable();
  const int subs = static_cast<int>(Owner_p->GetSubMeshes().size());
  for (int i = 0; i < subs; ++i) {
    ZMaterial* material = Owner_p->GetDrawMaterial(i);
    // If no submesh passes this test, the texture simply stays white.
    if (material == nullptr || !material->CastShadows) continue;
    render->SetShadowCasterState(material);
    Owner_p->RenderSubMesh(i, ShadowPass);
  }
  render->SetFogEnable(fog);
  // Unbound here as well as in Blur, because Blur can return early without touching the target.
  render->SetRenderTarget(nullptr);
  if (Blur_b) Blur(size);
  // Comes after the blur, which can spread the shadow as far as the border.
  CheckBorder();
}

void ZShadowMap::CheckBorder() {
  // Receivers draw a map only over its texture square when the border is white:
  // clamping repeats the border beyond the square, and white changes nothing.
  InsideTexture_b = false;
  std::vector<unsigned char> image;
  // An unreadable texture leaves InsideTexture_b false, the same as a border with shadow on it.
  if (!RenderBackEnd_p->ReadTexture(Texture_p, image)) return;
  const int w = Texture_p->Width, h = Texture_p->Height;
  auto white = [&](int x, int y) {
    // Rows are w pixels of four bytes: with w = 64, the pixel at x = 3, y = 2 starts at (2 x 64 +
    // 3) x 4 = 524.
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 4;
    return image[at] == 255 && image[at + 1] == 255 && image[at + 2] == 255 && image[at + 3] == 255;
  };
  for (int x = 0; x < w; ++x)
    if (!white(x, 0) || !white(x, h - 1)) return;
  for (int y = 0; y < h; ++y)
    if (!white(0, y) || !white(w - 1, y)) return;
  InsideTexture_b = true;
}

void ZShadowMap::Blur(int size) {
  ZRenderBackEnd* render = RenderBackEnd_p;
  ZRenderFrontEnd* front = RenderFrontEnd_p;
  if (front == nullptr) return;
  const bool small = TextureSize < LargeSize;
  ZTexture* scratch = small ? front->ScratchTexture128_p : front->ScratchTexture256_p;
  ZMaterial* scratchMaterial = small ? front->ScratchMaterial128_p : front->ScratchMaterial256_p;
  // Without a scratch texture and material the shadow keeps its hard edge.
  if (scratch == nullptr || scratchMaterial == nullptr) return;

  const int W = render->Width;
  const int H = render->Height;
  render->SetViewport(0, 0, W, H);
  ZMatrix4 screen;
  // Maps pixels to clip space with y pointing down: x from 0 to W becomes -1 to 1, and y from 0 to
  // H becomes 1 to -1.
  screen.m[0] = 2.0f / static_cast<float>(W);
  screen.m[5] = -2.0f / static_cast<float>(H);
  screen.m[12] = -1.0f;
  screen.m[13] = 1.0f;
  render->SetTransform(ZTransform_Projection, screen.m);
  render->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  render->SetTransform(ZTransform_View, ZMatrix4::Identity.m);
  // Up twice the size and back with linear filtering, each way shifted by a
  // texel's edge: every trip spreads the shadow's edge a little further.
  const float up = static_cast<float>(2 * size + 1);
  const float down = static_cast<float>(size + 1);
  // Each round ends in Texture_p, so the result is in place for any number of rounds. Going
  // through the scratch texture means that no draw reads the texture it writes to.
  for (int i = 0; i < BlurRounds; ++i) {
    render->SetRenderTarget(scratch);
    DrawScreenRect(0.0f, 0.0f, up, up, 0.0f, 0.0f, 1.0f, 1.0f, ShadowMaterial_p, 0xffffffffu);
    render->SetRenderTarget(Texture_p);
    DrawScreenRect(0.0f, 0.0f, down, down, 0.0f, 0.0f, 1.0f, 1.0f, scratchMaterial, 0xffffffffu);
  }
  render->SetRenderTarget(nullptr);
}

// Draws the shadow prism as lines for inspection. Each side gets a coloured stroke from 98 to 100
// units along the light and a white unit line pointing outwards from its middle. PrismPoint and
// PrismRadius are those of the last ComputePlanes.
void ZShadowMap::Render(int, int) {
  ZRenderBackEnd* render = RenderBackEnd_p;
  if (render == nullptr) return;
  const ZScene* scene = SceneOf(this);
  // Without a camera the current view and projection stay in force.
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
  // The eye is the origin of light space, so this gives (centre.x, centre.y, 0). Taken back to
  // world space, PrismPoint lies level with the eye on the line through the owner's centre along
  // LightDir.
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
    // For a normal of (1, 0, 0), a PrismPoint at x = 5 and a radius of 2, the plane passes through
    // x = 3 and its constant is -3; the opposite plane passes through x = 7, so 3 to 7 is inside.
    // No plane closes the ends, so the prism runs without limit both ways along the light.
    Planes[i] = ZPlane3(normals[i], -normals[i].Dot(through));
  }
}

void ZShadowMap::CountReceiver() {
  // Nobody takes the count while the overlay is off: it stops at the top.
  if (ShadowCount < std::numeric_limits<int>::max()) ++ShadowCount;
}

// Errs towards inside: a box past a corner of the prism may be wholly behind no single plane and
// is then kept, which costs extra work but loses no shadow.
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
  RenderOccluders(scene->LandscapeQuadTree_p->Root_p);
}

void ZShadowMap::CollectReceivers(ZQuadTreeNode* node) {
  // A node outside the camera's frustum ends the walk for its whole subtree, objects included.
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

// Unlike CollectReceivers, this does not ask for GO_IN_FRUSTUM: something off screen can still
// stand between the sun and the owner.
void ZShadowMap::RenderOccluders(ZQuadTreeNode* node) {
  if (node == nullptr || IsBoxOutside(node->GetWorldOrientedBox())) return;
  ZRenderBackEnd* render = RenderBackEnd_p;
  ZRenderFrontEnd* front = RenderFrontEnd_p;
  // Set again for each node, because a mesh drawn for an earlier node leaves its own world matrix
  // behind.
  render->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  if (front != nullptr) {
    // The batch draw reads the material it draws with from the front end.
    ZMaterial* saved = front->CurrentMaterial_p;
    for (ZQuadTreeBatch* batch : node->AllBatches_vp) {
      if (batch == nullptr || batch->Material_p == nullptr) continue;
      front->CurrentMaterial_p = batch->Material_p;
      node->DrawBatch(*batch, ShadowPass);
    }
    // Restored so that the front end's current material is the same after the walk as before it.
    front->CurrentMaterial_p = saved;
  }
  for (const std::vector<ZGraphObjectBase*>& layer : node->ObjectLayers)
    for (ZGraphObjectBase* object : layer) {
      ZGraphObject* mesh = OtherReceiver(object, Owner_p);
      if (mesh == nullptr || IsBoxOutside(WorldBoxOf(mesh))) continue;
      render->SetTransform(ZTransform_World, mesh->GetWorldMatrix().m);
      const int subs = static_cast<int>(mesh->GetSubMeshes().size());
      for (int i = 0; i < subs; ++i) {
        ZMaterial* material = mesh->GetDrawMaterial(i);
        // Tests RecieveShadows, in line with how OtherReceiver picks the meshes; CastShadows
        // governs only the owner's submeshes in RenderTexture.
        if (material != nullptr && material->RecieveShadows) mesh->RenderSubMesh(i, 0);
      }
    }
  for (ZQuadTreeNode* child : node->Children_p) RenderOccluders(child);
}
