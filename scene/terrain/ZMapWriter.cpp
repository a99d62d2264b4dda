/*
 * Serialises a map held in memory into the chunked binary form and writes it to disk. Build puts
 * the sections one after another, each payload assembled in a string first because its chunk
 * header states its size. The quadtree section nests the node chunks recursively and works out
 * triangle neighbours when none are given. WriteFile builds the map, checks its size, packs it if
 * asked and replaces the target.
 */
#include "scene/terrain/ZMapWriter.h"

#include "core/ZChunkFile.h"
#include "platform/WhFileReplacement.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

// Lowest byte first whatever the machine: 0x01020304 is written as 04 03 02 01.
void ZMapWriter::PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
}

void ZMapWriter::PutFloat(std::string& out, float f) { PutU32(out, std::bit_cast<std::uint32_t>(f)); }

// The length counts the bytes before the first null character, and no terminator is written.
void ZMapWriter::PutString(std::string& out, const ZString& s) {
  const std::size_t n = std::strlen(s.c_str());
  PutU32(out, static_cast<std::uint32_t>(n));
  out.append(s.c_str(), n);
}

// The stored size covers the payload alone, not the 8 header bytes: a payload of 4 bytes gives a
// chunk of 12 with size 4.
std::string ZMapWriter::Chunk(std::uint32_t id, const std::string& payload) {
  std::string out;
  PutU32(out, id);
  PutU32(out, static_cast<std::uint32_t>(payload.size()));
  return out + payload;
}

// The texture chunk wraps three chunks of its own: version, header and pixels. The header's fields
// have no tags, so their order and widths are the format.
std::string ZMapWriter::TextureChunkOf(const Texture& texture) {
  std::string version, header;
  PutU32(version, 1);
  PutString(header, texture.Name);
  PutU32(header, texture.Width);
  PutU32(header, texture.Height);
  PutU32(header, texture.Alpha ? 1 : 0);
  PutU32(header, 2); // linear magnification
  PutU32(header, 2); // linear minification
  header.append(2, '\0'); // no palette
  header.push_back('\0');
  const std::uint32_t wrap = texture.Clamp ? 2 : 1; // clamp or repeat
  PutU32(header, wrap); // in t
  PutU32(header, wrap); // in s
  header.push_back('\1');
  const std::string pixels(texture.Pixels.begin(), texture.Pixels.end());
  return Chunk(TextureChunk, Chunk(0x75, version) + Chunk(0x76, header) + Chunk(0x77, pixels));
}

// The order here, layers, then batches, then children, sets the triangle numbers that the
// adjacency lists use. NodeChunk writes its batches in the same order, and the two must stay in
// step.
void ZMapWriter::CollectTriangles(const Node& node, std::vector<std::uint32_t>& out) const {
  for (const std::vector<Batch>& layer : node.Layers)
    for (const Batch& batch : layer)
      for (std::uint32_t i = 0; i < batch.IndexCount; ++i) {
        const std::size_t at = static_cast<std::size_t>(batch.FirstIndex) + i;
        // Indices are relative to the batch's first vertex. One that lies past the end of the
        // index array counts as 0, so a corner is still added and later triangles keep their
        // numbers.
        out.push_back(batch.FirstVertex + (at < Indices.size() ? Indices[at] : 0u));
      }
  for (const Node& child : node.Children) CollectTriangles(child, out);
}

