/*
 * Holds a terrain's node tree, its plain child list, the static vertex and index buffers and the
 * baked lighting. AddToRenderQueue walks the camera's frustum and queues what it visits; Update
 * walks the nodes and children and puts off moves between nodes until the outermost call is done.
 * BuildStaticBuffers creates the vertex buffer first and then loads the lighting, which fills it
 * with base and light colours added together. The same lighting file supplies the grid that
 * SampleLightGrid reads. Changes to the plain list are passed on to Grid, so that its entries keep
 * matching the list.
 */
#include "scene/terrain/ZQuadTree.h"

#include "core/ShowErrorBox.h"
#include "core/ZAssert.h"
#include "core/ZFrustum.h"
#include "platform/WhFileRead.h"
#include "platform/WhMessageBox.h"
#include "platform/WhPath.h"
#include "render/DynamicVB.h"
#include "render/ZDrawHelpers.h"
#include "render/ZMaterial.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderBuffer.h"
#include "render/ZRenderFrontEnd.h"
#include "render/ZRenderTypes.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZIntersection.h"
#include "scene/base/ZSceneEnvironment.h"
#include "scene/base/ZSceneView.h"
#include "scene/terrain/ZColorMap.h"
#include "scene/terrain/ZLightingFile.h"
#include "scene/terrain/ZQuadTreeNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Shared by all trees and zeroed by each culled AddToRenderQueue, so they tell of the tree queued
// last.
int ZQuadTree::VisibleObjects = 0;
int ZQuadTree::VisibleNodes = 0;
int ZQuadTree::RenderCalls = 0;

// Touching an edge still counts as inside: x = 5 with r = 2 fits a rectangle from 3 to 7.
bool CircleInsideRect(float x, float z, float r, float minX, float minZ, float maxX, float maxZ) {
  return minX <= x - r && x + r <= maxX && minZ <= z - r && z + r <= maxZ;
}

// The result is built in a separate matrix, so a caller may assign it back to the argument.
ZMatrix4 TransposeMatrix4(const ZMatrix4& m) {
  ZMatrix4 t;
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) t.m[row * 4 + column] = m.m[column * 4 + row];
  return t;
}

// Dimensions of zero and no cells keep HasLightGrid false, so samples come out white until a
// lighting file has loaded.
ZQuadTree::ZQuadTree(ZGraphObjectBase* parent)
    : ZGraphObjectBase(parent), Verts_p(nullptr), Inds_p(nullptr), ColorMapExtentX(0.0f), ColorMapExtentZ(0.0f),
      GridWords{0xFFFFFFFFu, 0xFFFFFFFFu}, MapBounds{0.0f, 0.0f, 0.0f, 0.0f}, LightGridDims{0, 0, 0},
      LightGridScale{0.0f, 0.0f, 0.0f}, Root_p(nullptr), ProbeDirection(0.0f, 1.0f, 0.0f), LightingStamp(0),
      RenderAll_b(false), StaticBufferFilled_b(false), Updating_b(false),
      UpdateScene_p(nullptr), UpdateSceneSerial_ui(0) {}

ZQuadTree::~ZQuadTree() {
  Grid.Clear(); // the objects may outlive the tree
  for (ZColorMap* map : ColorMaps_vp) delete map;
  ColorMaps_vp.clear();
  LightGridCells_p.reset();
  // Gives back the reference that RefileLater took for each object still waiting.
  for (ZGraphObjectBase* object : Refile_vp) object->Release();
  Refile_vp.clear();
  // Grid was cleared above because its entries hold pointers to these nodes.
  delete Root_p;
  Root_p = nullptr;
  // After the batches, as a map's materials always went: what no batch drew goes last.
  for (ZMaterial* material : Materials_vp)
    if (material != nullptr) material->Release();
  Materials_vp.clear();
  // The vertex buffer is reference counted and released, while the index buffer belongs to the
  // tree alone and is deleted.
  if (Verts_p != nullptr) Verts_p->Release();
  Verts_p = nullptr;
  delete Inds_p;
  Inds_p = nullptr;
}

// Shares instead of copying: the caller gets this same tree with one more reference, which it has
// to release.
ZResource* ZQuadTree::Clone() {
  AddRef();
  return this;
}

int ZQuadTree::GetClassId() const { return ZGraphObjClassId_Terrain; }

