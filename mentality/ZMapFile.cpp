// The nodes-map file (.ndm): a chunk file with header 0, 0 holding one map
// chunk for the root. A map chunk holds, in order, the owner chunk (the owner's
// slot in the scene's object table and the map's name), the root's grid, a node
// block (the root's node records and cell table, or a sub-map's node ids), the
// named sub-maps and the object maps, each of those a map chunk again.
//
// Owner slots are counted from the landscape's own slot (the landscape 0, the
// terrain nodes and objects its map brought after it, in the order the scene
// registered them), so that a file written after other maps were loaded reads
// back in any later session; -1 stands for no owner.
//
// Every count, id and order is checked on reading: a file that breaks one
// leaves the map empty and the scene builds it anew.
#include "mentality/ZMap.h"

#include "core/ShowErrorBox.h"
#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZGraphObjClassId.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/world/ZScene.h"

#include <bit>
#include <cstring>
#include <string>

namespace {

constexpr const char* OwnerErrorText = "Error in nodes map.GetLatest version!";

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v >> 16));
  out.push_back(std::uint8_t(v >> 24));
}

std::uint32_t GetU32(const std::uint8_t* in) {
  return std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16) |
         (std::uint32_t(in[3]) << 24);
}

std::int32_t GetI32(const std::uint8_t* in) { return static_cast<std::int32_t>(GetU32(in)); }

bool WriteFloat(ZChunkFile& w, float f) { return w.WriteInt(std::bit_cast<std::int32_t>(f)); }

bool ReadFloat(ZChunkFile& r, float& f) {
  std::uint32_t u = 0;
  if (!r.ReadInt(&u)) return false;
  f = std::bit_cast<float>(u);
  return true;
}

// The payload of the reader's current chunk as a reader of its own.
struct ChunkPayload {
  ZChunkFile Reader;
  std::uint64_t Size = 0;
  std::uint64_t Remaining() { return Size - Reader.Tell(); }
};

bool OpenPayload(ZChunkFile& reader, ChunkPayload& payload) {
  payload.Size = reader.GetChunkSize();
  return reader.CopyChunkTo(payload.Reader, true);
}

} // namespace

// ---------------------------------------------------------------------------
// Writing

bool ZMap::SaveToFile(const char* path) {
  if (path == nullptr || path[0] == '\0') return false;
  // The file replaces the old one when complete: a failed write keeps the
  // previous file, and a link at the path is replaced, not written through.
  ZChunkFile file;
  if (!file.Open(path, ZChunkFile_Replace, false, MaxFileBytes)) return false;
  bool ok = file.WriteInt(0);
  ok = file.WriteInt(0) && ok;
  ok = SaveToBF(file) && ok;
  if (!ok) return false; // the file, not closed, replaces nothing
  return file.Close();
}