// Triangles are neighbours when they share an edge by position. Each edge collects the triangles
// that use it, then the triangles of one edge are entered in each other's lists. In a quad of
// triangles 0 and 1, the diagonal collects both, giving the lists {1} and {0}.
std::vector<std::vector<std::uint32_t>> ZMapWriter::FindAdjacency() const {
  std::vector<std::uint32_t> corners;
  CollectTriangles(Root, corners);
  const std::size_t triangles = corners.size() / 3;
  using Point = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;
  auto pointOf = [&](std::uint32_t v) {
    // A vertex number outside the array has no position, so the number itself stands in for one.
    if (v >= Vertices.size()) return Point(v, 0xFFFFFFFFu, 0xFFFFFFFFu);
    const ZVertex& p = Vertices[v];
    // Comparing positions by their bits joins vertices that were doubled for other colours or
    // texture coordinates. It also gives the map a strict order even for NaN; 0.0 and -0.0 count
    // as different places.
    return Point(std::bit_cast<std::uint32_t>(p.PosX), std::bit_cast<std::uint32_t>(p.PosY),
                 std::bit_cast<std::uint32_t>(p.PosZ));
  };
  std::map<std::pair<Point, Point>, std::vector<std::uint32_t>> edges;
  for (std::size_t t = 0; t < triangles; ++t)
    for (int e = 0; e < 3; ++e) {
      Point a = pointOf(corners[3 * t + static_cast<std::size_t>(e)]);
      Point b = pointOf(corners[3 * t + static_cast<std::size_t>((e + 1) % 3)]);
      // The ends are put in a fixed order, because two triangles may run along their common edge
      // in opposite directions.
      if (b < a) std::swap(a, b);
      edges[{a, b}].push_back(static_cast<std::uint32_t>(t));
    }
  std::vector<std::vector<std::uint32_t>> lists(triangles);
  for (const auto& entry : edges)
    for (std::uint32_t t : entry.second)
      for (std::uint32_t u : entry.second) {
        std::vector<std::uint32_t>& list = lists[t];
        // The search keeps out repeats when two triangles share more than one edge. The limit of
        // 255 is the most the one-byte count in the file can express.
        if (u != t && list.size() < 255 && std::find(list.begin(), list.end(), u) == list.end()) list.push_back(u);
      }
  // The edges were visited in order of their position bits, so the lists need sorting to run by
  // triangle number.
  for (std::vector<std::uint32_t>& list : lists) std::sort(list.begin(), list.end());
  return lists;
}

// A vertex takes 32 bytes and an index 2, each array led by its count: 3 vertices and 3 indices
// give 4 + 96 + 4 + 6 = 110 bytes.
std::string ZMapWriter::GeometryPayload() const {
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(Vertices.size()));
  for (const ZVertex& v : Vertices) {
    PutFloat(out, v.PosX);
    PutFloat(out, v.PosY);
    PutFloat(out, v.PosZ);
    PutU32(out, v.Color);
    PutFloat(out, v.U0);
    PutFloat(out, v.V0);
    PutFloat(out, v.U1);
    PutFloat(out, v.V1);
  }
  PutU32(out, static_cast<std::uint32_t>(Indices.size()));
  for (std::uint16_t i : Indices) {
    out.push_back(static_cast<char>(i & 0xFF));
    out.push_back(static_cast<char>(i >> 8));
  }
  return out;
}

std::string ZMapWriter::NodeChunk(const Node& node) const {
  std::string data;
  for (float f : {node.Min.x, node.Min.y, node.Min.z, node.Max.x, node.Max.y, node.Max.z}) PutFloat(data, f);
  data.push_back(static_cast<char>(node.Flag));
  // Each layer writes its batch count even when it is 0, but the number of layers is not stored,
  // so a reader has to know it. A batch takes five words, 20 bytes.
  for (const std::vector<Batch>& layer : node.Layers) {
    PutU32(data, static_cast<std::uint32_t>(layer.size()));
    for (const Batch& b : layer)
      for (std::uint32_t v : {b.FirstVertex, b.VertexCount, b.FirstIndex, b.IndexCount, b.Material}) PutU32(data, v);
  }
  // The node's own data comes first and its children follow inside the same chunk, so the nesting
  // of the chunks is the tree.
  std::string payload = Chunk(QuadTreeNodeDataChunk, data);
  for (const Node& child : node.Children) payload += NodeChunk(child);
  return Chunk(QuadTreeNodeChunk, payload);
}

std::string ZMapWriter::QuadTreePayload() const {
  std::string out = Chunk(GeometryChunk, GeometryPayload());
  if (!Normals.empty()) {
    std::string normals;
    PutU32(normals, static_cast<std::uint32_t>(Normals.size()));
    for (const ZVector3& n : Normals) {
      PutFloat(normals, n.x);
      PutFloat(normals, n.y);
      PutFloat(normals, n.z);
    }
    out += Chunk(NormalsChunk, normals);
  }
  // Lists supplied by the caller are used as they are; their numbering must then match the order
  // of CollectTriangles.
  const std::vector<std::vector<std::uint32_t>> lists = Adjacency.empty() ? FindAdjacency() : Adjacency;
  std::string adjacency;
  PutU32(adjacency, static_cast<std::uint32_t>(lists.size()));
  for (const std::vector<std::uint32_t>& list : lists) {
    // Supplied lists have not been through FindAdjacency's limit, so they are cut here to what the
    // count byte holds.
    const std::size_t k = std::min<std::size_t>(list.size(), 255);
    adjacency.push_back(static_cast<char>(k));
    for (std::size_t i = 0; i < k; ++i) PutU32(adjacency, list[i]);
  }
  out += Chunk(AdjacenciesChunk, adjacency);
  return out + NodeChunk(Root);
}