namespace {

void SetSceneBelow(ZQuadTreeNode* node, ZSceneView* scene) {
  if (node == nullptr) return;
  node->SetScene(scene);
  // The length is read again at each step, so the loop stays inside the layer even if a SetScene
  // call changes it.
  for (std::vector<ZGraphObjectBase*>& layer : node->ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) layer[i]->SetScene(scene);
  for (ZQuadTreeNode* child : node->Children_p) SetSceneBelow(child, scene);
}

} // namespace

void ZQuadTree::SetScene(ZSceneView* scene) {
  // Holds the tree alive while the calls into its objects run, in case one of them drops the last
  // other reference.
  AddRef();
  SetSceneBelow(Root_p, scene);
  ZGraphObjectBase::SetScene(scene);
  Release();
}

void ZQuadTree::SetLocalMatrix(const ZMatrix4& m) {
  ZGraphObjectBase::SetLocalMatrix(m);
  // The root is kept apart from Children_vp, so it is told of the new matrix by its own call.
  if (Root_p != nullptr) Root_p->InvalidateWorldMatrix();
}

int ZQuadTree::GetNumberOfSubs() { return 0; }

void ZQuadTree::AddToRenderQueue() {
  // Without culling, the plain children are marked as in the frustum by hand, and neither
  // VisibleNodes_vp nor the counters are touched.
  if (RenderAll_b) {
    if (Root_p != nullptr) Root_p->AddToRenderQueue();
    for (std::size_t i = 0; i < Children_vp.size(); ++i) {
      Children_vp[i]->SetInFrustum(true);
      Children_vp[i]->AddToRenderQueue();
    }
    return;
  }
  // Swapping with an empty vector gives the memory back too, which clear() would not.
  std::vector<ZQuadTreeNode*>().swap(VisibleNodes_vp);
  // Old marks go before the walk, because VisitVisibleNode only ever sets them.
  if (Root_p != nullptr) Root_p->ClearInFrustum();
  VisibleObjects = 0;
  VisibleNodes = 0;
  RenderCalls = 0;
  const ZSceneView* scene = GetScene();
  const ZCamera* camera = scene != nullptr ? scene->GetCamera() : nullptr;
  // Without a camera no node is queued, but the plain children below still are.
  if (camera != nullptr)
    WalkFrustum(camera->Frustum, [](const ZQuadTreeVisit& visit, void* tree) {
      return static_cast<ZQuadTree*>(tree)->VisitVisibleNode(visit);
    }, this);
  for (std::size_t i = 0; i < Children_vp.size(); ++i) Children_vp[i]->AddToRenderQueue();
  // Render gets this cookie back and compares it to know that the light grid is to be drawn.
  if (scene != nullptr && scene->DrawsCells() && RenderFrontEnd_p != nullptr)
    RenderFrontEnd_p->Submit(50, this, WhiteMaterial_p, LightGridCookie);
}

// Called by the walk for objects and for nodes alike; a set Object_p tells which. It returns true
// in each case, so that nothing visited ends the walk early.
bool ZQuadTree::VisitVisibleNode(const ZQuadTreeVisit& visit) {
  if (visit.Object_p != nullptr) {
    ++VisibleObjects;
    visit.Object_p->SetInFrustum(true);
    visit.Object_p->AddToRenderQueue();
    return true;
  }
  ZQuadTreeNode* node = visit.Node_p;
  if (node == nullptr) return true;
  ++VisibleNodes;
  VisibleNodes_vp.push_back(node);
  node->SetInFrustum(true);
  node->SubmitBatches();
  return true;
}

