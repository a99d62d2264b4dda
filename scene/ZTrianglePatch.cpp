/*
 * Presents an unindexed triangle list, three consecutive vertices to a face, as a scene object
 * that can be queued for drawing and asked for its faces. GetFace and GetWorldFace pick the same
 * vertices and both finish in Corners, the first in the patch's own space, the second after the
 * world matrix. Update and Render do nothing.
 */
#include "scene/ZTrianglePatch.h"

#include "core/ZGraphObjClassId.h"
#include "render/ZMaterial.h"
#include "render/ZRenderFrontEnd.h"

namespace {

ZVector3 PositionOf(const ZVertex& v) { return ZVector3(v.PosX, v.PosY, v.PosZ); }

void Corners(ZVector3* out, const ZVector3& a, const ZVector3& b, const ZVector3& c, ZVector3* a_p, ZVector3* b_p,
             ZVector3* c_p) {
  if (a_p != nullptr) *a_p = a;
  if (b_p != nullptr) *b_p = b;
  if (c_p != nullptr) *c_p = c;
  // The normal points to the side from which a, b, c run clockwise in right-handed axes: (1,0,0),
  // (0,0,0), (0,1,0) give (0,0,1).
  if (out != nullptr) *out = (a - b).Cross(c - b).GetNormalized();
}

} // namespace

ZTrianglePatch::ZTrianglePatch() : ZGraphObjectBase(nullptr), Material_p(nullptr) {}

ZTrianglePatch::~ZTrianglePatch() {
  if (Material_p != nullptr) Material_p->Release();
  Material_p = nullptr;
}

ZResource* ZTrianglePatch::Clone() {
  // The clone is this same object with one more reference, so a change made through either pointer
  // shows in both.
  AddRef();
  return this;
}

int ZTrianglePatch::GetClassId() const { return ZGraphObjClassId_Base; }

int ZTrianglePatch::GetNumberOfSubs() { return 1; }

void ZTrianglePatch::AddToRenderQueue() {
  if (!IsVisible() || RenderFrontEnd_p == nullptr) return;
  RenderFrontEnd_p->Submit(GetPriority(), this, Material_p, 0);
}

void ZTrianglePatch::Update() {}

void ZTrianglePatch::Render(int, int) {
  // Nothing gives a patch a material yet, so the queue only ever asks for the
  // material-less pass, which draws nothing.
}

// Leftover vertices are ignored, 7 giving 2 faces, which keeps first + 2 inside the array for an
// accepted index.
int ZTrianglePatch::GetNumberOfFaces() { return static_cast<int>(Vertices_v.size() / 3); }

bool ZTrianglePatch::GetFace(int index, ZVector3* corner0, ZVector3* corner1, ZVector3* corner2, ZVector3* normal) {
  if (index < 0 || index >= GetNumberOfFaces()) return false;
  const std::size_t first = static_cast<std::size_t>(index) * 3;
  Corners(normal, PositionOf(Vertices_v[first]), PositionOf(Vertices_v[first + 1]), PositionOf(Vertices_v[first + 2]),
          corner0, corner1, corner2);
  return true;
}

bool ZTrianglePatch::GetWorldFace(int index, ZVector3* corner0, ZVector3* corner1, ZVector3* corner2,
                                  ZVector3* normal) {
  if (index < 0 || index >= GetNumberOfFaces()) return false;
  const std::size_t first = static_cast<std::size_t>(index) * 3;
  const ZMatrix4& world = GetWorldMatrix();
  // Taking the normal from the transformed corners keeps it perpendicular to the face even under a
  // non-uniform scale.
  Corners(normal, ZMatrix4::TransformPoint(PositionOf(Vertices_v[first]), world),
          ZMatrix4::TransformPoint(PositionOf(Vertices_v[first + 1]), world),
          ZMatrix4::TransformPoint(PositionOf(Vertices_v[first + 2]), world), corner0, corner1, corner2);
  return true;
}
