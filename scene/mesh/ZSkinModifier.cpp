// Skinning: for each vertex, the sum over its influences of weight x (base
// position carried by the bone's skinning matrix), and the same for the normal
// through the matrix's 3 x 3 part. Weights are used as stored and normals are
// not renormalised. The scratch array starts as a copy of the base vertices, so
// colours and texture coordinates are the base's and a vertex without a usable
// influence keeps its base position.
#include "scene/mesh/ZSkinModifier.h"

#include "core/ZGraphObjClassId.h"
#include "scene/mesh/ZBone.h"
#include "scene/mesh/ZGraphObject.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The palette entry of a bone the skeleton does not have.
const float MissingBone[16] = {};

} // namespace

void ZSkinModifier::Apply() {
  ZBone* root = Owner_p;
  if (root == nullptr || !root->SkinDirty_b) return;
  ZGraphObjectBase* owner = root->GetParent();
  if (owner == nullptr || owner->GetClassId() != ZGraphObjClassId_GraphObject) return;
  ZGraphObject* mesh = static_cast<ZGraphObject*>(owner);
  const ZGraphObject::RenderData* data = mesh->PeekRenderData();
  if (data == nullptr || data->SkinRecords_v.empty()) return;
  const std::size_t n = data->Vertices_v.size();
  ZVertex* scratch = mesh->GetScratchBuffer();
  if (scratch == nullptr) return;
  std::vector<ZVector3>& normals = mesh->GetDeformedNormals();
  if (normals.size() < n) normals.resize(n);
  const std::vector<ZBone*>& table = root->GetBoneTable();
  const bool hasNormals = data->Normals_v.size() >= n;

  // The bones' skinning matrices, looked up once per pass instead of once per
  // influence: null until a bone is first used (a stale matrix is computed
  // then, as the bone would compute it), MissingBone for an empty table entry.
  Palette_vp.assign(table.size(), nullptr);
  const float** palette = Palette_vp.data();
  const std::size_t bones = Palette_vp.size();

  const ZVertex* base = data->Vertices_v.data();
  const ZVector3* baseNormals = hasNormals ? data->Normals_v.data() : nullptr;
  const ZSkinInfluence* records = data->SkinRecords_v.data();
  ZVector3* deformed = normals.data();
  // Records and vertices are paired in order; a file with fewer of one stops there.
  const std::size_t count = std::min(n, data->SkinRecords_v.size());
  for (std::size_t v = 0; v < count; ++v) {
    const ZSkinInfluence& record = records[v];
    const std::size_t influences = std::min(record.Bones.size(), record.Weights.size());
    const std::int32_t* indices = record.Bones.data();
    const float* weights = record.Weights.data();
    // The scratch vertex starts as the base one: its colour and texture
    // coordinates, and its position when no influence is usable.
    scratch[v] = base[v];
    const float x = base[v].PosX, y = base[v].PosY, z = base[v].PosZ;
    const ZVector3 nb = baseNormals != nullptr ? baseNormals[v] : ZVector3();
    float px = 0.0f, py = 0.0f, pz = 0.0f, nx = 0.0f, ny = 0.0f, nz = 0.0f;
    bool any = false;
    for (std::size_t k = 0; k < influences; ++k) {
      // An influence naming no bone of the skeleton is passed over (a negative
      // index becomes too large).
      const std::size_t index = static_cast<std::uint32_t>(indices[k]);
      if (index >= bones) continue;
      const float* s = palette[index];
      if (s == nullptr) {
        ZBone* bone = table[index];
        s = bone == nullptr ? MissingBone : bone->SkinMatrixStale_b ? bone->GetSkinMatrix().m : bone->SkinMatrix.m;
        palette[index] = s;
      }
      if (s == MissingBone) continue;
      const float w = weights[k];
      px += w * (x * s[0] + y * s[4] + z * s[8] + s[12]);
      py += w * (x * s[1] + y * s[5] + z * s[9] + s[13]);
      pz += w * (x * s[2] + y * s[6] + z * s[10] + s[14]);
      nx += w * (nb.x * s[0] + nb.y * s[4] + nb.z * s[8]);
      ny += w * (nb.x * s[1] + nb.y * s[5] + nb.z * s[9]);
      nz += w * (nb.x * s[2] + nb.y * s[6] + nb.z * s[10]);
      any = true;
    }
    if (!any) continue;
    scratch[v].PosX = px;
    scratch[v].PosY = py;
    scratch[v].PosZ = pz;
    deformed[v] = ZVector3(nx, ny, nz);
  }
  if (n > count) std::memcpy(scratch + count, base + count, (n - count) * sizeof(ZVertex));
}

ZGraphObjectModifier* ZSkinModifier::Clone(ZBone*) { return new ZSkinModifier(); }