bool ZMap::SaveToBF(ZChunkFile& w) const {
  bool ok = w.BeginChunk(Chunk_Map, 64);
  ok = w.BeginChunk(Chunk_Owner, 16) && ok;
  ok = w.WriteInt(Scene_p != nullptr ? Scene_p->GetMapSlot(Owner_p) : -1) && ok;
  ok = w.WriteString(Name.c_str()) && ok;
  ok = w.EndChunk(Chunk_Owner) && ok;

  std::vector<std::uint8_t> bytes;
  if (Parent_p != nullptr) {
    if (!NodeIds_v.empty()) {
      bytes.reserve(NodeIds_v.size() * 4);
      for (std::int32_t id : NodeIds_v) PutU32(bytes, static_cast<std::uint32_t>(id));
      ok = w.BeginChunk(Chunk_Map, static_cast<unsigned>(bytes.size() + 8)) && ok;
      ok = w.WriteInt(0) && ok;
      ok = w.WriteInt(static_cast<std::int32_t>(NodeIds_v.size())) && ok;
      ok = w.WriteBytes(bytes.data(), bytes.size()) && ok;
      ok = w.EndChunk(Chunk_Map) && ok;
    }
  } else {
    ok = w.BeginChunk(Chunk_Grid, 20) && ok;
    ok = w.WriteInt(CellsX - 1) && ok;
    ok = w.WriteInt(CellsZ - 1) && ok;
    ok = WriteFloat(w, OriginX) && ok;
    ok = WriteFloat(w, OriginZ) && ok;
    ok = WriteFloat(w, CellSize) && ok;
    ok = w.EndChunk(Chunk_Grid) && ok;

    bytes.reserve(static_cast<std::size_t>(Allocator) * ZMapNode::RecordSize);
    for (std::int32_t k = 0; k < Allocator; ++k) {
      const ZMapNode& n = Nodes_p[static_cast<std::size_t>(k)];
      for (std::int32_t v : {n.Id, n.UpId, n.DownId, n.I, n.J}) PutU32(bytes, static_cast<std::uint32_t>(v));
      PutU32(bytes, std::bit_cast<std::uint32_t>(n.Top));
      PutU32(bytes, std::bit_cast<std::uint32_t>(n.Bottom));
    }
    std::vector<std::uint8_t> cells;
    cells.reserve(Cells_p.size() * 4);
    for (std::int32_t id : Cells_p) PutU32(cells, static_cast<std::uint32_t>(id));
    ok = w.BeginChunk(Chunk_Map, static_cast<unsigned>(bytes.size() + cells.size() + 12)) && ok;
    ok = w.WriteInt(1) && ok;
    ok = w.WriteInt(Allocator) && ok;
    ok = w.WriteBytes(bytes.data(), bytes.size()) && ok;
    ok = w.WriteInt(static_cast<std::int32_t>(Cells_p.size())) && ok;
    ok = w.WriteBytes(cells.data(), cells.size()) && ok;
    ok = w.EndChunk(Chunk_Map) && ok;
  }

  ok = w.BeginChunk(Chunk_NamedMaps, 64) && ok;
  ok = w.WriteInt(static_cast<std::int32_t>(NamedMaps.size())) && ok;
  for (const auto& entry : NamedMaps) ok = entry.second->SaveToBF(w) && ok;
  ok = w.EndChunk(Chunk_NamedMaps) && ok;

  ok = w.BeginChunk(Chunk_ChildMaps, 64) && ok;
  ok = w.WriteInt(static_cast<std::int32_t>(ChildMaps_vp.size())) && ok;
  for (const ZMap* child : ChildMaps_vp) ok = child->SaveToBF(w) && ok;
  ok = w.EndChunk(Chunk_ChildMaps) && ok;

  ok = w.EndChunk(Chunk_Map) && ok;
  return ok;
}

// ---------------------------------------------------------------------------
// Reading

bool ZMap::LoadFromFile(const char* path) {
  Clear();
  if (path == nullptr) return false;
  ZChunkFile file(path, ZChunkFile_Read, true, MaxFileBytes);
  if (!file.IsReady() || file.GetChunkId() != Chunk_Map) return false;
  ZChunkFile payload;
  if (!file.CopyChunkTo(payload, true) || !LoadFromBF(payload) || CellsX == 0 || Cells_p.empty()) {
    Clear();
    return false;
  }
  return true;
}

bool ZMap::LoadFromBF(ZChunkFile& reader) { return LoadFromBF(reader, 0); }

bool ZMap::LoadFromBF(ZChunkFile& reader, int depth) {
  if (depth > MaxNesting) return false;
  bool grid = false, nodes = false, owner = false;
  std::uint64_t end = 0;
  while (reader.NextChunk()) {
    end = reader.GetDataOffset() + reader.GetChunkSize();
    const std::uint32_t id = reader.GetChunkId();
    ChunkPayload payload;
    switch (id) {
    case Chunk_Owner:
      if (owner || !OpenPayload(reader, payload) || !LoadOwner(payload.Reader)) return false;
      owner = true;
      break;
    case Chunk_Grid: {
      // Only the root has a grid, once, before its nodes.
      if (Parent_p != nullptr || grid || nodes || !OpenPayload(reader, payload)) return false;
      std::int32_t x1 = 0, z1 = 0;
      float ox = 0.0f, oz = 0.0f, cell = 0.0f;
      if (!payload.Reader.ReadInt(&x1) || !payload.Reader.ReadInt(&z1) || !ReadFloat(payload.Reader, ox) ||
          !ReadFloat(payload.Reader, oz) || !ReadFloat(payload.Reader, cell))
        return false;
      if (x1 < 0 || z1 < 0 || (std::int64_t(x1) + 1) * (std::int64_t(z1) + 1) > MaxCells) return false;
      CreateGrid(ox, oz, x1, z1, cell);
      if (CellsX == 0) return false;
      grid = true;
      break;
    }
    case Chunk_Map:
      if (nodes || !OpenPayload(reader, payload) || !LoadNodeBlock(payload.Reader, payload.Size)) return false;
      nodes = true;
      break;
    case Chunk_NamedMaps:
    case Chunk_ChildMaps:
      // Sub-maps name the root's nodes: the root's own come first.
      if (Parent_p == nullptr && !nodes) return false;
      if (!OpenPayload(reader, payload) || !LoadMapList(payload.Reader, payload.Size, id == Chunk_NamedMaps, depth))
        return false;
      break;
    default:
      break; // unknown chunks are skipped
    }
  }
  // The chunks must fill the payload exactly: anything else is a damaged chunk.
  return reader.Seek(end) && reader.IsEnd();
}

