// Mesh files and the bounds cache.
//
// A mesh file is a chunk file whose first chunk (128) lists the material names;
// the chunks after it describe the mesh record:
//   121 skin: face normals and skin-influence entries (bone indices, f32 weights),
//       with two arrays the loader skips; entries make a skin modifier
//   122 vertices (32-byte ZVertex), vertex normals, 16-bit indices; required
//   123 per-vertex skin-entry numbers and vertex groups
//   124, 143, 146 skeleton (int32 flag; the root bone's record follows when it is not 0)
//   125 sub-meshes: first vertex, vertex count, first index, index count, material index
//   127 children: a count, then one nested chunk per child holding a chunk list like this one
//   141 sub-object mode, with an int32 kept for clones
// Every count, string and index is checked against the bytes of its chunk and
// the arrays it points into; a record that breaks one fails the whole load. A
// bad skeleton record only costs the skeleton: the mesh loads undeformed.
//
// The bounds cache beside the mesh ("<file name up to its first '.'>_bnds.bnd",
// header words 1, 1) holds chunk 144 (group bounds records) or 145 (the oriented
// box), so that the minimum-volume box is fitted once.
#include "scene/mesh/ZGraphObject.h"

#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZCont3D.h"
#include "core/ZLittleEndian.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhTriStrip.h"
#include "render/ZMaterial.h"
#include "scene/mesh/ZBone.h"
#include "scene/mesh/ZGroupsAnimator.h"
#include "scene/mesh/ZSkinModifier.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum : std::uint32_t {
  GOCHUNK_SKIN = 121,
  GOCHUNK_VERTICES = 122,
  GOCHUNK_GROUPS = 123,
  GOCHUNK_SKELETON = 124,
  GOCHUNK_SUBMESHES = 125,
  GOCHUNK_CHILDREN = 127,
  GOCHUNK_GRAPHOBJECT = 128,
  GOCHUNK_SHARED_CHILDREN = 141,
  GOCHUNK_SKELETON_NAMED = 143,
  GOCHUNK_GROUP_BOUNDS = 144,
  GOCHUNK_BOX_BOUNDS = 145,
  GOCHUNK_SKELETON_BIND = 146,
};

// A bounded reader over one chunk's payload.
class PayloadReader {
public:
  PayloadReader(const std::uint8_t* data, std::size_t size) : Data(data), Left(size) {}
  bool Int(std::int32_t& value) {
    std::uint32_t u;
    if (!U32(u)) return false;
    value = static_cast<std::int32_t>(u);
    return true;
  }
  bool U32(std::uint32_t& value) {
    if (Left < 4) return false;
    value = static_cast<std::uint32_t>(Data[0]) | static_cast<std::uint32_t>(Data[1]) << 8 |
            static_cast<std::uint32_t>(Data[2]) << 16 | static_cast<std::uint32_t>(Data[3]) << 24;
    Skip(4);
    return true;
  }
  bool U16(std::uint16_t& value) {
    if (Left < 2) return false;
    value = static_cast<std::uint16_t>(Data[0] | Data[1] << 8);
    Skip(2);
    return true;
  }
  bool Float(float& value) {
    if (Left < 4) return false;
    value = ZGetFloatLE(Data);
    Skip(4);
    return true;
  }
  // A count of records of the given size that the payload can hold.
  bool Count(std::int32_t& n, std::size_t recordSize) {
    if (!Int(n) || n < 0) return false;
    return recordSize == 0 || static_cast<std::size_t>(n) <= Left / recordSize;
  }
  bool Take(std::size_t n, const std::uint8_t*& at) {
    if (n > Left) return false;
    at = Data;
    Skip(n);
    return true;
  }
  bool Skip(std::size_t n) {
    if (n > Left) return false;
    Data += n;
    Left -= n;
    return true;
  }
  std::size_t Remaining() const { return Left; }

private:
  const std::uint8_t* Data;
  std::size_t Left;
};

// Moves the stream to the position unless it is there already: a step to a chunk
// leaves a file at its payload, and a seek on a file costs a system call even
// inside the buffer.
bool SeekTo(ZChunkFile& stream, std::uint64_t position) {
  return stream.Tell() == position || stream.Seek(position);
}

