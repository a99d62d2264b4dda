/*
 * Keeps the objects of a landscape in numbered layers beside the inherited child list, and passes
 * scene changes, updates, queueing and shadow work on to them. Inserting takes one count of the
 * object, which removal gives back. Culling and the spatial queries test the layered objects one
 * by one. Lighting goes from file bytes through ApplyLightingFile, which stores light colours and
 * a grid; FillStaticBuffer then merges the colours into the vertex buffer. SampleLightGrid reads
 * the grid for a point and a normal, and returns a fixed value until file data has been loaded.
 */
#include "scene/ZQuadTree.h"

#include "core/ZAssert.h"
#include "core/ShowErrorBox.h"
#include "platform/WhMessageBox.h"
#include "platform/WhPath.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderBuffer.h"
#include "scene/ZCamera.h"
#include "scene/ZIntersection.h"
#include "scene/ZLightingFile.h"
#include "scene/ZQuadTreeNode.h"
#include "scene/ZScene.h"
#include "scene/ZSceneEnvironment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

int ZQuadTree::VisibleObjects = 0;
int ZQuadTree::VisibleNodes = 0;
int ZQuadTree::RenderCalls = 0;

ZQuadTree::ZQuadTree(ZGraphObjectBase* parent)
    : ZGraphObjectBase(parent), RenderAll_b(false), Verts_p(nullptr), LightGridDims{0, 0, 0},
      LightGridScale{0.0f, 0.0f, 0.0f}, Root_p(nullptr), LightingStamp(0), StaticBufferFilled_b(false) {}

ZQuadTree::~ZQuadTree() {
  delete Root_p;
  Root_p = nullptr;
  if (Verts_p != nullptr) Verts_p->Release();
  Verts_p = nullptr;
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers) {
    std::vector<ZGraphObjectBase*> objects;
    // The swap empties the layer first, so a RemoveChild that reaches the tree during the loop
    // finds no entry in this layer to release a second time.
    objects.swap(layer);
    for (ZGraphObjectBase* object : objects) {
      // Another holder may keep the object alive after Release, so it must not go on pointing at a
      // tree that is being destroyed.
      object->SetParent(nullptr);
      object->Release();
    }
  }
}

ZResource* ZQuadTree::Clone() {
  // A clone is the same tree with one more count, so a change made through either pointer shows in
  // both.
  AddRef();
  return this;
}

int ZQuadTree::GetClassId() const { return ZGraphObjClassId_Terrain; }

void ZQuadTree::SetScene(ZScene* scene) {
  // The extra count keeps the tree alive while the SetScene calls run; the matching Release comes
  // last because it may destroy the tree.
  AddRef();
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) layer[i]->SetScene(scene);
  ZGraphObjectBase::SetScene(scene);
  Release();
}

void ZQuadTree::RemoveChild(ZGraphObjectBase* child) {
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers) {
    const auto it = std::find(layer.begin(), layer.end(), child);
    if (it == layer.end()) continue;
    // The entry goes before the child is told anything, and Release comes last because it may
    // destroy the child. Only a child found in no layer is left to the base class.
    layer.erase(it);
    child->SetScene(nullptr);
    child->SetParent(nullptr);
    child->Release();
    return;
  }
  ZGraphObjectBase::RemoveChild(child);
}

int ZQuadTree::GetNumberOfSubs() { return 0; }

void ZQuadTree::AddToRenderQueue() {
  if (RenderAll_b) {
    for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
      for (std::size_t i = 0; i < layer.size(); ++i) {
        layer[i]->SetInFrustum(true);
        layer[i]->AddToRenderQueue();
      }
    for (std::size_t i = 0; i < Children_vp.size(); ++i) {
      Children_vp[i]->SetInFrustum(true);
      Children_vp[i]->AddToRenderQueue();
    }
    return;
  }
  VisibleObjects = 0;
  VisibleNodes = 0;
  RenderCalls = 0;
  const ZScene* scene = GetScene();
  const ZCamera* camera = scene != nullptr ? scene->Camera_p : nullptr;
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers) {
    for (std::size_t i = 0; i < layer.size(); ++i) {
      ZGraphObjectBase* object = layer[i];
      // The flag is cleared before the tests, so an object skipped below does not keep the true of
      // an earlier pass.
      object->SetInFrustum(false);
      if (!object->IsVisible()) continue;
      // Without a scene or a camera there is nothing to cull against, so each visible object is
      // queued.
      if (camera != nullptr) {
        const ZSphere3 sphere = object->GetWorldSphere();
        if (camera->TestSphere(sphere.Center, sphere.Radius) != 1) continue;
      }
      ++VisibleObjects;
      object->SetInFrustum(true);
      object->AddToRenderQueue();
    }
  }
  for (std::size_t i = 0; i < Children_vp.size(); ++i) Children_vp[i]->AddToRenderQueue();
}

