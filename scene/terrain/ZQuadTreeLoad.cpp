// ZQuadTree: reading a map file. Every count, range and name is checked
// against the chunk that holds it before it is used; a breach fails the load
// with one line naming the chunk. The sub-chunk order inside the quadtree chunk
// is asserted and, when wrong, only ends that chunk's reading.
#include "scene/terrain/ZQuadTree.h"

#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZLittleEndian.h"
#include "core/ZResourceTable.h"
#include "platform/WhDebugOutput.h"
#include "render/ZMaterial.h"
#include "render/ZTexture.h"
#include "scene/base/ZMapLoadHost.h"
#include "scene/base/ZUnitPart.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/terrain/ZColorMap.h"
#include "scene/terrain/ZMapWriter.h"
#include "scene/terrain/ZQuadTreeNode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// A reader over one chunk's payload with the payload's end, so that every
// count can be checked against the bytes that are really there.
struct Payload {
  ZChunkFile Reader;
  // Length of the payload in bytes. The raw copy's positions count from the payload's start, so
  // Tell can be compared with it directly.
  std::uint64_t End = 0;

  bool Open(ZChunkFile& parent) { // the parent's current chunk, read raw
    End = parent.GetChunkSize();
    return parent.CopyChunkTo(Reader, true);
  }
  // Stops at zero when the reader stands past the end; a wrapped subtraction would give a huge
  // number and let the count checks pass.
  std::uint64_t Left() {
    const std::uint64_t at = Reader.Tell();
    return at < End ? End - at : 0;
  }
};

// The same measure for a reader that stands on the chunk itself: its positions include the chunk's
// data offset, so the end is offset plus size. It counts from where the reader is now, so the
// caller must have moved it into the payload first.
std::uint64_t LeftInChunk(ZChunkFile& reader) {
  const std::uint64_t end = reader.GetDataOffset() + reader.GetChunkSize();
  const std::uint64_t at = reader.Tell();
  return at < end ? end - at : 0;
}

// Puts the word together byte by byte, lowest first, so the result does not depend on the host's
// byte order: 01 02 00 00 gives 0x0201, which is 513.
std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// Null for an id that is not listed. Load takes that as an unknown chunk: it is skipped, may
// appear more than once and sets no bit in the seen mask.
const char* ChunkName(std::uint32_t id) {
  switch (id) {
  case ZMapWriter::ResourcesChunk: return "MAP_RESOURCES_CHUNK";
  case ZMapWriter::MaterialsChunk: return "MAP_MATERIALS_CHUNK";
  case ZMapWriter::QuadTreeChunk: return "MAP_QUADTREE_CHUNK";
  case ZMapWriter::ColorMapsChunk: return "MAP_COLORMAPS_CHUNK";
  case ZMapWriter::SceneObjectsChunk: return "MAP_SCENEOBJECTS_CHUNK";
  case ZMapWriter::FogChunk: return "MAP_FOG_CHUNK";
  case ZMapWriter::BoundsChunk: return "MAP_BOUNDS_CHUNK";
  default: return nullptr;
  }
}

// A string of fewer than 256 bytes inside the chunk.
bool ReadName(ZChunkFile& reader, std::uint64_t left, ZString& out) {
  std::uint32_t length = 0;
  // The test for four bytes comes first because left - 4 would wrap below that. A length of 255 is
  // the longest taken, which leaves the last byte of the buffer for the terminating zero.
  if (left < 4 || !reader.ReadInt(&length) || length >= 256 || length > left - 4) return false;
  char buffer[256];
  if (!reader.ReadBytes(buffer, length)) return false;
  buffer[length] = 0;
  out = ZString(buffer);
  return true;
}

} // namespace

// Returns false in each case, so a reader can report and leave in one statement. The first breach
// is the one kept and printed; later ones, met while the calls unwind, do not overwrite it.
bool ZQuadTree::Fail(const char* chunk, const char* what) {
  if (LoadError.empty()) {
    LoadError = ZString(chunk) + ": " + what;
    std::printf("map file: %s\n", LoadError.c_str());
  }
  return false;
}

bool ZQuadTree::Load(ZChunkFile& reader) { return Load(reader, ZMapLoadHost::Get()); }

