// The projected shadow of one mesh: a small square render-target texture into
// which the mesh is drawn as the sun sees it, softened, and then laid over the
// terrain nodes and meshes under it.
//
// The mesh's shadow-caster update makes it, gives it the scene and calls its
// Update every frame; the mesh's transform changes mark it dirty. The shadow
// volume is the square prism along the light through the point P of the eye
// plane straight above the owner's bounding-sphere centre, half-width r (the
// sphere's radius): with U = LightUp and R = U x LightDir its four side planes
// face inwards, and a point q lies inside when |U.(q - P)| <= r and
// |R.(q - P)| <= r. Receivers whose boxes lie wholly behind a side plane are
// left out; everything else in the camera frustum receives.
//
// Receivers hold a reference on the shadow map for the frame, so a caster that
// goes away during the frame leaves no dangling entry behind.
//
// Textures are drawn in batches: inside a ZShadowMap::ZBatch (the scene's
// caster walk opens one) a dirty map only queues itself, and the
// batch's end draws every queued map at once. The maps of one size share one
// atlas texture as tiles, drawn into straight as a framebuffer object, read back
// once and blurred on the processor (or, on a GL without them, drawn on the
// window's back buffer and blurred there with a scratch atlas, where each copy
// out of it serves all of them); outside a batch a map is drawn at once, as a
// batch of one. The scene's caster walk reads its batches back later: the
// rasteriser draws the light renders while the scene updates, and they come
// back when the scene starts drawing, or earlier when a receiver asks
// (Resolve), with a fence waited for and the atlas only read, so that nothing
// drawn into the window meanwhile is held up.
//
// A dirty map is drawn only when its texels could differ from the last ones: a
// directional light sees the same picture of a mesh wherever it stands, so the
// texture is keyed on what the picture is made of (the mesh's shape, materials,
// the images of their shadow textures and orientation, its bounding sphere, the
// light, the size, the shadow colour, the blur) and a map whose owner only moved keeps its texture. The occluders
// drawn into the depth buffer depend on the place: the key holds only while
// they all lie below the owner (a light from above cannot then put them in
// front of it) and the owner lies well inside the depth range. Skinned meshes
// and materials with vertex deformers are drawn again at every change; a
// skinned mesh's new pose alone may wait a frame or two for the redraw budget
// (its light view, and so its shadow's place, follows the owner every frame).
#pragma once

#include "core/ZPlane3.h"
#include "core/ZVector3.h"
#include "render/ZShadowMapState.h"
#include "scene/mesh/ZGraphObjectBase.h"

#include <cstdint>
#include <limits>

class ZGraphObject;
class ZQuadTreeNode;
class ZScene;
class ZTexture;

class ZShadowMap : public ZGraphObjectBase, public ZShadowMapState {
public:
  static constexpr float SmallSize = 64.0f;
  static constexpr float LargeSize = 128.0f;
  static constexpr float LargeRadius = 5.0f; // owners wider than this get the large texture
  static constexpr float EyeDistance = 100.0f;
  static constexpr int BlurRounds = 5;
  static constexpr int OrderKey = 15;
  // Skinned casters that only change their pose (not their turn, size or light)
  // share a budget: a batch draws at most RedrawBudget of them, the nearest to
  // the camera first, and none stays more than MaxPoseAge frames behind its pose.
  static constexpr int RedrawBudget = 16;
  static constexpr int MaxPoseAge = 2;
  static inline int ShadowCount = 0; // receivers found since the console last printed "number of shadows"

  ZShadowMap(int unused, ZGraphObject* owner); // dirty, blurred, no texture yet; the light from the owner's (or the current) scene's sun
  ~ZShadowMap() override;                      // the material and the texture released, then the base

  // Graph-object operations.
  int GetNumberOfSubs() override;       // 1
  void AddToRenderQueue() override;     // key 15 with the shadow material, cookie 0 (nothing without material)
  void Update() override;               // texture on first use, re-rendered when dirty, then the receivers
  void Render(int cookie, int pass) override; // the debug prism
  void OnTransformChange() override;    // the owner moved: dirty

  void Redraw(); // forgets what the texture was drawn from: the next update draws it again
  // The texture's texels now (TextureSize square, rows width texels apart, R, G,
  // B, A bytes, rows from the bottom): whether its border is white, and the
  // rectangle of the texels that are not.
  void NoteTexels(const unsigned char* rgba, int width);
  ZVector3 SetupLightView(); // light view, scale and offset for the owner's sphere now; returns its centre in light view

  // Receivers and occluders.
  void ComputePlanes();                 // Planes, P and r from the current light view and offset
  void FindReceivers();                 // planes, then the landscape's nodes and meshes under the prism
  void RenderOccludersFromRoot();       // planes, then the landscape's depth into the texture
  void CollectReceivers(ZQuadTreeNode* node);
  void RenderOccluders(ZQuadTreeNode* node);
  bool IsBoxOutside(const ZBox3& box) const; // wholly behind one of the side planes