bool ReadPayload(ZChunkFile& stream, std::vector<std::uint8_t>& payload) {
  payload.resize(stream.GetChunkSize());
  if (!SeekTo(stream, stream.GetDataOffset())) return false;
  return payload.empty() || stream.ReadBytes(payload.data(), payload.size());
}

bool ReadVector3(PayloadReader& in, ZVector3& v) { return in.Float(v.x) && in.Float(v.y) && in.Float(v.z); }

bool ReadVertex(PayloadReader& in, ZVertex& v) {
  return in.Float(v.PosX) && in.Float(v.PosY) && in.Float(v.PosZ) && in.U32(v.Color) && in.Float(v.U0) &&
         in.Float(v.V0) && in.Float(v.U1) && in.Float(v.V1);
}

bool ReadVector3Array(PayloadReader& in, std::vector<ZVector3>& out) {
  std::int32_t n = 0;
  if (!in.Count(n, 12)) return false;
  out.resize(static_cast<std::size_t>(n));
  for (ZVector3& v : out)
    if (!ReadVector3(in, v)) return false;
  return true;
}

bool SkipArray(PayloadReader& in, std::size_t recordSize) {
  std::int32_t n = 0;
  return in.Count(n, recordSize) && in.Skip(static_cast<std::size_t>(n) * recordSize);
}

void Report(const ZString& path, const char* why) {
  char text[1400];
  std::snprintf(text, sizeof text, "mesh not loaded: %s: %s\n", path.empty() ? "(memory)" : path.c_str(), why);
  OutputDebugStringA(text);
}

} // namespace

// What one record's chunks leave for the checks after its loop.
class ZGraphObjectLoader {
public:
  ZGraphObjectLoader(ZGraphObject& mesh, const std::vector<ZString>& names, int depth)
      : Mesh(mesh), Names(names), Depth(depth) {}

  const char* Chunk(std::uint32_t id, PayloadReader& in); // null when the chunk was read, else why it failed
  const char* Finish();                                    // the checks over the whole record
  const char* SkeletonFailure() const { return SkeletonFailed_b ? SkeletonWhy : nullptr; } // why the skeleton was dropped, or null

private:
  const char* Skin(PayloadReader& in);
  const char* Vertices(PayloadReader& in);
  const char* Groups(PayloadReader& in);
  const char* Skeleton(PayloadReader& in);
  const char* SubMeshes(PayloadReader& in);
  const char* Children(PayloadReader& in);

  ZBone* Root();                       // the mesh's root bone, made when missing

  ZGraphObject& Mesh;
  const std::vector<ZString>& Names;
  int Depth;
  std::uint32_t Id = 0;                     // of the skeleton chunk being read
  std::vector<ZVector3> FaceNormals_v;      // chunk 121's, until chunk 123 takes them
  std::int32_t SkinEntries = -1;            // chunk 121's entry count; -1 before a chunk 121
  std::vector<ZSkinInfluence> Influences_v; // chunk 121's entries, until chunk 123 hands them to the vertices
  bool SkeletonFailed_b = false;            // a skeleton record was bad: the mesh loads without skin
  const char* SkeletonWhy = nullptr;        // and why
};

// The skin records chunk 123 may copy to the vertices, counted in influences.
constexpr std::size_t MaxSkinInfluences = 1u << 22;

ZBone* ZGraphObjectLoader::Root() {
  if (ZBone* root = Mesh.GetRootBone()) return root;
  ZBone* root = new ZBone(&Mesh);
  Mesh.SetSkeleton(root);
  return root;
}

const char* ZGraphObjectLoader::Chunk(std::uint32_t id, PayloadReader& in) {
  switch (id) {
  case GOCHUNK_SKIN: return Skin(in);
  case GOCHUNK_VERTICES: return Vertices(in);
  case GOCHUNK_GROUPS: return Groups(in);
  case GOCHUNK_SKELETON:
  case GOCHUNK_SKELETON_NAMED:
  case GOCHUNK_SKELETON_BIND:
    Id = id;
    return Skeleton(in);
  case GOCHUNK_SUBMESHES: return SubMeshes(in);
  case GOCHUNK_CHILDREN: return Children(in);
  case GOCHUNK_SHARED_CHILDREN: {
    std::int32_t value = 0;
    if (!in.Int(value)) return "chunk 141 is short";
    Mesh.SubObjectValue = value;
    Mesh.SubObjectMode_b = true;
    return nullptr;
  }
  default: return nullptr; // 128 and every other id are passed over
  }
}