// Goes through the top-level chunks in file order and hands the known ones to their readers. The
// readers report a breach through LoadError; their return values are not looked at here. The
// triangle list, the domain node map and the static buffers are made after the last chunk, and a
// failed load returns before them. The host may be null: the map then loads without its objects.
bool ZQuadTree::Load(ZChunkFile& reader, ZMapLoadHost* host) {
  LoadError = ZString();
  std::vector<ZTexture*> textures;
  std::vector<ZMaterial*> materials;
  std::uint32_t seen = 0; // one bit per known top-level chunk
  bool ok = reader.IsReady() || Fail("map", "no chunk");
  while (ok) {
    const std::uint32_t id = reader.GetChunkId();
    if (const char* name = ChunkName(id)) {
      // The resources chunk has bit 0 and the others follow by their distance from it, so a new
      // known id must lie less than 32 above ResourcesChunk for the shift to be defined.
      const std::uint32_t bit = 1u << (id - ZMapWriter::ResourcesChunk);
      if ((seen & bit) != 0) {
        ok = Fail(name, "appears twice");
        break;
      }
      // Scene objects are tinted from the colour maps while they load, and reading the quadtree
      // deletes the root node with the objects filed in it. Either chunk coming after the objects
      // would therefore miss them or throw them out.
      if ((id == ZMapWriter::QuadTreeChunk || id == ZMapWriter::ColorMapsChunk) &&
          (seen & (1u << (ZMapWriter::SceneObjectsChunk - ZMapWriter::ResourcesChunk))) != 0) {
        ok = Fail(name, "after MAP_SCENEOBJECTS_CHUNK");
        break;
      }
      seen |= bit;
    }
    switch (id) {
    case ZMapWriter::ResourcesChunk: {
      ZChunkFile sub;
      if (reader.GetChunkSize() > 0 && reader.CopyChunkTo(sub, false)) ReadResourcesChunk(sub, textures);
      break;
    }
    case ZMapWriter::MaterialsChunk: {
      // The readers that work on this reader itself measure the room left from its position, so it
      // has to stand at the payload's start.
      reader.Seek(reader.GetDataOffset());
      ReadMaterialsChunk(reader, materials);
      break;
    }
    case ZMapWriter::QuadTreeChunk: {
      ZChunkFile sub;
      // An empty chunk asserts but leaves LoadError empty, so the loop goes on with the next
      // top-level chunk.
      if (reader.GetChunkSize() == 0 || !reader.WindowChunkTo(sub, false))
        AssertFailed("id == MAP_GEOMETRY_CHUNK", "ZQuadTree", __LINE__, "ZQuadTree::LoadQuadTree");
      else
        LoadQuadTree(sub, materials);
      break;
    }
    case ZMapWriter::ColorMapsChunk:
      reader.Seek(reader.GetDataOffset());
      ReadColorMapsChunk(reader);
      break;
    case ZMapWriter::SceneObjectsChunk:
      reader.Seek(reader.GetDataOffset());
      LoadSceneObjects(reader, host);
      break;
    case ZMapWriter::FogChunk: {
      reader.Seek(reader.GetDataOffset());
      std::uint8_t bytes[36];
      // Two words, three floats and four colour floats make 8 + 12 + 16 = 36 bytes. A longer chunk
      // is accepted and its tail skipped; a shorter one leaves the fog as it was.
      if (reader.GetChunkSize() < sizeof bytes || !reader.ReadBytes(bytes, sizeof bytes)) {
        Fail("MAP_FOG_CHUNK", "shorter than 36 bytes");
        break;
      }
      Fog.Enabled = U32(bytes);
      Fog.Mode = U32(bytes + 4);
      Fog.Start = ZGetFloatLE(bytes + 8);
      Fog.End = ZGetFloatLE(bytes + 12);
      Fog.Density = ZGetFloatLE(bytes + 16);
      for (int k = 0; k < 4; ++k) Fog.Color[k] = ZGetFloatLE(bytes + 20 + 4 * k);
      break;
    }
    case ZMapWriter::BoundsChunk:
      reader.Seek(reader.GetDataOffset());
      ReadBoundsChunk(reader);
      break;
    default:
      break;
    }
    // This is where a breach inside one of the readers ends the load.
    if (!LoadError.empty()) {
      ok = false;
      break;
    }
    // The end of the data ends the map; a chunk header that does not fit is damage.
    if (!reader.Seek(reader.GetDataOffset() + reader.GetChunkSize()) || reader.IsEnd()) break;
    if (!reader.NextChunk()) ok = Fail("map", "damaged chunk header");
  }
  // The map keeps every material it lists, drawn by its batches or not (the
  // blended variant of a tile without blended quads, a tile whose quads were
  // all dropped): one asked for by name later is the one made with the map's
  // own tile, which goes once nothing holds it.
  for (ZMaterial* material : Materials_vp)
    if (material != nullptr) material->Release();
  Materials_vp.clear();
  // On success the new references move to the tree and the local list is left empty, so the loop
  // below releases nothing. On failure they are still in the local list and are released there.
  // Batches hold references of their own, so they are not affected.
  if (ok) materials.swap(Materials_vp);
  for (ZMaterial* material : materials)
    if (material != nullptr) material->Release();
  for (ZTexture* texture : textures) texture->Release();
  if (!ok) return false;
  // The list gets one entry per index. The root must be complete by now, since the nodes are
  // walked to fill it; a map without a quadtree chunk may have no root at all.
  Triangles_v.clear();
  Triangles_v.reserve(Indices_v.size());
  if (Root_p != nullptr) Root_p->CollectTriangles();
  BuildDomainNodesMap();
  if (host != nullptr) host->EndLoad();
  BuildStaticBuffers();
  return true;
}