  // Opens a batch for its lifetime: the dirty maps updated meanwhile are drawn
  // when the outermost batch ends. Nothing run inside may destroy an owner.
  // An outermost batch opened for the frame's casters leaves the read-back of
  // its light renders to the first receiver of one of its maps (Resolve), so
  // that the rasteriser draws them while the scene updates.
  class ZBatch {
  public:
    explicit ZBatch(bool readBackLater = false);
    ~ZBatch();
    ZBatch(const ZBatch&) = delete;
    ZBatch& operator=(const ZBatch&) = delete;
  };

  static ZGraphObjectBase* MakeForOwner(ZScene* scene, ZGraphObject* owner); // the mesh's caster maker: one reference, linked to the scene
  static void MakePerpendicularVectors(const ZVector3& d, ZVector3& a, ZVector3& b); // a, b unit and perpendicular to unit d and each other

  // ZShadowMapState's hooks.
  void Resolve() const override;        // the batches whose read-back waits, finished (every one: they share atlases)
  void AddReceiverRef() override { AddRef(); }
  void ReleaseReceiverRef() override { Release(); }

  ZGraphObject* GetOwner() const { return Owner_p; }
  ZTexture* GetTexture() const { return Texture_p; }
  ZMaterial* GetMaterial() const { return ShadowMaterial_p; }
  bool IsDirty() const { return Dirty_b; }
  const ZPlane3* GetPlanes() const { return Planes; }

  // Members, in order (the material, light view, scale, offset and size live in ZShadowMapState).
  ZGraphObject* Owner_p; // not held: the owner holds the shadow map
  bool Dirty_b;
  ZVector3 LightEye;
  ZVector3 LightTarget;
  ZVector3 LightUp;
  ZVector3 LightDir;
  ZVector3 Offset; // (-x, -y, 0) of the owner's sphere centre in light-view space
  ZTexture* Texture_p;
  bool Blur_b;
  bool Failed_b; // the render target could not be made: no material, drawing or receivers
  ZPlane3 Planes[4];

private:
  void DrawSilhouette(int x, int y, bool clear); // the light render into the target's square at (x, y), lower left; cleared first when asked
  static void DrawQueued();          // every queued map, batch by batch, then the queue's references let go
  static void DrawBatch(ZShadowMap* const* maps, int count, int size);
  static void ReleaseAtlases();      // the last map went away

public:
  static void FinishReadBacks(); // every batch whose read-back waits: read back, softened, into the maps' textures
  static void DropReadBacks();   // the same batches let go unread: their maps are drawn again at their next update

private:
  static void SettleReadBacks(bool read); // every waiting batch read back (or, not read or unreadable, its maps drawn again), its references let go
  bool ReadBackWaits_b = false; // its texels wait in an atlas for the batch's read-back
  bool Queued_b = false;     // waiting in the open batch (which holds a reference)
  bool PoseOnly_b = false;   // queued for a new pose only: may wait for the budget
  int PoseAge = 0;           // frames its texture has shown an older pose
  bool Drawn_b = false;      // the batch drew the texture (set by DrawBatch, read by DrawQueued)

  // What the texels are made of: the owner's turn and size (its world matrix
  // without its translation), the light, the size, the shadow colour and the
  // blur; then, for a rigid owner, its sphere and shape.
  struct ZPoseFrame {
    float Basis[16] = {};
    float Light[3] = {};      // the light's direction
    float Size = 0.0f;
    std::uint32_t Colour = 0; // the shadow pass's colour
    std::uint32_t Blur = 0;
    bool operator==(const ZPoseFrame& other) const;
  };
  struct ZTexelKey {
    ZPoseFrame Frame;
    float Sphere[4] = {};    // the owner's bounding sphere in its own space
    std::uint64_t Shape = 0;  // hash of the casting sub-meshes' vertices, indices and shadow materials
    bool operator==(const ZTexelKey& other) const;
  };
  bool MakeTexelKey(ZTexelKey& key); // false when the texels may depend on more than a key holds
  bool OnlyPoseChanged();            // a skinned owner drawn before, turned, sized and lit as then
  ZPoseFrame CurrentFrame() const;   // the owner's now
  ZPoseFrame DrawnFrame;             // at the texture's last draw, while DrawnFrameValid_b
  bool DrawnFrameValid_b = false;
  static void DeferPoses(std::vector<ZShadowMap*>& queue); // the pose-only maps past the budget leave the queue, still dirty
  float OccluderTop(ZQuadTreeNode* node, float top); // the highest occluder the prism keeps, from top up
  float OwnerFloor() const;  // occluders wholly lower than this hide none of the owner (-inf when any may)
  float OccluderFloor = -std::numeric_limits<float>::infinity(); // OwnerFloor of the light render under way
  ZTexelKey DrawnKey;        // what the texture was drawn from, while DrawnKeyValid_b
  ZTexelKey QueuedKey;       // what the queued draw is made of, while QueuedKeyValid_b
  bool DrawnKeyValid_b = false;
  bool QueuedKeyValid_b = false;
  static void CountReceiver(); // one more for the console's count
  ZVector3 PrismPoint;       // P of the last plane computation
  float PrismRadius = 0.0f;  // r of the last plane computation
};
