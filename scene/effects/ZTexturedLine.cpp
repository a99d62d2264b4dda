/*
 * Builds and draws a textured ribbon in one of two modes, told apart by whether SkeletonObject_p
 * is set. For a straight line CreateStraight lays out Points_v and Vertices_v, Update gives the
 * inner points new places and widths, and RenderStraight turns them into one strip. For a bolt
 * Create keeps just the settings and the object with its serial, and RenderBolt walks the bones
 * and builds its quads anew at each draw. Both modes compute vertices in view space on the CPU, so
 * Render leaves just the projection to the back end.
 */
#include "scene/effects/ZTexturedLine.h"

#include "core/ZAssert.h"
#include "core/ZGraphObjClassId.h"
#include "platform/WhRandom.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZSceneView.h"
#include "scene/base/ZScriptFactory.h"
#include "scene/mesh/ZBone.h"

#include <cstring>

namespace {

// Brings a random number from 0..32767 to 0..1, so a roll of 32767 reaches the full WidthMax.
constexpr float RandomScale = 1.0f / 32767.0f;

ZVertex StripVertex(const ZVector3& p, float u, float v) { return ZVertex{p.x, p.y, p.z, 0xFFFFFFFFu, u, v, 0.0f, 0.0f}; }

ZVector3 PositionOf(const ZVertex& v) { return ZVector3(v.PosX, v.PosY, v.PosZ); }

// The scene whose camera draws the line: its own, else the game's current one.
const ZCamera* CameraOf(ZGraphObjectBase* object) {
  const ZSceneView* scene = object->GetScene();
  // The cast gives null when there is no current scene or it is not a ZSceneView; callers then
  // draw with identity matrices.
  if (scene == nullptr) scene = dynamic_cast<const ZSceneView*>(ZRenderBackEnd::CurrentScene_p);
  return scene != nullptr ? scene->GetCamera() : nullptr;
}

// Saves the view transform and restores it when the drawing is done.
class ViewKept {
public:
  // The matrix is copied out, because Render overwrites the view transform while this object
  // lives. World and projection are not restored.
  explicit ViewKept(ZRenderBackEnd* render) : Render_p(render) {
    std::memcpy(View, render->GetTransform(ZTransform_View), sizeof View);
  }
  ~ViewKept() { Render_p->SetTransform(ZTransform_View, View); }
  // A copy would put the view back a second time, at the end of its own life.
  ViewKept(const ViewKept&) = delete;
  ViewKept& operator=(const ViewKept&) = delete;

private:
  ZRenderBackEnd* Render_p;
  float View[16];
};

} // namespace

ZTexturedLine::ZTexturedLine()
    : ZGraphObjectBase(nullptr), StartWidth(0.0f), EndWidth(0.0f), WidthMin(0.0f), WidthMax(0.0f), Amplitude(0.0f),
      PointCount(0.0f), Material_p(nullptr), SkeletonObject_p(nullptr), SkeletonSerial_ui(0) {}

ZTexturedLine::~ZTexturedLine() { SetMaterial(nullptr); }

ZPythonObject ZTexturedLine::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(ZScriptFactory<ZTexturedLine>::New(this));
}

void ZTexturedLine::SetMaterial(ZMaterial* material) {
  // A refused material leaves the present one in place.
  if (!ZMaterial::CanAttach(material)) return;
  // The new reference comes before the old one goes, so setting the same material again cannot
  // drop its last reference.
  if (material != nullptr) material->AddRef();
  // Out of the slot before its release, whose DestMaterial may set the material again.
  ZMaterial* old = Material_p;
  Material_p = material;
  if (old != nullptr) old->Release();
}

// The reference that comes with the loaded material becomes the line's own, hence no AddRef here.
// A null name leaves the slot as it is.
void ZTexturedLine::TakeMaterial(const char* name) {
  if (name == nullptr) return;
  ZMaterial* loaded = ZMaterial::LoadShared(ZString(name));
  // The load's InitMaterial may have set a material meanwhile: it gives way to the loaded one.
  ZMaterial* meanwhile = Material_p;
  Material_p = loaded;
  if (meanwhile != nullptr) meanwhile->Release();
}