bool ZQuadTree::ReadResourcesChunk(ZChunkFile& reader, std::vector<ZTexture*>& textures) {
  ZResourceTable* table = ZResourceTable::GetActive();
  while (reader.IsReady()) {
    // An embedded texture that does not load is left out; the materials that
    // name it report it when they look it up.
    ZResource* made = reader.GetChunkId() == 0x74 ? ZTexture::CreateFromChunkFile(reader, 0) : nullptr;
    // The cast gives null both for a chunk that made nothing and for a resource of another class;
    // the second kind is released below.
    if (ZTexture* texture = dynamic_cast<ZTexture*>(made)) {
      if (table != nullptr) {
        table->AddResource(texture->GetName().c_str(), texture);
        texture->Release();
      }
      textures.push_back(texture);
    } else if (made != nullptr) {
      made->Release();
    }
    if (!reader.NextChunk()) break;
  }
  return true;
}

bool ZQuadTree::ReadMaterialsChunk(ZChunkFile& reader, std::vector<ZMaterial*>& materials) {
  std::uint32_t count = 0;
  if (LeftInChunk(reader) < 4 || !reader.ReadInt(&count)) return Fail("MAP_MATERIALS_CHUNK", "no count");
  // A name takes at least its four length bytes, so this bounds the count before anything is
  // allocated for it: 1000 names need 4000 bytes left. The product is made in 64 bits because
  // 0x40000000 * 4 would wrap to 0 in 32.
  if (static_cast<std::uint64_t>(count) * 4 > LeftInChunk(reader)) return Fail("MAP_MATERIALS_CHUNK", "more names than the chunk holds");
  for (ZMaterial* material : materials)
    if (material != nullptr) material->Release();
  // The slots start as null, so that a failure halfway leaves a list that Load can still clean up:
  // it releases the materials found so far and passes over the rest.
  materials.assign(count, nullptr);
  MaterialNames_v.assign(count, ZString());
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!ReadName(reader, LeftInChunk(reader), MaterialNames_v[i]))
      return Fail("MAP_MATERIALS_CHUNK", "a name of 256 bytes or more, or past the chunk");
    // The position in this list is the material index that the batch records use, so a material
    // that does not load keeps its place as null instead of moving the others up.
    materials[i] = ZMaterial::LoadShared(MaterialNames_v[i]);
  }
  return true;
}