void ZQuadTree::Update() {
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) layer[i]->Update();
  for (std::size_t i = 0; i < Children_vp.size(); ++i) Children_vp[i]->Update();
}

void ZQuadTree::Render(int, int) {}

void ZQuadTree::UpdateShadowCaster() {
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) layer[i]->UpdateShadowCaster();
  ZGraphObjectBase::UpdateShadowCaster();
}

void ZQuadTree::FlushShadows() {
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) layer[i]->FlushShadows();
  ZGraphObjectBase::FlushShadows();
}

bool ZQuadTree::IsVisible() const { return true; }

void ZQuadTree::InsertObject(ZGraphObjectBase* object) {
  if (object == nullptr) return;
  for (const ZGraphObjectBase* existing : Children_vp)
    if (existing == object) AssertFailed("Children_vp[i] != obj", "ZQuadTree", __LINE__, "ZQuadTree::InsertObject");
  object->SetScene(GetScene());
  object->AddRef();
  object->SetParent(this);
  Children_vp.push_back(object);
}

void ZQuadTree::RemoveObject(ZGraphObjectBase* object) {
  const auto it = std::find(Children_vp.begin(), Children_vp.end(), object);
  if (it == Children_vp.end()) {
    AssertFailed("it != Children_vp.end()", "ZQuadTree", __LINE__, "ZQuadTree::RemoveObject");
    return;
  }
  Children_vp.erase(it);
  object->SetParent(nullptr);
  object->Release();
}

void ZQuadTree::InsertGraphObject(ZGraphObjectBase* object, int layer) {
  if (object == nullptr) return;
  if (layer < 0 || layer >= LayerCount) {
    AssertFailed("layer < 10", "ZQuadTree", __LINE__, "ZQuadTree::InsertGraphObject");
    return;
  }
  object->AddRef();
  ObjectLayers[layer].push_back(object);
  object->SetParent(this);
  object->SetScene(GetScene());
  // A priority set beforehand is kept; only 0 is replaced, so an object filed in layer 3 gets 13.
  if (object->GetPriority() == 0) object->SetPriority(10 + layer);
}

const std::vector<ZGraphObjectBase*>& ZQuadTree::GetLayer(int layer) const {
  static const std::vector<ZGraphObjectBase*> none;
  return layer >= 0 && layer < LayerCount ? ObjectLayers[layer] : none;
}

// ---------------------------------------------------------------------------
// Spatial queries

namespace {

ZBox3 WorldOrientedBox(ZGraphObjectBase* object) {
  ZBox3 box = object->GetOrientedBox();
  box.Transform(object->GetWorldMatrix());
  return box;
}

} // namespace

// Walks the layers in order, not the child list, and reports each visible object whose transformed
// box meets the sphere. The visit carries a null node, and a visitor that returns false ends the
// whole query, not just the current layer.
void ZQuadTree::QuerySphere(const ZSphere3& sphere, ZQuadTreeVisitor visitor, void* context, bool) {
  if (visitor == nullptr) return;
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) {
      ZGraphObjectBase* object = layer[i];
      if (!object->IsVisible() || !IntersectSphereBox(sphere, WorldOrientedBox(object))) continue;
      if (!visitor(ZQuadTreeVisit{nullptr, object}, context)) return;
    }
}

void ZQuadTree::QueryPlanes(const ZPlane3* planes, int count, ZQuadTreeVisitor visitor, void* context, bool) {
  if (visitor == nullptr || (planes == nullptr && count > 0)) return;
  for (std::vector<ZGraphObjectBase*>& layer : ObjectLayers)
    for (std::size_t i = 0; i < layer.size(); ++i) {
      ZGraphObjectBase* object = layer[i];
      if (!object->IsVisible()) continue;
      const ZBox3 box = WorldOrientedBox(object);
      const ZSphere3 sphere = object->GetWorldSphere();
      bool behind = false;
      // One plane is enough to reject an object, and the box is tested only when the sphere is not
      // already behind that plane. With a count of 0 nothing is rejected, so each visible object
      // is visited.
      for (int k = 0; k < count && !behind; ++k)
        behind = IsSphereBehindPlane(planes[k], sphere, true) || IsBoxBehindPlane(planes[k], box);
      if (behind) continue;
      if (!visitor(ZQuadTreeVisit{nullptr, object}, context)) return;
    }
}