bool ZMap::LoadOwner(ZChunkFile& r) {
  std::int32_t slot = -1;
  char name[MaxNameLength + 1];
  if (!r.ReadInt(&slot) || !r.ReadString(name, sizeof name)) return false;
  ZGraphObjectBase* object = Scene_p != nullptr ? Scene_p->GetMapSlotObject(slot) : nullptr;
  if (MayOwn(object)) {
    Owner_p = object;
    GiveToOwner();
  } else {
    if (!OwnerErrorShown_b) {
      OwnerErrorShown_b = true;
      ShowErrorBox(OwnerErrorText, 0);
    }
    Owner_p = nullptr;
  }
  Name = name;
  ReadSurfaceModule(true);
  return true;
}

// An owner is a mesh or a terrain object. A mesh owns one branch of the tree:
// its object map (a child of the root, which becomes the mesh's own map) and
// that map's surfaces. When the mesh goes, its map goes with the branch, so a
// map elsewhere naming it (a second object map of the same slot, a terrain
// surface, the root) would keep it after it is freed: such a file breaks the
// limits, and that map loads without an owner. Terrain objects live as long
// as the landscape, which clears the whole tree when it goes.
bool ZMap::MayOwn(const ZGraphObjectBase* object) const {
  if (object == nullptr) return false;
  const int classId = object->GetClassId();
  if (classId == ZGraphObjClassId_Terrain) return true;
  if (classId != ZGraphObjClassId_GraphObject || Parent_p == nullptr) return false;
  if (Parent_p->Parent_p == nullptr) return !InNamedList_b && object->GetMapNode() == nullptr;
  return InNamedList_b && Parent_p->Owner_p == object && object->GetMapNode() == Parent_p;
}