// Reads the sub-chunks in a fixed order: geometry, normals (which may be missing), adjacency,
// nodes. Each step leans on the one before: the normals and lists are checked against the vertex
// and index counts, the batches against the arrays. Breaches reported by Fail stop the whole map,
// while the asserted ones leave LoadError empty and just end this chunk.
bool ZQuadTree::LoadQuadTree(ZChunkFile& reader, const std::vector<ZMaterial*>& materials) {
  // Geometry.
  if (!reader.IsReady() || reader.GetChunkId() != ZMapWriter::GeometryChunk) {
    AssertFailed("id == MAP_GEOMETRY_CHUNK", "ZQuadTree", __LINE__, "ZQuadTree::LoadQuadTree");
    return false;
  }
  std::uint32_t n = 0, m = 0;
  if (LeftInChunk(reader) < 4 || !reader.ReadInt(&n)) return Fail("MAP_GEOMETRY_CHUNK", "no vertex count");
  // The extra 4 is the index count that follows the vertices, so that it can be read below without
  // a check of its own. The sum is 64-bit because a large count would wrap.
  if (static_cast<std::uint64_t>(n) * sizeof(ZVertex) + 4 > LeftInChunk(reader))
    return Fail("MAP_GEOMETRY_CHUNK", "more vertices than the chunk holds");
  // On a little-endian host the stored records are the in-memory ones: read in place.
  constexpr bool Native = std::endian::native == std::endian::little;
  std::vector<std::uint8_t> bytes;
  Vertices_v.resize(n);
  BaseColors_v.resize(n);
  if constexpr (Native) {
    // The result is not looked at: the bytes were found to be there above.
    reader.ReadBytes(Vertices_v.data(), static_cast<std::size_t>(n) * sizeof(ZVertex));
  } else {
    bytes.resize(static_cast<std::size_t>(n) * sizeof(ZVertex));
    reader.ReadBytes(bytes.data(), bytes.size());
    for (std::uint32_t v = 0; v < n; ++v) {
      // The stored record has the size of ZVertex, eight fields of four bytes, so the same stride
      // serves the file and the array.
      const std::uint8_t* p = bytes.data() + static_cast<std::size_t>(v) * sizeof(ZVertex);
      ZVertex& vertex = Vertices_v[v];
      vertex.PosX = ZGetFloatLE(p);
      vertex.PosY = ZGetFloatLE(p + 4);
      vertex.PosZ = ZGetFloatLE(p + 8);
      vertex.Color = U32(p + 12);
      vertex.U0 = ZGetFloatLE(p + 16);
      vertex.V0 = ZGetFloatLE(p + 20);
      vertex.U1 = ZGetFloatLE(p + 24);
      vertex.V1 = ZGetFloatLE(p + 28);
    }
  }
  // ApplyLightsTo writes lit colours over those in Vertices_v and works them out from this
  // untouched copy. Without it, each relighting would start from the result of the last one.
  for (std::uint32_t v = 0; v < n; ++v) BaseColors_v[v] = Vertices_v[v].Color;
  if (!reader.ReadInt(&m)) return Fail("MAP_GEOMETRY_CHUNK", "no index count");
  // Indices are 16 bits wide and count from their batch's first vertex, so the tree as a whole may
  // hold more than 65536 vertices.
  if (static_cast<std::uint64_t>(m) * 2 > LeftInChunk(reader)) return Fail("MAP_GEOMETRY_CHUNK", "more indices than the chunk holds");
  Indices_v.resize(m);
  if constexpr (Native) {
    reader.ReadBytes(Indices_v.data(), static_cast<std::size_t>(m) * 2);
  } else {
    bytes.resize(static_cast<std::size_t>(m) * 2);
    reader.ReadBytes(bytes.data(), bytes.size());
    for (std::uint32_t i = 0; i < m; ++i)
      Indices_v[i] = static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }

  // Normals.
  const bool more = reader.NextChunk();
  if (more && reader.GetChunkId() == ZMapWriter::NormalsChunk) {
    std::uint32_t count = 0;
    // The draws pass vertices and normals from the same position of two arrays, so the counts have
    // to be equal.
    if (LeftInChunk(reader) < 4 || !reader.ReadInt(&count) || count != n)
      return Fail("MAP_NORMALS_CHUNK", "not one normal per vertex");
    if (static_cast<std::uint64_t>(count) * 12 > LeftInChunk(reader)) return Fail("MAP_NORMALS_CHUNK", "more normals than the chunk holds");
    Normals_v.resize(count);
    // Reading straight into the array needs three packed floats per normal in the file's byte
    // order; otherwise the normals are put together from bytes.
    if constexpr (Native && sizeof(ZVector3) == 12 && std::is_trivially_copyable_v<ZVector3>) {
      reader.ReadBytes(Normals_v.data(), static_cast<std::size_t>(count) * 12);
    } else {
      bytes.resize(static_cast<std::size_t>(count) * 12);
      reader.ReadBytes(bytes.data(), bytes.size());
      for (std::uint32_t v = 0; v < count; ++v)
        Normals_v[v] = ZVector3(ZGetFloatLE(&bytes[12 * v]), ZGetFloatLE(&bytes[12 * v + 4]), ZGetFloatLE(&bytes[12 * v + 8]));
    }
    reader.NextChunk();
  } else {
    std::printf("map file doesn't contain vertex normals. please, reexport.\n");
    // Stands in for the missing chunk with normals that point straight up. The reader is not moved
    // on here, because the chunk it stands on should already be the adjacency chunk.
    Normals_v.assign(n, ZVector3(0.0f, 1.0f, 0.0f));
  }

  // Adjacency.
  if (!more || !reader.IsReady() || reader.GetChunkId() != ZMapWriter::AdjacenciesChunk) {
    AssertFailed("id == MAP_ADJACENCIES_CHUNK", "ZQuadTree", __LINE__, "ZQuadTree::LoadQuadTree");
    return false;
  }
  std::uint32_t lists = 0;
  if (LeftInChunk(reader) < 4 || !reader.ReadInt(&lists)) return Fail("MAP_ADJACENCIES_CHUNK", "no list count");
  // No lists at all asserts, but the reading goes on to the nodes.
  if (lists == 0) {
    AssertFailed("sz != 0", "ZQuadTree", __LINE__, "ZQuadTree::LoadQuadTree");
  } else {
    if (lists > m / 3) return Fail("MAP_ADJACENCIES_CHUNK", "more lists than triangles");
    // A list takes at least the one byte that holds its length, so there cannot be more lists than
    // bytes left. This also keeps left - lists below from wrapping.
    if (lists > LeftInChunk(reader)) return Fail("MAP_ADJACENCIES_CHUNK", "more lists than the chunk holds");
    // The lists are read in one piece and laid out flat: one neighbour array and a start per list.
    const std::uint64_t left = LeftInChunk(reader);
    bytes.resize(static_cast<std::size_t>(left));
    reader.ReadBytes(bytes.data(), bytes.size());
    Adjacency_v.clear();
    // What remains after one length byte per list, in words of four bytes, is the most neighbours
    // there can be: 39 bytes with 3 lists leave room for (39 - 3) / 4 = 9.
    Adjacency_v.Reserve(lists, static_cast<std::size_t>((left - lists) / 4));
    std::size_t at = 0;
    for (std::uint32_t t = 0; t < lists; ++t) {
      const std::size_t k = at < bytes.size() ? bytes[at] : 0;
      // A list is a length byte k followed by k four-byte numbers: k = 3 takes 13 bytes. The
      // position is tested first, since the subtraction would wrap once it has reached the end.
      if (at >= bytes.size() || k * 4 > bytes.size() - at - 1) return Fail("MAP_ADJACENCIES_CHUNK", "a list past the chunk");
      const std::uint8_t* entries = bytes.data() + at + 1;
      at += 1 + k * 4;
      std::uint32_t* list = Adjacency_v.AppendList(k);
      for (std::size_t e = 0; e < k; ++e) {
        const std::uint32_t neighbour = U32(entries + 4 * e);
        // A neighbour is the number of another list, so it must be below the list count to be
        // usable as an index into the adjacency.
        if (neighbour >= lists) return Fail("MAP_ADJACENCIES_CHUNK", "a neighbour number past the lists");
        list[e] = neighbour;
      }
    }
  }

  // Nodes.
  if (!reader.NextChunk() || reader.GetChunkId() != ZMapWriter::QuadTreeNodeChunk) {
    AssertFailed("id == MAP_QUADTREENODE_CHUNK", "ZQuadTree", __LINE__, "ZQuadTree::LoadQuadTree");
    return false;
  }
  // Deleting the old root takes its children and batches with it and releases the objects filed
  // there. The new root has the tree itself as its parent, which is how ComputeBounds knows where
  // to stop passing heights up.
  delete Root_p;
  Root_p = new ZQuadTreeNode(this, this);
  Root_p->SetScene(GetScene());
  ZChunkFile node;
  bool loaded = false;
  // One counter is shared by the whole recursion: the first batch must start at index 0 and each
  // later one where the batch before it ended.
  std::uint64_t nextIndex = 0;
  if (reader.GetChunkSize() > 0 && reader.WindowChunkTo(node, false))
    loaded = Root_p->Load(node, materials, 1, nextIndex);
  else
    AssertFailed("id == MAP_QUADTREENODE_DATA_CHUNK", "ZQuadTree", __LINE__, "ZQuadTreeNode::Load");
  // A breach in a child is seen here through LoadError, as the recursion does not pass the
  // children's results up.
  if (!LoadError.empty()) return false;
  // Waits until the nodes are loaded, because a node's height range takes in its own vertices and
  // those of its children.
  Root_p->ComputeBounds();
  return loaded;
}