void ZQuadTree::Update() {
  const bool nested = Updating_b; // a nested game frame inside a script call of an update
  Updating_b = true;
  // A script run by an object's update may delete the scene or load another map
  // over this tree (whoever called Update holds the tree): the walks end as soon
  // as the tree is no longer in the scene this update began in.
  ZSceneView* const outerScene = UpdateScene_p;
  const std::uint32_t outerSerial = UpdateSceneSerial_ui;
  // Saved above and put back below, so that a nested update leaves the outer one comparing against
  // its own scene.
  UpdateScene_p = GetScene();
  UpdateSceneSerial_ui = UpdateScene_p != nullptr ? UpdateScene_p->GetSerial() : 0;
  if (Root_p != nullptr) Root_p->Update();
  // Checked before each child, since the update of the one before may have taken the tree out of
  // its scene.
  for (std::size_t i = 0; i < Children_vp.size() && !UpdateCut(); ++i) Children_vp[i]->Update();
  UpdateScene_p = outerScene;
  UpdateSceneSerial_ui = outerSerial;
  // Only the outermost call moves objects: a nested one would change layers that the outer walk is
  // still going through.
  if (nested) return;
  Updating_b = false;
  // Objects that left their node while the layers were walked move now.
  while (!Refile_vp.empty()) {
    std::vector<ZGraphObjectBase*> moved;
    // Moved into a local list because OnChildMoved may queue more objects; the outer loop then
    // takes those in another round.
    moved.swap(Refile_vp);
    for (ZGraphObjectBase* object : moved) {
      ZQuadTreeNode* node = dynamic_cast<ZQuadTreeNode*>(object->GetParent());
      // The object may have changed parents since it was queued, so it is moved only if a node of
      // this tree still holds it.
      if (node != nullptr && node->Tree_p == this) node->OnChildMoved(object);
      // Pairs with the AddRef in RefileLater and may be the last reference, so the object is not
      // used afterwards.
      object->Release();
    }
  }
}

bool ZQuadTree::UpdateCut() const {
  // An update begun outside any scene has nothing to compare with and is never cut short.
  if (UpdateScene_p == nullptr) return false;
  // The serial is compared as well as the pointer, because a new scene may be allocated at the
  // address of a deleted one.
  return GetScene() != UpdateScene_p || ZSceneView::FindBySerial(UpdateSceneSerial_ui) != UpdateScene_p;
}

void ZQuadTree::RefileLater(ZGraphObjectBase* object) {
  // An object waits in the queue at most once, so it holds one reference however often it moves
  // during the update.
  if (object == nullptr || std::find(Refile_vp.begin(), Refile_vp.end(), object) != Refile_vp.end()) return;
  object->AddRef();
  Refile_vp.push_back(object);
}

void ZQuadTree::Render(int cookie, int) {
  if (cookie == LightGridCookie) RenderLightGrid();
}

void ZQuadTree::RenderLightGrid() {
  if (RenderBackEnd_p == nullptr || RenderFrontEnd_p == nullptr || RenderFrontEnd_p->DynamicVB_p == nullptr ||
      LightGridCells_p == nullptr)
    return;
  // Widened before multiplying, so that the product of the dimensions does not wrap at 32 bits.
  const std::uint64_t cells = static_cast<std::uint64_t>(LightGridDims[0]) * LightGridDims[1] * LightGridDims[2];
  if (cells == 0) return;
  // The cells' points are used as world positions, so the tree's own matrix is not applied.
  RenderBackEnd_p->SetTransform(ZTransform_World, ZMatrix4::Identity.m);
  const ZSceneView* scene = GetScene();
  if (const ZCamera* camera = scene != nullptr ? scene->GetCamera() : nullptr) {
    RenderBackEnd_p->SetTransform(ZTransform_View, camera->ViewMatrix.m);
    RenderBackEnd_p->SetTransform(ZTransform_Projection, camera->ProjectionMatrix.m);
  }
  RenderBackEnd_p->SetMaterialPass(WhiteMaterial_p, 0, ZMatrix4::Identity);
  DynamicVB<ZVertex>& ring = *RenderFrontEnd_p->DynamicVB_p;
  RenderBackEnd_p->SetVertexBuffer(0, ring.mpVB);
  RenderBackEnd_p->SetLineWidth(1.0f);
  const std::uint32_t nx = LightGridDims[0], ny = LightGridDims[1], nz = LightGridDims[2];
  for (std::uint32_t i = 0; i < nx; ++i)
    for (std::uint32_t j = 0; j < ny; ++j)
      for (std::uint32_t k = 0; k < nz; ++k) {
        // x runs fastest, then y, then z: with nx = 4 and ny = 3, cell (1, 2, 1) is 1 + 4 * (2 + 3
        // * 1) = 21. SampleLightGrid indexes in the same way.
        const ZLightGridCell& cell = LightGridCells_p[i + nx * (j + static_cast<std::size_t>(ny) * k)];
        // The 3 x 3 x 3 steps without the centre make 26 directions, each a line of two vertices:
        // 52.
        std::uint32_t first = 0, count = 52;
        ZVertex* v = ring.Lock(count, first);
        if (v == nullptr) return;
        int n = 0;
        for (int dx = -1; dx <= 1; ++dx)
          for (int dy = -1; dy <= 1; ++dy)
            for (int dz = -1; dz <= 1; ++dz) {
              if (dx == 0 && dy == 0 && dz == 0) continue;
              const ZVector3& p = cell.Point;
              // Each line starts black at the cell's point and ends in the colour stored for its
              // direction, one unit away along each axis that takes part.
              v[n++] = ZVertex{p.x, p.y, p.z, 0xff000000u, 0.0f, 0.0f, 0.0f, 0.0f};
              v[n++] = ZVertex{p.x + static_cast<float>(dx), p.y + static_cast<float>(dy), p.z + static_cast<float>(dz),
                               cell.Colors[ZLightGridCell::DirectionEntry(dx, dy, dz)], 0.0f, 0.0f, 0.0f, 0.0f};
            }
        ring.Unlock();
        // The count is in lines, not vertices.
        RenderBackEnd_p->DrawPrimitive(ZPrim_LineList, static_cast<int>(first), 26);
      }
}