bool ZMap::LoadNodeBlock(ZChunkFile& r, std::uint64_t size) {
  std::uint32_t form = 0, n = 0;
  if (!r.ReadInt(&form) || !r.ReadInt(&n)) return false;
  const std::uint64_t remaining = size - r.Tell();
  ZMap* root = GetRootMap();

  if (Parent_p != nullptr) {
    if (form != 0 || std::uint64_t(n) * 4 > remaining) return false;
    std::vector<std::uint8_t> bytes(std::size_t(n) * 4);
    if (n > 0 && !r.ReadBytes(bytes.data(), bytes.size())) return false;
    NodeIds_v.reserve(n);
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::int32_t id = GetI32(&bytes[k * 4]);
      if (id < -1 || id >= root->Allocator) return false;
      ZMapNode* node = NodeAt(id);
      if (node == nullptr) {
        AssertFailed("node", "ZNodesMap", __LINE__, "ZMap::LoadFromBF");
        continue;
      }
      node->Surface_p = this;
      node->Map_p = root;
      NodeIds_v.push_back(id);
    }
    return true;
  }

  // The root: its node records, then its cell table.
  if (form != 1 || Cells_p.empty()) return false;
  const std::uint64_t cells = std::uint64_t(CellsX) * std::uint64_t(CellsZ);
  if (std::uint64_t(n) > 2 * cells || std::uint64_t(n) * ZMapNode::RecordSize > remaining) return false;
  std::vector<std::uint8_t> bytes(std::size_t(n) * ZMapNode::RecordSize);
  if (n > 0 && !r.ReadBytes(bytes.data(), bytes.size())) return false;
  Nodes_p.resize(n);
  Allocator = static_cast<std::int32_t>(n);
  const std::int32_t count = Allocator;
  auto linkOk = [count](std::int32_t id) { return id >= -1 && id < count; };
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint8_t* p = &bytes[std::size_t(k) * ZMapNode::RecordSize];
    ZMapNode& node = Nodes_p[k];
    node.Id = GetI32(p);
    node.UpId = GetI32(p + 4);
    node.DownId = GetI32(p + 8);
    node.I = GetI32(p + 12);
    node.J = GetI32(p + 16);
    node.Top = std::bit_cast<float>(GetU32(p + 20));
    node.Bottom = std::bit_cast<float>(GetU32(p + 24));
    // A record stands at the index of its id, its links name nodes and its cell lies in the grid.
    if (node.Id != static_cast<std::int32_t>(k) || !linkOk(node.UpId) || !linkOk(node.DownId) ||
        !IsInsideGrid(node.I, node.J))
      return false;
    node.Surface_p = this;
    node.Map_p = this;
  }
  for (ZMapNode& node : Nodes_p) ResolveLinks(&node);
  if (!CheckLinks()) return false;

  std::uint32_t c = 0;
  if (!r.ReadInt(&c) || std::uint64_t(c) != cells || std::uint64_t(c) * 4 > size - r.Tell()) return false;
  std::vector<std::uint8_t> table(std::size_t(c) * 4);
  if (!r.ReadBytes(table.data(), table.size())) return false;
  std::size_t k = 0;
  for (std::int32_t i = 0; i < CellsX; ++i)
    for (std::int32_t j = 0; j < CellsZ; ++j, ++k) {
      const std::int32_t id = GetI32(&table[k * 4]);
      if (id < -1 || id >= Allocator) return false;
      if (id < 0) continue;
      ZMapNode* node = GetNodeByID(id);
      Cells_p[CellIndexOf(i, j)] = node->Id;
      if (!(node->GetIPos() == i && node->GetJPos() == j))
        AssertFailed("node->GetIPos() == i && node->GetJPos() == j", "ZNodesMap", __LINE__, "ZMap::LoadFromBF");
      node->Surface_p = this;
      node->Map_p = this;
    }
  return true;
}

bool ZMap::CheckLinks() const {
  // Links go both ways within one cell, and every stack has a bottom (no cycles).
  const std::size_t n = Nodes_p.size();
  for (const ZMapNode& node : Nodes_p) {
    if (node.Up_p != nullptr &&
        (node.Up_p->Down_p != &node || node.Up_p->I != node.I || node.Up_p->J != node.J))
      return false;
    if (node.Down_p != nullptr && node.Down_p->Up_p != &node) return false;
  }
  std::vector<bool> reached(n, false);
  for (const ZMapNode& node : Nodes_p) {
    if (node.Down_p != nullptr) continue;
    for (const ZMapNode* p = &node; p != nullptr; p = p->Up_p) reached[static_cast<std::size_t>(p->Id)] = true;
  }
  for (bool r : reached)
    if (!r) return false;
  return true;
}

bool ZMap::LoadMapList(ZChunkFile& r, std::uint64_t size, bool named, int depth) {
  std::uint32_t n = 0;
  if (!r.ReadInt(&n)) return false;
  if (std::uint64_t(n) * 8 > size - r.Tell()) return false;
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint64_t at = r.Tell();
    std::uint32_t id = 0;
    if (!r.ReadInt(&id) || id != Chunk_Map || !r.Seek(at)) return false;
    ZChunkFile payload;
    if (!r.ExtractNextChunkTo(payload, false, true)) return false;
    ZMap* map = new ZMap();
    map->Parent_p = this;
    map->Scene_p = Scene_p;
    map->InNamedList_b = named;
    if (!map->LoadFromBF(payload, depth + 1)) {
      delete map;
      return false;
    }
    if (named) {
      if (NamedMaps.count(map->Name) != 0) {
        delete map;
        return false;
      }
      NamedMaps[map->Name] = map;
    } else {
      ChildMaps_vp.push_back(map);
    }
  }
  return true;
}