// Reads one node and then, by recursion, its children. The order of reading is node first, then
// children in file order; CollectTriangles repeats it, which keeps the triangle list in step with
// the index array.
bool ZQuadTreeNode::Load(ZChunkFile& reader, const std::vector<ZMaterial*>& materials, int depth,
                         std::uint64_t& nextIndex) {
  // The root is depth 1. The limit bounds the recursion, which a deeply nested file could
  // otherwise drive as deep as its size allows.
  if (depth > ZQuadTree::MaxNodeDepth) return Tree_p->Fail("MAP_QUADTREENODE_CHUNK", "nodes nested deeper than 32");
  if (!reader.IsReady() || reader.GetChunkId() != ZMapWriter::QuadTreeNodeDataChunk) {
    AssertFailed("id == MAP_QUADTREENODE_DATA_CHUNK", "ZQuadTree", __LINE__, "ZQuadTreeNode::Load");
    return false;
  }
  std::uint8_t head[25];
  // Six floats for the box and one flag byte, 25 bytes.
  if (LeftInChunk(reader) < sizeof head || !reader.ReadBytes(head, sizeof head))
    return Tree_p->Fail("MAP_QUADTREENODE_DATA_CHUNK", "shorter than its box");
  // The box is widened by 1 on each side in x and z, so 10 to 20 becomes 9 to 21 and neighbouring
  // nodes overlap a little. The height is taken as stored and grown later by ComputeBounds.
  Box.Min = ZVector3(ZGetFloatLE(head) - 1.0f, ZGetFloatLE(head + 4), ZGetFloatLE(head + 8) - 1.0f);
  Box.Max = ZVector3(ZGetFloatLE(head + 12) + 1.0f, ZGetFloatLE(head + 16), ZGetFloatLE(head + 20) + 1.0f);
  NodeFlag = head[24];
  const std::vector<ZVertex>& vertices = Tree_p->Vertices_v;
  const std::vector<std::uint16_t>& indices = Tree_p->Indices_v;
  for (std::vector<ZQuadTreeBatch>& layer : BatchLayers) {
    std::uint32_t count = 0;
    if (LeftInChunk(reader) < 4 || !reader.ReadInt(&count) || static_cast<std::uint64_t>(count) * 20 > LeftInChunk(reader))
      return Tree_p->Fail("MAP_QUADTREENODE_DATA_CHUNK", "more batches than the chunk holds");
    // The layer gets its final size before CollectBatches takes pointers to its elements.
    layer.resize(count);
    for (ZQuadTreeBatch& batch : layer) {
      std::uint8_t record[20];
      // Needs no check: the room for count records of 20 bytes was tested above.
      reader.ReadBytes(record, sizeof record);
      batch.FirstVertex = U32(record);
      batch.VertexCount = U32(record + 4);
      batch.FirstIndex = U32(record + 8);
      batch.IndexCount = U32(record + 12);
      const std::uint32_t material = U32(record + 16);
      if (material >= materials.size()) return Tree_p->Fail("MAP_QUADTREENODE_DATA_CHUNK", "a material index past the list");
      // Added in 64 bits, since 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass.
      if (static_cast<std::uint64_t>(batch.FirstVertex) + batch.VertexCount > vertices.size())
        return Tree_p->Fail("MAP_QUADTREENODE_DATA_CHUNK", "a batch past the vertices");
      if (static_cast<std::uint64_t>(batch.FirstIndex) + batch.IndexCount > indices.size())
        return Tree_p->Fail("MAP_QUADTREENODE_DATA_CHUNK", "a batch past the indices");
      // The batches share out the index array in walk order, whole triangles each:
      // the triangle list and the ray test's triangle numbers count on it.
      if (batch.FirstIndex != nextIndex)
        return Tree_p->Fail("MAP_QUADTREENODE_DATA_CHUNK", "a batch whose indices do not follow the batch before it");
      if (batch.IndexCount % 3 != 0) return Tree_p->Fail("MAP_QUADTREENODE_DATA_CHUNK", "a batch of part of a triangle");
      nextIndex += batch.IndexCount;
      // Indices are relative to the batch, so staying below its vertex count keeps FirstVertex +
      // index inside the vertices. A deformed copy holds just these vertices and depends on it
      // too.
      for (std::uint32_t k = 0; k < batch.IndexCount; ++k)
        if (indices[batch.FirstIndex + k] >= batch.VertexCount)
          return Tree_p->Fail("MAP_QUADTREENODE_DATA_CHUNK", "an index past its batch's vertices");
      batch.Material_p = materials[material];
      // The batch's own reference, given back by the node's destructor apart from the one the
      // map's list holds.
      if (batch.Material_p != nullptr) batch.Material_p->AddRef();
    }
  }
  // Has to come after the last layer is filled, because it collects pointers into the layers.
  CollectBatches();
  int slot = 0;
  while (reader.NextChunk() && reader.GetChunkId() == ZMapWriter::QuadTreeNodeChunk) {
    if (slot >= 4) return Tree_p->Fail("MAP_QUADTREENODE_CHUNK", "more than four children");
    ZQuadTreeNode* child = new ZQuadTreeNode(this, Tree_p);
    // Hooked into the node before it is loaded, so that a child whose loading fails is still owned
    // and deleted with the tree.
    Children_p[slot++] = child;
    child->SetScene(GetScene());
    ZChunkFile sub;
    if (reader.GetChunkSize() > 0 && reader.WindowChunkTo(sub, false))
      child->Load(sub, materials, depth + 1, nextIndex); // an empty child is not an error
    else
      AssertFailed("id == MAP_QUADTREENODE_DATA_CHUNK", "ZQuadTree", __LINE__, "ZQuadTreeNode::Load");
    if (!Tree_p->GetLoadError().empty()) return false;
  }
  return true;
}