void ZQuadTree::UpdateShadowCaster() {
  if (Root_p != nullptr) Root_p->UpdateShadowCaster();
}

void ZQuadTree::FlushShadows() {
  if (Root_p != nullptr) Root_p->FlushShadows();
  ZGraphObjectBase::FlushShadows();
}

// The tree as a whole is not culled; AddToRenderQueue sorts out its nodes one by one.
bool ZQuadTree::IsVisible() const { return true; }

void ZQuadTree::InsertObject(ZGraphObjectBase* object) {
  if (object == nullptr) return;
  for (const ZGraphObjectBase* existing : Children_vp)
    if (existing == object) AssertFailed("Children_vp[i] != obj", "ZQuadTree", __LINE__, "ZQuadTree::InsertObject");
  object->SetScene(GetScene());
  // The list owns this reference; RemoveObject gives it back.
  object->AddRef();
  object->SetParent(this);
  Children_vp.push_back(object);
  // Told right after the append, so that serials in the index run in the order of the list.
  Grid.Listed(object);
}

void ZQuadTree::AddChild(ZGraphObjectBase* child) {
  // A child of the tree already is taken out first (through RemoveChild) and appended again.
  ZGraphObjectBase::AddChild(child);
  // The index is told only once the child really stands last in the list with this tree as its
  // parent, so a call that the base did not carry out leaves no entry.
  if (child != nullptr && child->GetParent() == this && !Children_vp.empty() && Children_vp.back() == child)
    Grid.Listed(child);
}

void ZQuadTree::RemoveChild(ZGraphObjectBase* child) {
  // The entry goes first: the base lets the child go.
  if (child != nullptr && std::find(Children_vp.begin(), Children_vp.end(), child) != Children_vp.end()) Grid.Unlisted(child);
  ZGraphObjectBase::RemoveChild(child);
}

void ZQuadTree::RemoveObject(ZGraphObjectBase* object) {
  const auto it = std::find(Children_vp.begin(), Children_vp.end(), object);
  // An object that is not in the list raises the assertion and changes nothing.
  if (it == Children_vp.end()) {
    AssertFailed("it != Children_vp.end()", "ZQuadTree", __LINE__, "ZQuadTree::RemoveObject");
    return;
  }
  Children_vp.erase(it);
  Grid.Unlisted(object);
  // The object may outlive the tree: it must not keep the tree as its parent.
  if (object->GetParent() == this) object->SetParent(nullptr);
  // Comes last because it may delete the object, which Unlisted and the parent check above still
  // read.
  object->Release();
}

bool ZQuadTree::InsertGraphObject(ZGraphObjectBase* object, int layer) {
  // A refused object is left untouched and no root is made for it.
  if (object == nullptr || layer < 0 || layer >= LayerCount) return false;
  // A tree without a map gets its root with the first object, spanning bounds included, so that
  // objects can be filed without terrain.
  if (Root_p == nullptr) {
    Root_p = new ZQuadTreeNode(this, this);
    Root_p->SetSpanningBounds();
    Root_p->SetScene(GetScene());
  }
  Root_p->Insert(object, layer);
  object->SetScene(GetScene());
  // A priority already set is kept; otherwise it follows the layer, so layer 1 gives 11.
  if (object->GetPriority() == 0) object->SetPriority(10 + layer);
  return true;
}

// ---------------------------------------------------------------------------
// Walks

bool ZQuadTree::WalkFrustum(const ZFrustum& frustum, ZQuadTreeVisitor visitor, void* context) {
  return QueryPlanes(frustum.Planes, ZFrustum::PlaneCount, visitor, context);
}