// ---------------------------------------------------------------------------
// Lighting

bool ZQuadTree::LoadLighting() {
  const ZScene* scene = GetScene();
  const ZString name = scene != nullptr ? scene->GetName() : ZString();
  return LoadLightingFile(std::string("data/maps/") + name.c_str() + ".lt");
}

bool ZQuadTree::LoadLightingFile(const std::string& path) {
  std::FILE* file = WhOpenFile(path, "rb");
  // A file that cannot be opened is not a failure in itself: null clears the light colours, so the
  // vertices go in unlit. An empty file still reaches the reader, as an empty vector.
  if (file == nullptr) return ApplyLightingFile(nullptr);
  std::vector<unsigned char> bytes;
  unsigned char chunk[65536];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return ApplyLightingFile(&bytes);
}

bool ZQuadTree::LoadLightingData(const std::vector<unsigned char>& bytes) { return ApplyLightingFile(&bytes); }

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
    // Reading into a local object leaves the present colours and grid untouched when the data is
    // refused.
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
  LightingStamp = static_cast<std::uint32_t>(RenderBackEnd_p != nullptr ? RenderBackEnd_p->GetFrameCount() : 0);
  const ZVector3 extent = LightGridMax - LightGridMin;
  // Together with the 1 added in SampleLightGrid, this maps Min to 1 and Max to the last index: 10
  // cells over an extent of 80 give a scale of 0.1, and Max lands on 80 * 0.1 + 1 = 9.
  for (int axis = 0; axis < 3; ++axis)
    LightGridScale[axis] = static_cast<float>(LightGridDims[axis] - 2u) / extent[axis];
  return true;
}

void ZQuadTree::FillStaticBuffer() {
  if (Verts_p == nullptr || Vertices_v.empty()) return;
  const auto bytes = static_cast<std::uint32_t>(Vertices_v.size() * sizeof(ZVertex));
  unsigned char* target = Verts_p->Lock(0, bytes, false);
  if (target == nullptr) return;
  // Light is merged only when both colour arrays match the vertices one to one; otherwise the
  // vertices are copied with the colour they have.
  const bool lit = !LightColors_v.empty() && LightColors_v.size() == Vertices_v.size() &&
                   BaseColors_v.size() == Vertices_v.size();
  for (std::size_t v = 0; v < Vertices_v.size(); ++v) {
    // The colour is changed in a copy, so Vertices_v stays as it was and a later load does not add
    // its light on top of the earlier one.
    ZVertex vertex = Vertices_v[v];
    if (lit) {
      // The top byte is kept, and the three lower bytes are added separately with a cap of 255:
      // 0xC0 + 0x80 = 0x140 becomes 0xFF, with no carry into the next channel.
      std::uint32_t colour = vertex.Color & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t sum = ((BaseColors_v[v] >> shift) & 0xFFu) + ((LightColors_v[v] >> shift) & 0xFFu);
        colour |= std::min<std::uint32_t>(sum, 255u) << shift;
      }
      vertex.Color = colour;
    }
    std::memcpy(target + v * sizeof(ZVertex), &vertex, sizeof vertex);
  }
  Verts_p->Unlock();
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
  if (!std::isfinite(c)) return 1;
  const float t = c + 1.0f;
  const float f = std::floor(t);
  // Rounds to the nearest step, halves upwards: 0.5 gives t = 1.5 and so 2, while -0.5 gives t =
  // 0.5 and so 1. The clamp before the cast keeps huge values inside the range of int.
  const int r = static_cast<int>(std::clamp(f, -1.0f, 3.0f)) + (t - f >= 0.5f ? 1 : 0);
  return std::clamp(r, 0, 2);
}

// The cell index of a grid coordinate, rounded up and kept inside the grid.
std::uint32_t CellOf(float g, std::uint32_t n) {
  if (!(g > 0.0f)) return 0; // NaN too
  // Tested before the cast, so an oversized or infinite coordinate never reaches the integer
  // conversion. Inside the grid, 2.3 becomes 3.
  if (g >= static_cast<float>(n - 1)) return n - 1;
  return static_cast<std::uint32_t>(std::ceil(g));
}