bool ZQuadTree::ReadColorMapsChunk(ZChunkFile& reader) {
  Payload payload;
  if (!payload.Open(reader)) return Fail("MAP_COLORMAPS_CHUNK", "unreadable");
  std::uint8_t head[12];
  if (payload.Left() < sizeof head || !payload.Reader.ReadBytes(head, sizeof head)) return Fail("MAP_COLORMAPS_CHUNK", "no header");
  ColorMapExtentX = ZGetFloatLE(head);
  ColorMapExtentZ = ZGetFloatLE(head + 4);
  const std::uint32_t count = U32(head + 8);
  // At least 8 bytes are asked for per colour map, so that a false count is refused before the old
  // maps are deleted.
  if (static_cast<std::uint64_t>(count) * 8 > payload.Left()) return Fail("MAP_COLORMAPS_CHUNK", "more colour maps than the chunk holds");
  for (ZColorMap* map : ColorMaps_vp) delete map;
  ColorMaps_vp.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    ZChunkFile one;
    if (!payload.Reader.ExtractNextChunkTo(one, true, false)) return Fail("MAP_COLORMAPS_CHUNK", "a colour map past the chunk");
    ZColorMap* map = new ZColorMap();
    // Handed to the tree before loading, so a map that fails to load is not lost. The order
    // matters: an object's layer number picks the map at the same position.
    ColorMaps_vp.push_back(map);
    if (!map->LoadFromBF(one)) return Fail("MAP_COLORMAPS_CHUNK", "a colour map whose size is not positive or past its chunk");
  }
  return true;
}