bool ZQuadTree::QueryPlanes(const ZPlane3* planes, int count, ZQuadTreeVisitor visitor, void* context) {
  // Null planes are accepted with a count of 0. With no root or no visitor there is nothing to
  // walk, and the answer is true.
  if (Root_p == nullptr || visitor == nullptr || (planes == nullptr && count > 0)) return true;
  return WalkOrder.WalkPlanes(Root_p, planes, count, visitor, context);
}

bool ZQuadTree::QuerySphere(const ZSphere3& sphere, ZQuadTreeVisitor visitor, void* context) {
  if (Root_p == nullptr || visitor == nullptr) return true;
  return Root_p->WalkSphere(sphere, visitor, context);
}

void ZQuadTree::GetMapBounds(float& a, float& b, float& c, float& d) const {
  a = MapBounds[0];
  b = MapBounds[1];
  c = MapBounds[2];
  d = MapBounds[3];
}

void ZQuadTree::BuildStaticBuffers() {
  if (RenderBackEnd_p == nullptr) return;
  // Each buffer is made only when it is missing, so the call can be repeated.
  if (Verts_p == nullptr && !Vertices_v.empty()) {
    Verts_p = RenderBackEnd_p->CreateVertexBuffer(static_cast<std::uint32_t>(Vertices_v.size() * sizeof(ZVertex)), 0,
                                                  ZMem_Default);
    // Fills the new buffer even when no lighting file opens. It has to follow the creation, since
    // ApplyLightingFile asserts on vertices without a buffer.
    if (Verts_p != nullptr) LoadLighting();
  }
  if (Inds_p == nullptr && !Indices_v.empty()) {
    const int count = static_cast<int>(Indices_v.size());
    Inds_p = new StaticIB<unsigned short>(RenderBackEnd_p, count);
    int first = 0;
    if (unsigned short* out = Inds_p->Lock(count, first)) {
      std::memcpy(out, Indices_v.data(), Indices_v.size() * sizeof(std::uint16_t));
      Inds_p->Unlock();
    }
  }
}

// ---------------------------------------------------------------------------
// Lighting

bool ZQuadTree::LoadLighting() {
  // The path comes from the scene's name, so the scene must be set before the buffers are built.
  const ZSceneView* scene = GetScene();
  const ZString name = scene != nullptr ? scene->GetName() : ZString();
  return LoadLightingFile(std::string("data/maps/") + name.c_str() + ".lt");
}

bool ZQuadTree::LoadLightingFile(const std::string& path) {
  std::vector<unsigned char> bytes;
  const WhReadStatus status = WhReadFile(path, ZLightingFile::MaxFileBytes(Vertices_v.size()), bytes);
  // A map whose file does not open is unlit; one that is no lighting file of
  // this map (a folder, a pipe, a file past the largest) is a bad file.
  if (status == WhReadStatus::Failed) return ApplyLightingFile(nullptr);
  return ApplyLightingFile(&bytes);
}

bool ZQuadTree::LoadLightingData(const std::vector<unsigned char>& bytes) { return ApplyLightingFile(&bytes); }