const char* ZGraphObjectLoader::Skin(PayloadReader& in) {
  if (!SkipArray(in, 12)) return "chunk 121: first array runs past the chunk";
  if (!ReadVector3Array(in, FaceNormals_v)) return "chunk 121: face normals run past the chunk";
  if (!SkipArray(in, 2)) return "chunk 121: third array runs past the chunk";
  std::int32_t d = 0;
  if (!in.Count(d, 8)) return "chunk 121: skin entries run past the chunk";
  Influences_v.assign(static_cast<std::size_t>(d), ZSkinInfluence{});
  for (ZSkinInfluence& entry : Influences_v) {
    std::int32_t k = 0;
    if (!in.Count(k, 4)) return "chunk 121: a skin entry runs past the chunk";
    entry.Bones.resize(static_cast<std::size_t>(k));
    for (std::int32_t& bone : entry.Bones) in.Int(bone);
    if (!in.Count(k, 4)) return "chunk 121: a skin entry runs past the chunk";
    entry.Weights.resize(static_cast<std::size_t>(k));
    for (float& weight : entry.Weights) in.Float(weight);
  }
  SkinEntries = d;
  if (d > 0) Root()->AddModifier(new ZSkinModifier());
  return nullptr;
}

const char* ZGraphObjectLoader::Vertices(PayloadReader& in) {
  // A second vertex chunk replaces the first one's data.
  if (Mesh.RenderData_p != nullptr) Mesh.RenderData_p->Release();
  Mesh.RenderData_p = new ZGraphObject::RenderData();
  Mesh.RenderDataUnique_b = true;
  ZGraphObject::RenderData& data = *Mesh.RenderData_p;
  std::int32_t nv = 0;
  if (!in.Count(nv, sizeof(ZVertex))) return "chunk 122: vertices run past the chunk";
  data.Vertices_v.resize(static_cast<std::size_t>(nv));
  for (ZVertex& v : data.Vertices_v)
    if (!ReadVertex(in, v)) return "chunk 122: vertices run past the chunk";
  if (!ReadVector3Array(in, data.Normals_v)) return "chunk 122: normals run past the chunk";
  if (!data.Normals_v.empty() && data.Normals_v.size() != data.Vertices_v.size())
    return "chunk 122: normal count is not the vertex count";
  std::int32_t ni = 0;
  if (!in.Count(ni, 2)) return "chunk 122: indices run past the chunk";
  data.Indices_v.resize(static_cast<std::size_t>(ni));
  for (std::uint16_t& i : data.Indices_v)
    if (!in.U16(i)) return "chunk 122: indices run past the chunk";
  Mesh.BaseColors_v.clear();
  for (const ZVertex& v : data.Vertices_v) Mesh.BaseColors_v.push_back(v.Color);
  return nullptr;
}

const char* ZGraphObjectLoader::Groups(PayloadReader& in) {
  if (Mesh.RenderData_p == nullptr) return "chunk 123 before chunk 122";
  std::int32_t m = 0;
  if (!in.Count(m, 2)) return "chunk 123: entry numbers run past the chunk";
  const bool skinned = SkinEntries > 0;
  if (skinned && static_cast<std::size_t>(m) < Mesh.RenderData_p->Vertices_v.size())
    return "chunk 123: fewer entry numbers than vertices";
  std::vector<std::uint16_t> entries(static_cast<std::size_t>(m));
  for (std::uint16_t& entry : entries) {
    in.U16(entry);
    if (skinned && entry >= SkinEntries) return "chunk 123: entry number past the skin entries";
  }
  std::int32_t g = 0;
  if (!in.Count(g, 4)) return "chunk 123: groups run past the chunk";
  for (std::int32_t i = 0; i < g; ++i)
    if (!SkipArray(in, 2)) return "chunk 123: a group runs past the chunk";
  if (SkinEntries >= 0) Mesh.RenderData_p->FaceNormals_v = FaceNormals_v;
  if (skinned) {
    std::vector<ZSkinInfluence>& records = Mesh.RenderData_p->SkinRecords_v;
    const std::size_t nv = Mesh.RenderData_p->Vertices_v.size();
    std::size_t total = 0;
    for (std::size_t i = 0; i < nv; ++i) total += Influences_v[entries[i]].Bones.size() + Influences_v[entries[i]].Weights.size();
    if (total > MaxSkinInfluences) return "chunk 123: skin records too large";
    records.resize(nv);
    for (std::size_t i = 0; i < nv; ++i) records[i] = Influences_v[entries[i]];
  }
  FaceNormals_v.clear();
  Influences_v.clear();
  SkinEntries = -1;
  return nullptr;
}