// Two grid words and four floats, 8 + 16 = 24 bytes. Load has already moved the reader to the
// payload's start.
bool ZQuadTree::ReadBoundsChunk(ZChunkFile& reader) {
  std::uint8_t bytes[24];
  if (reader.GetChunkSize() < sizeof bytes || !reader.ReadBytes(bytes, sizeof bytes))
    return Fail("MAP_BOUNDS_CHUNK", "shorter than 24 bytes");
  GridWords[0] = U32(bytes);
  GridWords[1] = U32(bytes + 4);
  for (int k = 0; k < 4; ++k) MapBounds[k] = ZGetFloatLE(bytes + 8 + 4 * k);
  return true;
}

bool ZQuadTree::LoadSceneObjects(ZChunkFile& reader, ZMapLoadHost* host) {
  Payload payload;
  if (!payload.Open(reader)) return Fail("MAP_SCENEOBJECTS_CHUNK", "unreadable");
  std::int32_t count = 0;
  // The sign is tested before the cast, which would turn a negative count into a huge one.
  if (payload.Left() < 4 || !payload.Reader.ReadInt(&count) || count < 0 ||
      static_cast<std::uint64_t>(count) * 8 > payload.Left())
    return Fail("MAP_SCENEOBJECTS_CHUNK", "a count that the chunk does not hold");
  if (host != nullptr) host->BeginObjects(count);
  for (std::int32_t i = 0; i < count; ++i) {
    ZChunkFile record;
    if (!payload.Reader.ExtractNextChunkTo(record, false, true)) return Fail("MAP_SCENEOBJECTS_CHUNK", "an object past the chunk");
    // An object the host cannot supply counts as loaded; what ends the loop here is a breach in
    // the record itself.
    if (!LoadSceneObject(record, host) || !LoadError.empty()) return false;
    if (host != nullptr && !host->AfterObject())
      return Fail("MAP_SCENEOBJECTS_CHUNK", "the game or the scene ended while the map loaded");
  }
  return true;
}

bool ZQuadTree::LoadSceneObject(ZChunkFile& record, ZMapLoadHost* host) {
  ZString name;
  // The record's size is not passed on; UINT32_MAX leaves it to the reads to fail at the record's
  // end.
  if (!ReadName(record, UINT32_MAX, name)) return Fail("MAP_SCENEOBJECT_CHUNK", "a name of 256 bytes or more, or past the record");
  // Layer number, twelve matrix floats and the tint fraction: 4 + 48 + 4 = 56 bytes.
  std::uint8_t bytes[4 + 48 + 4];
  if (!record.ReadBytes(bytes, sizeof bytes)) return Fail("MAP_SCENEOBJECT_CHUNK", "shorter than its matrix");
  const std::uint32_t layer = U32(bytes);
  if (layer >= static_cast<std::uint32_t>(LayerCount)) return Fail("MAP_SCENEOBJECT_CHUNK", "a layer outside 0 to 9");
  ZMatrix4 stored = ZMatrix4::Identity;
  // The file holds three rows of four, and the identity supplies the fourth. The transpose then
  // moves the last number of each row, m[3], m[7] and m[11], to m[12], m[13] and m[14], where the
  // translation is read from.
  for (int k = 0; k < 12; ++k) stored.m[k] = ZGetFloatLE(bytes + 4 + 4 * k);
  const ZMatrix4 m = TransposeMatrix4(stored);
  const float fraction = ZGetFloatLE(bytes + 52);

  // Without a host the record is still checked in full, but nothing is made of it.
  ZUnitPart* unit = host != nullptr ? host->LoadSceneObject(name) : nullptr;
  if (unit == nullptr) return true; // the game reported it
  if (ZGraphObjectBase* object = unit->GetGraphObject()) {
    object->SetLocalMatrix(m);
    // Comes before the tint, which writes vertex colours into the mesh.
    if (ZGraphObject* mesh = dynamic_cast<ZGraphObject*>(object)) mesh->MakeUniqueData();
    if (!ColorMaps_vp.empty()) {
      if (layer >= ColorMaps_vp.size())
        AssertFailed("layer < ColorMaps_vp.size()", "ZQuadTree", __LINE__, "ZQuadTree::LoadSceneObject");
      else
        TintObject(object, m, layer, fraction);
    }
  }
  // The host cannot be null here, since the unit came from it.
  const bool kept = host->PlaceUnit(unit, static_cast<std::int32_t>(layer));
  InvalidateVertexLighting();
  // A unit the scene does not keep (a plain prop: no character, no animator)
  // ends here, its body filed in the landscape on its own. Left alone, its
  // script object would hold it, and it its body, after the map is gone.
  if (!kept) unit->Shutdown();
  unit->Release();
  return true;
}

