// A mesh's per-vertex lighting, done on the processor. Every light that reaches
// the mesh leaves one packed signed value per vertex (red, green, blue in bytes
// 0 to 2), and the terrain's light grid another under the null key (cell
// lighting). Combining sums them per channel and multiplies the sum with the
// vertex's base colour; the result goes into whichever vertex array the next
// draw uses, behind the flags 0x1000 (vertex array), 0x2000 (scratch buffer)
// and 0x4000 (static buffer). Only the vertices of sub-meshes whose own
// material receives lighting are lit: the children of a sub-object mesh, whose
// own materials are cleared, stay as they are.
//
// A light is evaluated through ZLightEvaluation, one call a lit sub-mesh; the
// light grid is the scene's (its terrain's), sampled through the scene view.
#include "scene/mesh/ZGraphObject.h"

#include "core/ZAssert.h"
#include "render/ZMaterial.h"
#include "scene/base/ZSceneView.h"
#include "scene/mesh/ZLightEvaluation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

enum : std::uint32_t {
  Relit_Vertices = 0x1000,
  Relit_Scratch = 0x2000,
  Relit_StaticBuffer = 0x4000,
};

bool Receives(const ZGraphObject::SubMesh& s) { return s.Material_p != nullptr && s.Material_p->RecieveLighting; }

std::int32_t SignedChannel(std::int32_t packed, int shift) {
  return static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<std::uint32_t>(packed) >> shift));
}

bool IsFinite(const ZVector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The vertices [first, end) of a sub-mesh that lie inside an array of count entries.
bool LitRange(const ZGraphObject::SubMesh& s, std::size_t count, std::size_t& first, std::size_t& end) {
  if (!Receives(s) || s.FirstVertex < 0 || s.VertexCount <= 0) return false;
  first = static_cast<std::size_t>(s.FirstVertex);
  end = std::min(count, first + static_cast<std::size_t>(s.VertexCount));
  return first < end;
}

} // namespace

void ZGraphObject::AddLight(ZLight* light) {
  if (light != nullptr) {
    // The entry is made even where nothing is lit (a container, a mesh without
    // vertices): it is how the mesh tells the light to forget it when it goes.
    std::vector<std::int32_t>& values = LightArrays[light];
    const std::size_t count = RenderData_p != nullptr ? RenderData_p->Vertices_v.size() : 0;
    if (!SubObjectMode_b && count > 0) {
      values.resize(count);
      const bool deformed = !DeformedNormals_v.empty() && ScratchBuffer_p != nullptr;
      const ZVertex* positions = deformed ? ScratchBuffer_p : RenderData_p->Vertices_v.data();
      const std::vector<ZVector3>& normals = deformed ? DeformedNormals_v : RenderData_p->Normals_v;
      bool lit = false;
      {
        const ZLightEvaluation evaluation(light, GetWorldMatrix());
        for (const SubMesh& s : SubMeshes_v) {
          std::size_t first = 0, end = 0;
          if (!LitRange(s, count, first, end)) continue;
          // The vertices past the normals have none. The values are signed; the
          // light writes them as their unsigned twins, which may alias them.
          const std::size_t normalCount = first < normals.size() ? normals.size() - first : 0;
          evaluation.Evaluate(positions + first, normalCount > 0 ? normals.data() + first : nullptr, normalCount,
                              end - first, reinterpret_cast<std::uint32_t*>(values.data() + first));
          lit = true;
        }
      }
      if (lit) InvalidateVertexLighting();
    }
  }
  ZGraphObjectBase::AddLight(light);
}

void ZGraphObject::RemoveLight(ZLight* light) {
  // The null key is the light grid's, which no light takes away.
  if (light != nullptr) LightArrays.erase(light);
  ZGraphObjectBase::RemoveLight(light);
  InvalidateVertexLighting();
}