const char* ZGraphObjectLoader::Skeleton(PayloadReader& in) {
  std::int32_t flag = 0;
  if (!in.Int(flag)) return "skeleton chunk is short";
  if (flag == 0) return nullptr;
  const std::uint8_t* rest = nullptr;
  const std::size_t size = in.Remaining();
  in.Take(size, rest);
  if (!Root()->LoadFromBF(rest, size, Id, &SkeletonWhy)) SkeletonFailed_b = true;
  return nullptr;
}

const char* ZGraphObjectLoader::SubMeshes(PayloadReader& in) {
  std::int32_t s = 0;
  if (!in.Count(s, 20)) return "chunk 125: sub-meshes run past the chunk";
  if (s > ZGraphObject::MaxSubMeshes) return "chunk 125: more than 127 sub-meshes";
  Mesh.ReleaseSubMeshMaterials();
  Mesh.SubMeshes_v.assign(static_cast<std::size_t>(s), ZGraphObject::SubMesh{});
  for (ZGraphObject::SubMesh& sub : Mesh.SubMeshes_v) {
    std::int32_t material = 0;
    if (!in.Int(sub.FirstVertex) || !in.Int(sub.VertexCount) || !in.Int(sub.FirstIndex) || !in.Int(sub.IndexCount) ||
        !in.Int(material))
      return "chunk 125: sub-meshes run past the chunk";
    if (material < 0 || static_cast<std::size_t>(material) >= Names.size()) return "chunk 125: material index past the names";
    sub.Material_p = ZMaterial::LoadShared(Names[static_cast<std::size_t>(material)]);
  }
  return nullptr;
}

const char* ZGraphObjectLoader::Children(PayloadReader& in) {
  if (Depth + 1 > ZGraphObject::MaxChildDepth) return "chunk 127: children nested deeper than 8";
  std::int32_t c = 0;
  if (!in.Count(c, 8)) return "chunk 127: children run past the chunk";
  for (std::int32_t i = 0; i < c; ++i) {
    std::uint32_t id = 0, size = 0;
    const std::uint8_t* bytes = nullptr;
    if (!in.U32(id) || !in.U32(size) || !in.Take(size, bytes)) return "chunk 127: a child runs past the chunk";
    ZGraphObject* child = new ZGraphObject(&Mesh);
    Mesh.Children_vp.push_back(child);
    child->UsesParentMaterials_b = Mesh.SubObjectMode_b;
    void* copy = std::malloc(size > 0 ? size : 1);
    if (copy == nullptr) return "chunk 127: out of memory";
    if (size > 0) std::memcpy(copy, bytes, size);
    ZChunkFile childStream;
    childStream.AttachMemory(copy, size, false);
    if (const char* why = child->LoadRecord(childStream, Names, Depth + 1)) return why;
  }
  if (Mesh.SubObjectMode_b && !Mesh.Children_vp.empty()) {
    ZGraphObject* first = static_cast<ZGraphObject*>(Mesh.Children_vp[0]);
    Mesh.ReleaseSubMeshMaterials();
    Mesh.SubMeshes_v = first->SubMeshes_v;
    for (ZGraphObject::SubMesh& sub : Mesh.SubMeshes_v)
      if (sub.Material_p != nullptr) sub.Material_p->AddRef();
    for (ZGraphObjectBase* child : Mesh.Children_vp) static_cast<ZGraphObject*>(child)->ReleaseSubMeshMaterials();
  }
  return nullptr;
}