// Blends the colour map into the lower part of a mesh, so that it takes on the ground's tint. The
// weight is 1 at the lowest vertex and falls to 0 at the given fraction of the height. With
// heights 0 to 10 and a fraction of 0.5, a vertex at 2.5 has weight 0.5; a channel of 127 with a
// sample of 87 becomes 127 - 20 = 107 and is stored doubled, as 214.
void ZQuadTree::TintObject(ZGraphObjectBase* object, const ZMatrix4& m, std::uint32_t layer, float fraction) {
  ZGraphObject* mesh = dynamic_cast<ZGraphObject*>(object);
  if (mesh == nullptr) return; // only meshes have vertex colours
  const ZColorMap& map = *ColorMaps_vp[layer];
  const int count = mesh->GetNumbefOfVerts();
  bool allWhite = true;
  for (int i = 0; i < count && allWhite; ++i) allWhite = mesh->GetVertexColor(i) == 0xFFFFFFFFu;
  // The last step doubles the colour channels, so a plain white mesh is first set to half
  // brightness: 127 comes out as 254. Left at 255, darkening by the map would mostly vanish in the
  // clamp.
  if (allWhite)
    for (int i = 0; i < count; ++i) mesh->SetVertexColorPacked(i, 0xFF7F7F7Fu);
  mesh->GetAxisAlignedBox();
  // The height range in double: an object taller than the float range (a
  // placement scaled by 1e38) would make it infinite and the weight NaN.
  double ymin = 0.0, ymax = 0.0;
  for (int i = 0; i < count; ++i) {
    const double y = ZMatrix4::TransformPoint(mesh->GetVertexPosition(i), m).y;
    if (i == 0 || y < ymin) ymin = y;
    if (i == 0 || y > ymax) ymax = y;
  }
  const double span = (ymax - ymin) * static_cast<double>(fraction);
  const double threshold = ymin + span;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t c = mesh->GetVertexColor(i);
    int channel[4] = {static_cast<int>(c & 0xFFu), static_cast<int>((c >> 8) & 0xFFu), static_cast<int>((c >> 16) & 0xFFu),
                      static_cast<int>(c >> 24)};
    const ZVector3 p = ZMatrix4::TransformPoint(mesh->GetVertexPosition(i), m);
    // The lowest vertex gets 1 without the division, which would be 0 / 0 when the span is zero.
    // With a zero span the threshold equals the lowest height, so no vertex is blended.
    const double w = p.y > ymin ? 1.0 - (p.y - ymin) / span : 1.0;
    if (p.y < threshold && std::isfinite(w)) { // a vertex at an infinite height keeps its colour
      const std::uint32_t s = map.Sample(p.x / ColorMapExtentX, p.z / ColorMapExtentZ);
      for (int k = 0; k < 4; ++k) {
        // The sample that changes nothing: 127 in the colour channels, 255 in alpha. Samples above
        // it brighten, samples below it darken.
        const float neutral = k == 3 ? 255.0f : 127.0f;
        const float sample = static_cast<float>((s >> (8 * k)) & 0xFFu);
        const float value = (sample - neutral) * static_cast<float>(w) + static_cast<float>(channel[k]);
        // Clamped before the conversion, as a float outside the range of int has no defined
        // result. The wide limits leave the real clamp to 0 to 255 for after the doubling.
        channel[k] = static_cast<int>(std::clamp(value, -1024.0f, 1024.0f));
      }
    }
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
      // Done for the vertices above the threshold too, so the whole mesh keeps one scale. Alpha is
      // not doubled.
      const int value = k < 3 ? channel[k] * 2 : channel[k];
      out |= static_cast<std::uint32_t>(std::clamp(value, 0, 255)) << (8 * k);
    }
    mesh->SetVertexColorPacked(i, out);
  }
}