bool ZGraphObject::UpdateCellLighting(const ZVertex* positions) {
  const ZSceneView* scene = GetScene();
  if (scene == nullptr) {
    AssertFailed("Scene_p", __FILE__, __LINE__, "ZGraphObject::UpdateCellLighting");
    return false;
  }
  if (!scene->HasLandscape()) {
    AssertFailed("tree_p", __FILE__, __LINE__, "ZGraphObject::UpdateCellLighting");
    return false;
  }
  if (RenderData_p == nullptr) {
    AssertFailed("RenderData_p", __FILE__, __LINE__, "ZGraphObject::UpdateCellLighting");
    return false;
  }
  const std::size_t count = RenderData_p->Vertices_v.size();
  if (count == 0) return true;
  if (positions == nullptr) positions = RenderData_p->Vertices_v.data();
  std::vector<std::int32_t>& values = LightArrays[nullptr];
  values.assign(count, 0);
  // A scene without a lighting file is valid: its meshes get no cell lighting.
  if (!scene->HasLightGrid()) {
    InvalidateVertexLighting();
    return true;
  }
  const std::vector<ZVector3>& normals = !DeformedNormals_v.empty() ? DeformedNormals_v : RenderData_p->Normals_v;
  const ZMatrix4& world = GetWorldMatrix();
  // The world points and normals of one sub-mesh, sampled together; the grid
  // reads no script, so one pair of arrays serves every mesh in turn.
  static std::vector<ZVector3> points, worldNormals;
  for (const SubMesh& s : SubMeshes_v) {
    std::size_t first = 0, end = 0;
    if (!LitRange(s, count, first, end)) continue;
    points.resize(end - first);
    worldNormals.resize(end - first);
    for (std::size_t v = first; v < end; ++v) {
      const ZVector3 point = ZMatrix4::TransformPoint(ZVector3(positions[v].PosX, positions[v].PosY, positions[v].PosZ), world);
      const ZVector3 normal = ZMatrix4::TransformVector(v < normals.size() ? normals[v] : ZVector3(), world);
      if (!IsFinite(point) || !IsFinite(normal)) {
        // The vertices before it keep their samples.
        scene->SampleLightGrid(points.data(), worldNormals.data(), v - first, values.data() + first);
        std::printf("UpdateCellLighting crash, pt:%f %f %f\nnm:%f %f %f\nname:%s\n", point.x, point.y, point.z, normal.x,
                    normal.y, normal.z, GetName().c_str());
        InvalidateVertexLighting();
        return false;
      }
      points[v - first] = point;
      worldNormals[v - first] = normal;
    }
    scene->SampleLightGrid(points.data(), worldNormals.data(), end - first, values.data() + first);
  }
  InvalidateVertexLighting();
  return true;
}

void ZGraphObject::CombineLighting(ZVertex* target) {
  if (target == nullptr || RenderData_p == nullptr) return;
  const std::size_t count = RenderData_p->Vertices_v.size();
  // Arrays made for another vertex count (a container's empty entry) add nothing.
  std::vector<const std::int32_t*> arrays;
  for (const auto& entry : LightArrays)
    if (entry.second.size() == count) arrays.push_back(entry.second.data());
  for (const SubMesh& s : SubMeshes_v) {
    std::size_t first = 0, end = 0;
    if (!LitRange(s, count, first, end)) continue;
    for (std::size_t v = first; v < end; ++v) {
      const std::uint32_t base = v < BaseColors_v.size() ? BaseColors_v[v] : RenderData_p->Vertices_v[v].Color;
      std::uint32_t colour = target[v].Color & 0xFF000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        std::int32_t sum = 0;
        for (const std::int32_t* values : arrays) sum += SignedChannel(values[v], shift);
        const std::int32_t channel = sum * static_cast<std::int32_t>((base >> shift) & 0xFFu) * 2 / 255;
        colour |= static_cast<std::uint32_t>(std::clamp(channel, 0, 255)) << shift;
      }
      target[v].Color = colour;
    }
  }
}

void ZGraphObject::RelightVertices() {
  if (RenderData_p != nullptr) CombineLighting(RenderData_p->Vertices_v.data());
  ClearFlags(Relit_Vertices);
}

void ZGraphObject::RelightScratch() {
  CombineLighting(ScratchBuffer_p);
  ClearFlags(Relit_Scratch);
}

void ZGraphObject::RelightStaticBuffer() {
  if (RenderData_p != nullptr && RenderData_p->StaticVB_p != nullptr &&
      RenderData_p->StaticVB_p->mVertexCount == RenderData_p->Vertices_v.size()) {
    StaticVB<ZVertex>& buffer = *RenderData_p->StaticVB_p;
    std::uint32_t first = 0;
    if (ZVertex* data = buffer.Lock(buffer.mVertexCount, first)) {
      CombineLighting(data);
      buffer.Unlock();
    }
  }
  ClearFlags(Relit_StaticBuffer);
}