ZGraphObjectBase* ZTexturedLine::GetSkeletonObject() const {
  // The stored pointer may dangle, so it is compared with what the serial finds and not followed
  // until they match. An address reused by another resource fails the test, as that one has a
  // different serial.
  if (SkeletonObject_p == nullptr || ZResource::FindBySerial(SkeletonSerial_ui) != SkeletonObject_p) return nullptr;
  return SkeletonObject_p;
}

bool ZTexturedLine::CreateStraight(const ZVector3& start, const ZVector3& end, float startWidth, float endWidth,
                                   int segments, float widthMin, float widthMax, float amplitude, const char* material) {
  // Tested before anything is touched, so a refused call leaves the old line whole.
  if (segments < 0 || segments > MaxSegments) return false;
  SetMaterial(nullptr);
  Vertices_v.clear();
  // Forgetting the object switches Update and Render to straight mode; otherwise the Update call
  // below would return at once.
  SkeletonObject_p = nullptr;
  SkeletonSerial_ui = 0;
  Start = start;
  End = end;
  StartWidth = startWidth;
  EndWidth = endWidth;
  WidthMin = widthMin;
  WidthMax = widthMax;
  Amplitude = amplitude;
  PointCount = static_cast<float>(segments + 1);
  // RandomOffset needs this direction, so it must be set before the Update at the end.
  Direction = (end - start).GetNormalized();
  TakeMaterial(material);
  const std::size_t n = static_cast<std::size_t>(segments);
  Points_v.assign(n + 1, ZLinePoint{});
  // Anchors divide the line evenly: with 4 segments, point 1 lies a quarter of the way along. With
  // 0 segments the loop is skipped, so nothing divides by zero, and the single point ends up with
  // the end's place and width.
  for (std::size_t k = 1; k < n; ++k)
    Points_v[k].Anchor = start + (end - start) * (static_cast<float>(k) / static_cast<float>(n));
  Points_v[0].Anchor = Points_v[0].Position = start;
  Points_v[0].Width = startWidth;
  Points_v[n].Anchor = Points_v[n].Position = end;
  Points_v[n].Width = endWidth;
  Vertices_v.resize(2 * n + 2);
  for (std::size_t k = 0; k <= n; ++k) {
    // Positions stay zero until RenderStraight fills them; the texture coordinates are final.
    // Three segments give 8 vertices with u running 0, 1, 2, 3, a texture repeat for each segment.
    Vertices_v[2 * k] = StripVertex(ZVector3(), static_cast<float>(k), 0.0f);
    Vertices_v[2 * k + 1] = StripVertex(ZVector3(), static_cast<float>(k), 1.0f);
  }
  // Gives the inner points their first place and width, which until now are still at their
  // defaults.
  Update();
  return true;
}

void ZTexturedLine::Create(ZGraphObjectBase* skeletonObject, float widthMin, float widthMax, float amplitude,
                           const char* material) {
  SetMaterial(nullptr);
  Vertices_v.clear();
  if (skeletonObject == nullptr) {
    AssertFailed("skelObj", __FILE__, __LINE__, "ZTexturedLine::Create");
    return;
  }
  WidthMin = widthMin;
  WidthMax = widthMax;
  Amplitude = amplitude;
  SkeletonObject_p = skeletonObject;
  SkeletonSerial_ui = skeletonObject->GetSerial();
  TakeMaterial(material);
}

