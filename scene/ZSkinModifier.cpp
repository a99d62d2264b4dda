// Skinning: for each vertex, the sum over its influences of weight x (base
// position carried by the bone's skinning matrix), and the same for the normal
// through the matrix's 3 x 3 part. Weights are used as stored and normals are
// not renormalised. The scratch array starts as a copy of the base vertices, so
// colours and texture coordinates are the base's and a vertex without a usable
// influence keeps its base position.
#include "scene/ZSkinModifier.h"

#include "core/ZGraphObjClassId.h"
#include "scene/ZBone.h"
#include "scene/ZGraphObject.h"

#include <algorithm>
#include <cstring>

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
  if (n > 0) std::memcpy(scratch, data->Vertices_v.data(), n * sizeof(ZVertex));
  std::vector<ZVector3>& normals = mesh->GetDeformedNormals();
  if (normals.size() < n) normals.resize(n);
  const std::vector<ZBone*>& table = root->GetBoneTable();
  const bool hasNormals = data->Normals_v.size() >= n;
  // Records and vertices are paired in order; a file with fewer of one stops there.
  const std::size_t count = std::min(n, data->SkinRecords_v.size());
  for (std::size_t v = 0; v < count; ++v) {
    const ZSkinInfluence& record = data->SkinRecords_v[v];
    const std::size_t influences = std::min(record.Bones.size(), record.Weights.size());
    const ZVertex& base = data->Vertices_v[v];
    const float x = base.PosX, y = base.PosY, z = base.PosZ;
    const ZVector3 nb = hasNormals ? data->Normals_v[v] : ZVector3();
    float px = 0.0f, py = 0.0f, pz = 0.0f, nx = 0.0f, ny = 0.0f, nz = 0.0f;
    bool any = false;
    for (std::size_t k = 0; k < influences; ++k) {
      const std::int32_t index = record.Bones[k];
      // An influence naming no bone of the skeleton is passed over.
      if (index < 0 || static_cast<std::size_t>(index) >= table.size() || table[static_cast<std::size_t>(index)] == nullptr)
        continue;
      const float* s = table[static_cast<std::size_t>(index)]->GetSkinMatrix().m;
      const float w = record.Weights[k];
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
    normals[v] = ZVector3(nx, ny, nz);
  }
}

ZGraphObjectModifier* ZSkinModifier::Clone(ZBone*) { return new ZSkinModifier(); }