// At an edge the index stays where it is, so the neighbour is then the base cell itself: index 9
// of 10 stepping up stays 9.
std::uint32_t StepCell(std::uint32_t i, bool up, std::uint32_t n) {
  if (up) return i + 1 < n ? i + 1 : i;
  return i > 0 ? i - 1 : i;
}

} // namespace

std::uint32_t ZQuadTree::SampleLightGrid(const ZVector3& point, const ZVector3& normal) const {
  // This value has all its bits set, whereas a sampled colour leaves the top byte 0.
  if (!HasLightGrid()) return 0xFFFFFFFFu;
  ZVector3 n = normal;
  n.NormalizeFast();
  // The three rounded components form a base-3 number from 0 to 26: the normal (0, 0, 1) gives 1 +
  // 3 + 18 = 22.
  const int entry = RoundDirection(n.x) + 3 * RoundDirection(n.y) + 9 * RoundDirection(n.z);

  const std::uint32_t nx = LightGridDims[0], ny = LightGridDims[1], nz = LightGridDims[2];
  const ZVector3 g((point.x - LightGridMin.x) * LightGridScale[0] + 1.0f,
                   (point.y - LightGridMin.y) * LightGridScale[1] + 1.0f,
                   (point.z - LightGridMin.z) * LightGridScale[2] + 1.0f);
  auto cell = [&](std::uint32_t i, std::uint32_t j, std::uint32_t k) -> const ZLightGridCell& {
    // The x index runs fastest, then y, then z: with nx = 4 and ny = 3, cell (1, 2, 1) is at 1 + 4
    // * (2 + 3) = 21.
    return LightGridCells_p[i + nx * (j + static_cast<std::size_t>(ny) * k)];
  };
  const std::uint32_t i0 = CellOf(g.x, nx), j0 = CellOf(g.y, ny), k0 = CellOf(g.z, nz);
  const ZLightGridCell& base = cell(i0, j0, k0);
  // The neighbours lie on the side the grid coordinate is past the base cell's point.
  const std::uint32_t i1 = StepCell(i0, g.x > base.Point.x, nx);
  const std::uint32_t j1 = StepCell(j0, g.y > base.Point.y, ny);
  const std::uint32_t k1 = StepCell(k0, g.z > base.Point.z, nz);

  const float dx[2] = {base.Point.x - point.x, cell(i1, j0, k0).Point.x - point.x};
  const float dy[2] = {base.Point.y - point.y, cell(i0, j1, k0).Point.y - point.y};
  const float dz[2] = {base.Point.z - point.z, cell(i0, j0, k1).Point.z - point.z};
  const ZLightGridCell* cells[8];
  float weights[8];
  float sum = 0.0f;
  for (int c = 0; c < 8; ++c) {
    // The three bits of c choose the base or the neighbour index on each axis: c = 5 takes i1, j0
    // and k1.
    const int a = c & 1, b = (c >> 1) & 1, d = (c >> 2) & 1;
    cells[c] = &cell(a ? i1 : i0, b ? j1 : j0, d ? k1 : k0);
    weights[c] = dx[a] * dx[a] + dy[b] * dy[b] + dz[d] * dz[d];
    sum += weights[c];
  }
  if (!(sum > 0.0f) || !std::isfinite(sum)) {
    // The point sits on cell points that all coincide: the base cell alone.
    for (int c = 0; c < 8; ++c) weights[c] = c == 0 ? 1.0f : 0.0f;
    sum = 1.0f;
  }
  std::uint32_t packed = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int channel = 0;
    for (int c = 0; c < 8; ++c) {
      const float part = static_cast<float>(channel) + weights[c] / sum * static_cast<float>((cells[c]->Colors[entry] >> shift) & 0xFFu);
      // The running total loses its fraction after each cell, so two parts of 10.6 add up to 10
      // and then 20, not 21.
      channel = static_cast<int>(std::clamp(part, 0.0f, 2040.0f));
    }
    // Each channel is halved before it is packed: 200 is stored as 100, and 127 is the largest
    // value that can come out.
    packed |= static_cast<std::uint32_t>(std::clamp(channel, 0, 255) >> 1) << shift;
  }
  return packed;
}