// The cross product with Direction makes the offset perpendicular to the line. r1 serves twice, in
// the random vector and as the signed size, so the offset stays within about half of Amplitude:
// with Amplitude 2 and r1 = 32767 the factor is about 1, and with r1 = 16383 there is no offset.
ZVector3 ZTexturedLine::RandomOffset(int r1, int r2, int r3) const {
  ZVector3 u(static_cast<float>(r1 - 16383), static_cast<float>(r2 - 16383), static_cast<float>(r3 - 16383));
  u = u * RandomScale;
  u.NormalizeFast();
  return u.Cross(Direction) * (Amplitude * static_cast<float>(r1 - 16383) * RandomScale);
}

void ZTexturedLine::Update() {
  if (SkeletonObject_p != nullptr) return;
  // Both end points keep their place and width. Writing k + 1 < size avoids the unsigned wrap that
  // size - 1 would have on an empty list.
  for (std::size_t k = 1; k + 1 < Points_v.size(); ++k) {
    // Separate declarators fix the order in which the rolls are drawn; as function arguments their
    // order would be unspecified.
    const int r0 = ZRand(), r1 = ZRand(), r2 = ZRand(), r3 = ZRand();
    ZLinePoint& point = Points_v[k];
    point.Width = WidthMin + (WidthMax - WidthMin) * static_cast<float>(r0) * RandomScale;
    // Measured from the anchor and not from the last position, so the offsets don't add up over
    // time.
    point.Position = point.Anchor + RandomOffset(r1, r2, r3);
  }
}

void ZTexturedLine::AddToRenderQueue() {
  ZRenderFrontEnd* front = RenderFrontEnd_p;
  if (front == nullptr || !IsVisible() || !IsVisibleInFogOfWar()) return;
  front->Submit(GetPriority(), this, Material_p, 0);
}

void ZTexturedLine::Render(int, int pass) {
  ZRenderBackEnd* render = RenderBackEnd_p;
  ZRenderFrontEnd* front = RenderFrontEnd_p;
  if (render == nullptr || front == nullptr || Material_p == nullptr) return;
  // Its destructor restores the view on leaving Render, after the draws below.
  ViewKept kept(render);
  const ZCamera* camera = CameraOf(this);
  render->SetTransform(ZTransform_Projection, camera != nullptr ? camera->ProjectionMatrix.m : ZMatrix4::Identity.m);
  render->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  // The vertices arrive in view space already; a real view matrix here would apply the camera
  // twice.
  render->SetTransform(ZTransform_View, ZMatrix4::Identity.m);
  render->SetIndexBuffer(front->GetLinearIndexBuffer());
  if (SkeletonObject_p != nullptr)
    RenderBolt(pass);
  else
    RenderStraight(pass);
}

void ZTexturedLine::RenderStraight(int pass) {
  const std::size_t count = Points_v.size();
  // A line of no segments has one point: nothing to see.
  if (count < 2 || Vertices_v.size() != 2 * count) return;
  const ZCamera* camera = CameraOf(this);
  const ZMatrix4 wv = GetWorldMatrix() * (camera != nullptr ? camera->ViewMatrix : ZMatrix4::Identity);
  for (ZLinePoint& point : Points_v) point.ViewPosition = ZMatrix4::TransformPoint(point.Position, wv);
  ZVector3 d;
  for (std::size_t k = 0; k < count; ++k) {
    // Each point takes the direction of the segment that follows it. The last has none, so d,
    // declared outside the loop, still holds the final segment's direction.
    if (k + 1 < count) d = (Points_v[k + 1].ViewPosition - Points_v[k].ViewPosition).GetNormalized();
    // A quarter turn in the view plane: d = (1, 0, 0) gives side (0, -1, 0) times the half-width.
    // Since d has unit length before its z is dropped, a segment running into the depth gets
    // thinner: d = (0.6, 0, 0.8) leaves 0.6 of the width.
    const ZVector3 side = ZVector3(d.y, -d.x, 0.0f) * Points_v[k].Width;
    const ZVector3& p = Points_v[k].ViewPosition;
    ZVertex& a = Vertices_v[2 * k];
    ZVertex& b = Vertices_v[2 * k + 1];
    a.PosX = p.x + side.x;
    a.PosY = p.y + side.y;
    a.PosZ = p.z + side.z;
    b.PosX = p.x - side.x;
    b.PosY = p.y - side.y;
    b.PosZ = p.z - side.z;
  }
  // A strip has two triangles fewer than vertices: 4 points make 8 vertices and 6 triangles.
  Material_p->RenderPass(pass, this, ZPrim_TriangleStrip, Vertices_v.data(), nullptr, static_cast<int>(Vertices_v.size()), 0,
                         static_cast<int>(Vertices_v.size()) - 2);
}