const char* ZGraphObjectLoader::Finish() {
  if (SkeletonFailed_b) {
    // The bones read were dropped; without them the skin would deform nothing right.
    if (ZBone* root = Mesh.GetRootBone()) root->DeleteModifiers();
    if (Mesh.RenderData_p != nullptr) Mesh.RenderData_p->SkinRecords_v.clear();
  }
  if (Mesh.SubObjectMode_b) {
    if (Mesh.Children_vp.empty()) return "sub-object mesh without children";
    // A container draws its children; it needs no geometry of its own.
    if (Mesh.RenderData_p == nullptr) return nullptr;
  }
  if (Mesh.RenderData_p == nullptr) return "no chunk 122";
  const ZGraphObject::RenderData& data = *Mesh.RenderData_p;
  const long long nv = static_cast<long long>(data.Vertices_v.size());
  const long long ni = static_cast<long long>(data.Indices_v.size());
  for (const ZGraphObject::SubMesh& s : Mesh.SubMeshes_v) {
    if (s.FirstVertex < 0 || s.VertexCount < 0 || s.VertexCount > 65535 ||
        static_cast<long long>(s.FirstVertex) + s.VertexCount > nv)
      return "sub-mesh vertices outside the vertex array";
    if (s.FirstIndex < 0 || s.IndexCount < 0 || s.IndexCount % 3 != 0 || s.FirstIndex % 3 != 0 ||
        static_cast<long long>(s.FirstIndex) + s.IndexCount > ni)
      return "sub-mesh indices outside the index array";
    for (int k = 0; k < s.IndexCount; ++k)
      if (data.Indices_v[static_cast<std::size_t>(s.FirstIndex + k)] >= s.VertexCount)
        return "index past its sub-mesh's vertices";
  }
  return nullptr;
}

// ---------------------------------------------------------------------------

ZResource* ZGraphObject::CreateFromChunk(ZChunkFile& stream, std::uint32_t) {
  if (!stream.IsReady() || stream.GetChunkId() != GOCHUNK_GRAPHOBJECT) return nullptr;
  std::vector<std::uint8_t> payload;
  if (!ReadPayload(stream, payload)) {
    Report(stream.GetPath(), "chunk 128 cannot be read");
    return nullptr;
  }
  PayloadReader in(payload.data(), payload.size());
  std::int32_t n = 0;
  if (!in.Count(n, 4)) {
    Report(stream.GetPath(), "chunk 128: names run past the chunk");
    return nullptr;
  }
  std::vector<ZString> names;
  for (std::int32_t i = 0; i < n; ++i) {
    std::uint32_t length = 0;
    const std::uint8_t* bytes = nullptr;
    if (!in.U32(length) || !in.Take(length, bytes)) {
      Report(stream.GetPath(), "chunk 128: a name runs past the chunk");
      return nullptr;
    }
    if (length > static_cast<std::uint32_t>(MaxNameBytes)) {
      Report(stream.GetPath(), "chunk 128: a material name of 100 bytes or more");
      return nullptr;
    }
    names.emplace_back(std::string(reinterpret_cast<const char*>(bytes), length).c_str());
  }
  ZGraphObject* mesh = new ZGraphObject(nullptr);
  if (!mesh->Load(stream, names)) {
    mesh->Release();
    return nullptr;
  }
  for (const SubMesh& s : mesh->SubMeshes_v)
    if (s.Material_p != nullptr && s.Material_p->RecieveShadows) mesh->ReceivesShadows_b = true;
  return mesh;
}

bool ZGraphObject::Load(ZChunkFile& stream, const std::vector<ZString>& names, int depth) {
  const char* why = LoadRecord(stream, names, depth);
  if (why == nullptr) return true;
  Report(stream.GetPath(), why);
  return false;
}

const char* ZGraphObject::LoadRecord(ZChunkFile& stream, const std::vector<ZString>& names, int depth) {
  ZGraphObjectLoader loader(*this, names, depth);
  std::vector<std::uint8_t> payload;
  while (stream.IsReady()) {
    const std::uint64_t next = stream.GetDataOffset() + stream.GetChunkSize();
    if (!ReadPayload(stream, payload)) return "a chunk cannot be read";
    PayloadReader in(payload.data(), payload.size());
    if (const char* why = loader.Chunk(stream.GetChunkId(), in)) return why;
    if (stream.NextChunk()) continue;
    // The end of the data, or a chunk whose header or bytes are cut off.
    if (!SeekTo(stream, next) || !stream.IsEnd()) return "a chunk is cut off";
    break;
  }
  if (const char* why = loader.Finish()) return why;
  if (const char* why = loader.SkeletonFailure()) {
    char text[1400];
    std::snprintf(text, sizeof text, "mesh %s: skeleton not loaded (%s), drawn undeformed\n",
                  stream.GetPath().empty() ? "(memory)" : stream.GetPath().c_str(), why != nullptr ? why : "bad record");
    OutputDebugStringA(text);
  }
  PostProcess(stream);
  return nullptr;
}