// Null bytes mean that there is no file and the map is unlit. Every successful path ends in a
// refill of the vertex buffer.
bool ZQuadTree::ApplyLightingFile(const std::vector<unsigned char>* bytes) {
  // Without vertices there is no buffer to fill, and the grid still serves the
  // objects filed in the tree.
  if (Verts_p == nullptr && !Vertices_v.empty()) {
    AssertFailed("Verts_p", "ZQuadTree", __LINE__, "ZQuadTree::LoadLighting");
    return false;
  }
  if (bytes == nullptr) {
    LightColors_v.clear();
  } else {
    const ZVector3 rootMin = Root_p != nullptr ? Root_p->Box.Min : ZVector3();
    const ZVector3 rootMax = Root_p != nullptr ? Root_p->Box.Max : ZVector3();
    // Read into a local first: members change only after the whole file is accepted, so a bad file
    // leaves the earlier lighting in place.
    ZLightingFile file;
    const ZLightingFile::Result result = file.Read(bytes->data(), bytes->size(), Vertices_v.size(), rootMin, rootMax);
    if (result != ZLightingFile::Loaded) {
      if (result == ZLightingFile::BadFormat)
        ZSceneEnvironment::PrintConsoleLine("invalid .lt file format.");
      else
        ShowErrorBox("vertex count mismatch.", MB_OK);
      // A first load that fails still gives the buffer the unlit vertices.
      if (!StaticBufferFilled_b) FillStaticBuffer();
      return false;
    }
    LightColors_v.swap(file.LightColors_v);
    LightGridMin = file.GridMin;
    LightGridMax = file.GridMax;
    std::memcpy(LightGridDims, file.GridDims, sizeof LightGridDims);
    LightGridCells_p.reset(new ZLightGridCell[file.Cells_v.size()]);
    std::copy(file.Cells_v.begin(), file.Cells_v.end(), LightGridCells_p.get());
  }
  FillStaticBuffer();
  // The frame in which lighting was last applied, or 0 without a back end.
  LightingStamp = static_cast<std::uint32_t>(RenderBackEnd_p != nullptr ? RenderBackEnd_p->GetFrameCount() : 0);
  // The extent spans the inner cells, two fewer than the dimension: 10 cells over 40 units give 8
  // / 40 = 0.2 cells a unit. Below 2 the subtraction wraps, but HasLightGrid turns such a grid
  // away before the scale is used.
  const ZVector3 extent = LightGridMax - LightGridMin;
  for (int axis = 0; axis < 3; ++axis)
    LightGridScale[axis] = static_cast<float>(LightGridDims[axis] - 2u) / extent[axis];
  return true;
}

void ZQuadTree::FillStaticBuffer() {
  if (Verts_p == nullptr || Vertices_v.empty()) return;
  const auto bytes = static_cast<std::uint32_t>(Vertices_v.size() * sizeof(ZVertex));
  unsigned char* target = Verts_p->Lock(0, bytes, false);
  if (target == nullptr) return;
  // Both colour arrays must match the vertices one for one; otherwise the vertices go out with
  // their own colours.
  const bool lit = !LightColors_v.empty() && LightColors_v.size() == Vertices_v.size() &&
                   BaseColors_v.size() == Vertices_v.size();
  for (std::size_t v = 0; v < Vertices_v.size(); ++v) {
    // Works on a copy, so Vertices_v keeps its colours and a later load does not add light on top
    // of light.
    ZVertex vertex = Vertices_v[v];
    if (lit) {
      // Alpha stays the vertex's own; only the three lower bytes are lit.
      std::uint32_t colour = vertex.Color & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        // Channels are added apart and capped, so none carries into the next: 200 + 100 gives 255,
        // not 300.
        const std::uint32_t sum = ((BaseColors_v[v] >> shift) & 0xFFu) + ((LightColors_v[v] >> shift) & 0xFFu);
        colour |= std::min<std::uint32_t>(sum, 255u) << shift;
      }
      vertex.Color = colour;
    }
    std::memcpy(target + v * sizeof(ZVertex), &vertex, sizeof vertex);
  }
  Verts_p->Unlock();
  // From now on a failed load leaves the buffer as it is instead of filling it unlit.
  StaticBufferFilled_b = true;
}

bool ZQuadTree::HasLightGrid() const {
  if (LightGridCells_p == nullptr) return false;
  for (std::uint32_t n : LightGridDims)
    if (n < 2) return false; // n - 2 would wrap: the grid has no inner cells to sample
  return true;
}

namespace {

// The rounded direction component: 0, 1 or 2 for a normal component -1..1.
int RoundDirection(float c) {
  // A component that is no number counts as 0, the middle direction.
  if (!std::isfinite(c)) return 1;
  const float t = c + 1.0f;
  const float f = std::floor(t);
  // Rounds halves up: 0.6 becomes 1.6 and gives 2, -0.6 becomes 0.4 and gives 0, -0.5 gives 1. The
  // clamp before the cast keeps huge values inside int's range.
  const int r = static_cast<int>(std::clamp(f, -1.0f, 3.0f)) + (t - f >= 0.5f ? 1 : 0);
  return std::clamp(r, 0, 2);
}

// The cell index of a grid coordinate, rounded up and kept inside the grid.
std::uint32_t CellOf(float g, std::uint32_t n) {
  if (!(g > 0.0f)) return 0; // NaN too
  // Tested before the cast, which would be undefined for a float too large. n must be at least 1
  // or n - 1 wraps; HasLightGrid sees to that.
  if (g >= static_cast<float>(n - 1)) return n - 1;
  return static_cast<std::uint32_t>(std::ceil(g));
}

std::uint32_t StepCell(std::uint32_t i, bool up, std::uint32_t n) {
  // At the edge the index stays put, so both corners along that axis are then the same cell.
  if (up) return i + 1 < n ? i + 1 : i;
  return i > 0 ? i - 1 : i;
}

} // namespace