void ZTexturedLine::RenderBolt(int pass) {
  ZGraphObjectBase* object = GetSkeletonObject();
  ZGraphObjectBase* skeleton = object != nullptr ? object->GetSkeleton() : nullptr;
  // A bolt of an object without a skeleton has no bones to follow.
  if (skeleton == nullptr || skeleton->GetClassId() != ZGraphObjClassId_Bone) return;
  ZBone* root = static_cast<ZBone*>(skeleton);
  const ZCamera* camera = CameraOf(this);
  const ZMatrix4 view = camera != nullptr ? camera->ViewMatrix : ZMatrix4::Identity;
  const ZMatrix4 parentWorld = GetParent() != nullptr ? GetParent()->GetWorldMatrix() : ZMatrix4::Identity;
  // The first point: the root's model-space place with an offset; of its four numbers the first is not used.
  ZRand();
  const int r1 = ZRand(), r2 = ZRand(), r3 = ZRand();
  // No quad starts at this point. It just decides which way the edge pair at each of the root's
  // children is turned.
  const ZVector3 start = root->ComputeWorldMatrix().GetTranslation() + RandomOffset(r1, r2, r3);
  BuildBoltPoints(pass, root, start, nullptr, 0, parentWorld, view);
}

// Recurses depth first, handing each child's place and edge pair down to that child's own
// children, so branches leaving one bone share its edge. For a chain root, A, B, C it draws two
// quads, A to B with u from 1 to 2 and B to C with u from 2 to 3.
void ZTexturedLine::BuildBoltPoints(int pass, ZBone* bone, const ZVector3& previous, const ZVertex* pair, int depth,
                                    const ZMatrix4& parentWorld, const ZMatrix4& view) {
  for (ZBone* child : bone->GetChildBones()) {
    const int r0 = ZRand(), r1 = ZRand(), r2 = ZRand(), r3 = ZRand();
    const float w = WidthMin + (WidthMax - WidthMin) * static_cast<float>(r0) * RandomScale;
    const ZVector3 q = ZMatrix4::TransformPoint(child->ComputeWorldMatrix().GetTranslation(), parentWorld) +
                       RandomOffset(r1, r2, r3);
    const ZVector3 pv = ZMatrix4::TransformPoint(previous, view);
    const ZVector3 qv = ZMatrix4::TransformPoint(q, view);
    const ZVector3 d = qv - pv;
    // Normalized after z is dropped, unlike in RenderStraight, so a bolt keeps its full half-width
    // at any slant.
    const ZVector3 side = ZVector3(d.y, -d.x, 0.0f).GetNormalized() * w;
    ZVertex strip[4];
    strip[2] = StripVertex(qv + side, static_cast<float>(depth + 1), 0.0f);
    strip[3] = StripVertex(qv - side, static_cast<float>(depth + 1), 1.0f);
    if (depth > 0 && pair != nullptr) {
      strip[0] = StripVertex(PositionOf(pair[0]), static_cast<float>(depth), 0.0f);
      strip[1] = StripVertex(PositionOf(pair[1]), static_cast<float>(depth), 1.0f);
      Material_p->RenderPass(pass, this, ZPrim_TriangleStrip, strip, nullptr, 4, 0, 2);
    }
    // strip + 2 points into this call's array, which outlives the recursion that reads it.
    BuildBoltPoints(pass, child, q, strip + 2, depth + 1, parentWorld, view);
  }
}
