/*
 * Keeps a bare list of triangles and answers from it for drawing, face queries and bounds.
 * GatherFromTerrain fills Vertices_v from the terrain, Render sends it to the material in runs,
 * and GetFace and GetWorldFace read three consecutive vertices per face. Each bounds method
 * recomputes its volume from the same list, the sphere by way of the box, and then clears its own
 * out-of-date mark.
 */
#include "scene/effects/ZTrianglePatch.h"

#include "core/ZCont3D.h"
#include "core/ZGraphObjClassId.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "scene/terrain/ZQuadTree.h"

#include <algorithm>
#include <utility>

namespace {

ZVector3 PositionOf(const ZVertex& v) { return ZVector3(v.PosX, v.PosY, v.PosZ); }

// Any output may be null and is then skipped. Corner order decides the normal's side: a = (1, 0,
// 0), b = (0, 0, 0), c = (0, 1, 0) gives (0, 0, 1), and swapping a and c turns it round.
void Corners(ZVector3* out, const ZVector3& a, const ZVector3& b, const ZVector3& c, ZVector3* a_p, ZVector3* b_p,
             ZVector3* c_p) {
  if (a_p != nullptr) *a_p = a;
  if (b_p != nullptr) *b_p = b;
  if (c_p != nullptr) *c_p = c;
  if (out != nullptr) *out = (a - b).Cross(c - b).GetNormalized();
}

} // namespace

ZTrianglePatch::ZTrianglePatch() : ZGraphObjectBase(nullptr), Material_p(nullptr) {}

ZTrianglePatch* ZTrianglePatch::GatherFromTerrain(ZQuadTree& terrain, float x, float z, float r) {
  std::vector<ZVertex> triangles;
  // The patch is made after the gathering succeeds, so a miss has nothing to free.
  if (!terrain.GatherMeshInCircle(x, z, r, triangles)) return nullptr;
  ZTrianglePatch* patch = new ZTrianglePatch();
  patch->Vertices_v = std::move(triangles);
  return patch;
}

ZTrianglePatch::~ZTrianglePatch() {
  if (Material_p != nullptr) Material_p->Release();
  Material_p = nullptr;
}

// Both holders see one vertex list and one material, so a change made through either shows in
// both.
ZResource* ZTrianglePatch::Clone() {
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

void ZTrianglePatch::Render(int, int pass) {
  ZRenderBackEnd* render = RenderBackEnd_p;
  ZRenderFrontEnd* front = RenderFrontEnd_p;
  // A patch without a material can still be queued; it is turned away here.
  if (Material_p == nullptr || render == nullptr || front == nullptr || pass < 0) return;
  render->SetTransform(ZTransform_World, GetWorldMatrix().m);
  render->SetIndexBuffer(front->GetLinearIndexBuffer());
  // The shared index buffer counts to 30,000 and the ring holds fewer vertices:
  // a large patch goes in runs, each a whole number of triangles.
  static_assert(MaxRunVertices % 3 == 0 && MaxRunVertices <= static_cast<int>(ZRenderFrontEnd::RingVertexCount),
                "a run fills at most the ring with whole triangles");
  // Counting by faces drops one or two leftover vertices: 8 vertices give 2 faces and a total of
  // 6.
  const int total = GetNumberOfFaces() * 3;
  // A total of 36,000 goes out as 15,000, 15,000 and 6,000. The vertex pointer moves on with each
  // run, so the indices can start from zero again.
  for (int first = 0; first < total; first += MaxRunVertices) {
    const int count = std::min(MaxRunVertices, total - first);
    Material_p->RenderPass(pass, this, ZPrim_TriangleList, &Vertices_v[static_cast<std::size_t>(first)], nullptr,
                           count, 0, count / 3);
  }
}

int ZTrianglePatch::GetNumberOfFaces() { return static_cast<int>(Vertices_v.size() / 3); }

bool ZTrianglePatch::GetFace(int index, ZVector3* corner0, ZVector3* corner1, ZVector3* corner2, ZVector3* normal) {
  // Tested while still signed, as a negative index would become a huge one in the cast below.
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
  // The normal is taken after the corners are transformed, so it stays perpendicular to the face
  // under uneven scaling too.
  Corners(normal, ZMatrix4::TransformPoint(PositionOf(Vertices_v[first]), world),
          ZMatrix4::TransformPoint(PositionOf(Vertices_v[first + 1]), world),
          ZMatrix4::TransformPoint(PositionOf(Vertices_v[first + 2]), world), corner0, corner1, corner2);
  return true;
}

namespace {

// The volume fitted to the positions of the vertices; the zero volume for none.
template <class Volume>
void FitToVertices(Volume& volume, const std::vector<ZVertex>& vertices, void (*fit)(Volume&, int, const ZVector3*)) {
  if (vertices.empty()) {
    volume = Volume{};
    return;
  }
  // The fitting functions take an array of bare positions, so these are first copied out of the
  // wider vertices.
  std::vector<ZVector3> points;
  points.reserve(vertices.size());
  for (const ZVertex& v : vertices) points.push_back(PositionOf(v));
  fit(volume, static_cast<int>(points.size()), points.data());
}

} // namespace

void ZTrianglePatch::UpdateAxisAlignedBox() {
  AxisAlignedBox = ZCont3D::AxisAlignedBoxOfVertices(static_cast<int>(Vertices_v.size()), Vertices_v.data());
  OutOfDate_b[Bound_AxisAlignedBox] = 0;
}

void ZTrianglePatch::UpdateOrientedBox() {
  FitToVertices(OrientedBox, Vertices_v, &ZCont3D::MinimumBox);
  OutOfDate_b[Bound_OrientedBox] = 0;
}

void ZTrianglePatch::UpdateSphere() {
  const ZAxisAlignedBox& box = GetAxisAlignedBox();
  Sphere.Center = box.GetCenter();
  // Half the diagonal reaches the box's corners, so the sphere holds all the vertices though it
  // may not be the smallest: a box of 2 x 3 x 6 has diagonal 7 and radius 3.5.
  Sphere.Radius = box.GetSize().Length() * 0.5f;
  OutOfDate_b[Bound_Sphere] = 0;
  OnBoundsChanged();
}

void ZTrianglePatch::UpdateCylinder() {
  FitToVertices(Cylinder, Vertices_v, &ZCont3D::Cylinder);
  OutOfDate_b[Bound_Cylinder] = 0;
}