std::uint32_t ZQuadTree::SampleLightGrid(const ZVector3& point, const ZVector3& normal) const {
  // White with its top byte set, unlike a sampled colour, whose top byte is left at 0.
  if (!HasLightGrid()) return 0xFFFFFFFFu;
  ZVector3 n = normal;
  n.NormalizeFast();
  // The three rounded components are digits in base 3: a normal straight up gives 1 + 3 * 2 + 9 *
  // 1 = 16.
  const int entry = RoundDirection(n.x) + 3 * RoundDirection(n.y) + 9 * RoundDirection(n.z);

  const std::uint32_t nx = LightGridDims[0], ny = LightGridDims[1], nz = LightGridDims[2];
  // The added 1 steps over the outermost layer of cells, so a point at LightGridMin lands on 1.
  // With a scale of 0.2, a point 12 units in gives 3.4, which CellOf rounds up to 4.
  const ZVector3 g((point.x - LightGridMin.x) * LightGridScale[0] + 1.0f,
                   (point.y - LightGridMin.y) * LightGridScale[1] + 1.0f,
                   (point.z - LightGridMin.z) * LightGridScale[2] + 1.0f);
  // Checks no range itself: CellOf and StepCell keep the indices inside the grid.
  auto cell = [&](std::uint32_t i, std::uint32_t j, std::uint32_t k) -> const ZLightGridCell& {
    return LightGridCells_p[i + nx * (j + static_cast<std::size_t>(ny) * k)];
  };
  const std::uint32_t i0 = CellOf(g.x, nx), j0 = CellOf(g.y, ny), k0 = CellOf(g.z, nz);
  const ZLightGridCell& base = cell(i0, j0, k0);
  // The neighbours lie on the side the grid coordinate is past the base cell's point.
  const std::uint32_t i1 = StepCell(i0, g.x > base.Point.x, nx);
  const std::uint32_t j1 = StepCell(j0, g.y > base.Point.y, ny);
  const std::uint32_t k1 = StepCell(k0, g.z > base.Point.z, nz);

  // Each offset is measured along its own axis, from the base cell and from its neighbour on that
  // axis, so three pairs serve all eight corners.
  const float dx[2] = {base.Point.x - point.x, cell(i1, j0, k0).Point.x - point.x};
  const float dy[2] = {base.Point.y - point.y, cell(i0, j1, k0).Point.y - point.y};
  const float dz[2] = {base.Point.z - point.z, cell(i0, j0, k1).Point.z - point.z};
  const ZLightGridCell* cells[8];
  float weights[8];
  float sum = 0.0f;
  for (int c = 0; c < 8; ++c) {
    // The bits of c pick the side on each axis: c = 5 is a = 1, b = 0, d = 1, the cell (i1, j0,
    // k1).
    const int a = c & 1, b = (c >> 1) & 1, d = (c >> 2) & 1;
    cells[c] = &cell(a ? i1 : i0, b ? j1 : j0, d ? k1 : k0);
    weights[c] = dx[a] * dx[a] + dy[b] * dy[b] + dz[d] * dz[d];
    sum += weights[c];
  }
  if (!(sum > 0.0f) || !std::isfinite(sum)) {
    // The point sits on cell points that all coincide: the base cell alone.
    for (int c = 0; c < 8; ++c) weights[c] = c == 0 ? 1.0f : 0.0f;
    // Goes with the single weight of 1, so the division below leaves the base cell's colour
    // unscaled.
    sum = 1.0f;
  }
  std::uint32_t packed = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int channel = 0;
    for (int c = 0; c < 8; ++c) {
      // The running total is cut to an integer after each cell, so fractions are dropped eight
      // times and not once at the end.
      const float part = static_cast<float>(channel) + weights[c] / sum * static_cast<float>((cells[c]->Colors[entry] >> shift) & 0xFFu);
      channel = static_cast<int>(std::clamp(part, 0.0f, 2040.0f));
    }
    // Halved on the way out: a channel of 200 is packed as 100, and the largest possible value is
    // 127.
    packed |= static_cast<std::uint32_t>(std::clamp(channel, 0, 255) >> 1) << shift;
  }
  return packed;
}