void ZGraphObject::PostProcess(ZChunkFile& stream) {
  if (SubObjectMode_b) {
    ZGraphObjectBase* first = Children_vp[0];
    AxisAlignedBox = first->GetAxisAlignedBox();
    OutOfDate_b[Bound_AxisAlignedBox] = 0;
    GetGroupsAnimator(true)->SetGroupCount(static_cast<int>(Children_vp.size()));
  } else if (IsSkinned()) {
    // One group per skeleton frame: the cache holds the skin's bounds at each.
    GetGroupsAnimator(true)->SetGroupCount(GetRootBone()->GetNumberOfKeyframes());
  }
  ZString cachePath;
  if (GetBoundsCachePath(stream.GetPath(), cachePath) && !LoadBounds(cachePath.c_str())) {
    ComputeBounds();
    SaveBounds(cachePath.c_str());
  }
  ReorderForVertexCache();
  BuildFaceTable();
}

bool ZGraphObject::GetBoundsCachePath(const ZString& meshPath, ZString& cachePath) {
  const std::string path = meshPath.c_str();
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.find('.', nameStart);
  if (dot == std::string::npos) return false;
  cachePath = (path.substr(0, dot) + "_bnds.bnd").c_str();
  return true;
}

void ZGraphObject::ReorderForVertexCache() {
  if (RenderData_p == nullptr || RenderData_p->Indices_v.empty() || SubMeshes_v.empty()) return;
  RenderData& data = *RenderData_p;
  WhTriStrip kit;
  kit.SetCacheSize(16);
  kit.SetListsOnly(true);
  std::vector<WhPrimitiveGroup> groups;
  std::vector<std::uint16_t> remapped;
  std::vector<int> oldOfNew;
  for (const SubMesh& s : SubMeshes_v) {
    if (s.IndexCount == 0) continue;
    const bool made = kit.GenerateStrips(&data.Indices_v[static_cast<std::size_t>(s.FirstIndex)], s.IndexCount,
                                         s.VertexCount, groups);
    const std::size_t numSections = made ? groups.size() : 0;
    ZASSERT(numSections == 1);
    if (numSections != 1) continue;
    WhTriStrip::RemapIndices(groups[0], s.VertexCount, remapped, oldOfNew);
    const std::size_t first = static_cast<std::size_t>(s.FirstVertex);
    // Slots no triangle uses keep what they held.
    std::vector<ZVertex> vertices(data.Vertices_v.begin() + first, data.Vertices_v.begin() + first + s.VertexCount);
    for (std::size_t n = 0; n < oldOfNew.size(); ++n) vertices[n] = data.Vertices_v[first + oldOfNew[n]];
    if (!data.Normals_v.empty()) {
      std::vector<ZVector3> normals(data.Normals_v.begin() + first, data.Normals_v.begin() + first + s.VertexCount);
      for (std::size_t n = 0; n < oldOfNew.size(); ++n) normals[n] = data.Normals_v[first + oldOfNew[n]];
      std::copy(normals.begin(), normals.end(), data.Normals_v.begin() + first);
    }
    if (data.SkinRecords_v.size() == data.Vertices_v.size() && s.VertexCount > 0) {
      std::vector<ZSkinInfluence> skin(data.SkinRecords_v.begin() + first, data.SkinRecords_v.begin() + first + s.VertexCount);
      for (std::size_t n = 0; n < oldOfNew.size(); ++n) skin[n] = data.SkinRecords_v[first + oldOfNew[n]];
      std::copy(skin.begin(), skin.end(), data.SkinRecords_v.begin() + first);
    }
    std::copy(vertices.begin(), vertices.end(), data.Vertices_v.begin() + first);
    std::copy(remapped.begin(), remapped.end(), data.Indices_v.begin() + s.FirstIndex);
  }
  BaseColors_v.clear();
  for (const ZVertex& v : data.Vertices_v) BaseColors_v.push_back(v.Color);
}