std::string ZMapWriter::Build() const {
  std::string file;
  PutU32(file, 1);
  PutU32(file, 1);
  std::string bounds;
  PutU32(bounds, GridWords[0]);
  PutU32(bounds, GridWords[1]);
  for (float f : Bounds) PutFloat(bounds, f);
  file += Chunk(BoundsChunk, bounds);
  std::string resources;
  for (const Texture& texture : Textures) resources += TextureChunkOf(texture);
  file += Chunk(ResourcesChunk, resources);
  std::string materials;
  PutU32(materials, static_cast<std::uint32_t>(Materials.size()));
  for (const ZString& name : Materials) PutString(materials, name);
  file += Chunk(MaterialsChunk, materials);
  std::string fog;
  PutU32(fog, Fog.Enabled);
  PutU32(fog, Fog.Mode);
  for (float f : {Fog.Start, Fog.End, Fog.Density, Fog.Color[0], Fog.Color[1], Fog.Color[2], Fog.Color[3]}) PutFloat(fog, f);
  file += Chunk(FogChunk, fog);
  // Without this flag the whole section is left out, which differs from a section with a count of
  // 0.
  if (WriteColorMaps) {
    std::string maps;
    PutFloat(maps, ColorMapExtent[0]);
    PutFloat(maps, ColorMapExtent[1]);
    PutU32(maps, static_cast<std::uint32_t>(ColorMaps.size()));
    for (const ColorMap& map : ColorMaps) {
      std::string grid;
      PutU32(grid, static_cast<std::uint32_t>(map.Columns));
      PutU32(grid, static_cast<std::uint32_t>(map.Rows));
      // Both arrays are written in turn, so a map should fill just the one its id calls for.
      // ZColorMap reads one packed colour per cell for id 0 and four floats per cell for id 1.
      for (std::uint32_t c : map.Colors) PutU32(grid, c);
      for (float f : map.Texels) PutFloat(grid, f);
      maps += Chunk(map.Id, grid);
    }
    file += Chunk(ColorMapsChunk, maps);
  }
  file += Chunk(QuadTreeChunk, QuadTreePayload());
  std::string objects;
  PutU32(objects, static_cast<std::uint32_t>(Objects.size()));
  for (const SceneObject& object : Objects) {
    std::string record;
    PutString(record, object.Name);
    PutU32(record, object.Layer);
    for (float f : object.Rows) PutFloat(record, f);
    PutFloat(record, object.HeightFraction);
    objects += Chunk(SceneObjectChunk, record);
  }
  file += Chunk(SceneObjectsChunk, objects);
  return file;
}

std::string ZMapWriter::Pack(const std::string& file) {
  // An upper limit for the packed size; compress replaces it with the size really used, to which
  // the buffer is then cut.
  uLongf size = compressBound(static_cast<uLong>(file.size()));
  std::string packed(size, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(file.data()),
               static_cast<uLong>(file.size())) != Z_OK)
    return std::string();
  packed.resize(size);
  // The packed form starts with 16 bytes: the 8-character tag, the unpacked size and the packed
  // size.
  std::string out = "WHPACKER";
  PutU32(out, static_cast<std::uint32_t>(file.size()));
  PutU32(out, static_cast<std::uint32_t>(size));
  return out + packed;
}

// The size is that of the unpacked map in both cases; a packed one must also stay within what the
// chunk reader will unpack.
bool ZMapWriter::IsLoadable(std::uint64_t size, bool packed) {
  return size <= (packed ? std::min<std::uint64_t>(MaxFileBytes, ZChunkFile::MaxUnpackedSize) : MaxFileBytes);
}

bool ZMapWriter::WriteFile(const char* path, bool packed) const {
  const std::string file = Build();
  // A map its loader would refuse is not written: the old file stays.
  if (!IsLoadable(file.size(), packed)) {
    errno = EFBIG;
    return false;
  }
  const std::string bytes = packed ? Pack(file) : file;
  // Build starts with two words and Pack with its tag, so an empty string can only mean that
  // compression failed. The file at the path is not touched then.
  if (bytes.empty()) return false;
  return WhReplaceFile(path, bytes.data(), bytes.size());
}