void ZGraphObject::BuildFaceTable() {
  if (SubObjectMode_b) {
    ZGraphObject* first = static_cast<ZGraphObject*>(Children_vp[0]);
    if (RenderData_p != nullptr && first->RenderData_p != nullptr) RenderData_p->FaceTable_v = first->RenderData_p->FaceTable_v;
    return;
  }
  if (RenderData_p == nullptr) return;
  RenderData& data = *RenderData_p;
  data.FaceTable_v.assign(data.Indices_v.size() / 3, 0);
  for (std::size_t i = 0; i < SubMeshes_v.size(); ++i) {
    const SubMesh& s = SubMeshes_v[i];
    for (int t = 0; t < s.IndexCount / 3; ++t) data.FaceTable_v[static_cast<std::size_t>(s.FirstIndex / 3 + t)] = static_cast<std::int8_t>(i);
  }
}

// ---------------------------------------------------------------------------
// Bounds cache

bool ZGraphObject::LoadBounds(const char* cachePath) {
  ZChunkFile file(cachePath, ZChunkFile_Read, true, MaxBoundsCacheBytes); // a few dozen bytes: read in one go
  if (!file.IsReady()) return false;
  ZGroupsAnimator* animator = GetGroupsAnimator();
  if (file.GetChunkId() == GOCHUNK_GROUP_BOUNDS) {
    if (animator == nullptr || !file.Seek(file.GetDataOffset())) return false;
    std::vector<ZGroupBounds> previous = animator->GetBoundsTable();
    if (!animator->ReadGroupBounds(file) ||
        static_cast<int>(animator->GetBoundsTable().size()) != animator->GetGroupCount()) {
      animator->SetBoundsTable(previous);
      return false;
    }
    OutOfDate_b[Bound_OrientedBox] = 1;
    CopyBoundsToReference();
    OutOfDate_b[Bound_OrientedBox] = 1;
    return true;
  }
  if (file.GetChunkId() == GOCHUNK_BOX_BOUNDS) {
    if (animator != nullptr || file.GetChunkSize() < ZBox3::RecordSize || !file.Seek(file.GetDataOffset())) return false;
    std::uint8_t record[ZBox3::RecordSize];
    ZBox3 box;
    if (!file.ReadBytes(record, sizeof record) || !box.ReadRecord(record, sizeof record)) return false;
    OrientedBox = box;
    OutOfDate_b[Bound_OrientedBox] = 0;
    CopyBoundsToReference();
    return true;
  }
  return false;
}

void ZGraphObject::ComputeBounds() {
  OutOfDate_b[Bound_OrientedBox] = 0;
  if (ZGroupsAnimator* animator = GetGroupsAnimator()) {
    animator->BuildGroupBounds();
    OutOfDate_b[Bound_OrientedBox] = 1;
  } else {
    std::vector<ZVector3> points;
    GatherPositions(points);
    ++MinimumBoxCalls;
    ZCont3D::MinimumBox(OrientedBox, static_cast<int>(points.size()), points.data());
  }
  // The reference set is filled as a read cache would fill it, so that the
  // first load of a mesh answers the same as every later one.
  CopyBoundsToReference();
}

bool ZGraphObject::SaveBounds(const char* cachePath) {
  // The cache replaces what stood under its name (a stale cache, or a link to
  // anywhere) only once it is complete; it is never written through.
  ZChunkFile file;
  if (!file.Open(cachePath, ZChunkFile_Replace, false, MaxBoundsCacheBytes)) return false;
  bool ok = file.WriteInt(1) && file.WriteInt(1);
  if (ZGroupsAnimator* animator = GetGroupsAnimator()) {
    ok = file.BeginChunk(GOCHUNK_GROUP_BOUNDS, 10000) && animator->WriteGroupBounds(file) &&
         file.EndChunk(GOCHUNK_GROUP_BOUNDS) && ok;
  } else {
    std::uint8_t record[ZBox3::RecordSize];
    OrientedBox.WriteRecord(record);
    ok = file.BeginChunk(GOCHUNK_BOX_BOUNDS, 10000) && file.WriteBytes(record, sizeof record) &&
         file.EndChunk(GOCHUNK_BOX_BOUNDS) && ok;
  }
  if (!ok) return false; // the file, not closed, replaces nothing
  return file.Close();
}
