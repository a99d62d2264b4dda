// The one writer of map files: what a quadtree is loaded from, in the order the
// engine's own tools write it (bounds, embedded textures, material names, fog,
// quadtree, placed objects; colour maps only when given). The triangle
// adjacency, when not given, is found from the edges the triangles share (two
// corners at the same positions), in the numbering the loader gives triangles:
// the node tree depth first, each node's layers and batches in order.
#pragma once

#include "core/ZString.h"
#include "core/ZVector3.h"
#include "render/ZVertex.h"
#include "scene/terrain/ZQuadTree.h"

#include <cstdint>
#include <string>
#include <vector>

class ZMapWriter {
public:
  static constexpr std::uint64_t MaxFileBytes = 512ull << 20; // largest map file loaded, and written (packed: its unpacked size, at most the packed form's own cap)
  enum : std::uint32_t {
    TextureChunk = 0x74,
    ResourcesChunk = 0x82,
    MaterialsChunk = 0x83,
    QuadTreeChunk = 0x84,
    QuadTreeNodeChunk = 0x85,
    QuadTreeNodeDataChunk = 0x86,
    ColorMapsChunk = 0x87,
    GeometryChunk = 0x88,
    SceneObjectsChunk = 0x89,
    SceneObjectChunk = 0x8a,
    FogChunk = 0x8b,
    AdjacenciesChunk = 0x8c,
    BoundsChunk = 0x8e,
    NormalsChunk = 0x93,
  };

  struct Batch {
    std::uint32_t FirstVertex = 0, VertexCount = 0, FirstIndex = 0, IndexCount = 0, Material = 0;
  };
  struct Node {
    ZVector3 Min, Max;      // the box as stored (the loader widens it by 1 in x and z)
    std::uint8_t Flag = 1;  // 1 leaf, 0 inner
    std::vector<Batch> Layers[ZQuadTree::LayerCount];
    std::vector<Node> Children; // at most four
  };
  struct Texture {
    ZString Name;           // the resource name materials find it by
    std::uint32_t Width = 0, Height = 0;
    bool Alpha = false;     // 4 bytes per pixel, else 3
    bool Clamp = false;     // clamped at its edges (a projected decal), else repeated (ground)
    std::vector<std::uint8_t> Pixels; // rows, red, green, blue (and alpha)
  };
  struct SceneObject {
    ZString Name;
    std::uint32_t Layer = 0;
    float Rows[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}; // three rows of the transposed matrix; 3, 7, 11 the translation
    float HeightFraction = 0.0f;
  };
  struct ColorMap {
    std::uint32_t Id = 0;   // 0 packed colours, 1 float texels
    std::int32_t Columns = 0, Rows = 0;
    std::vector<std::uint32_t> Colors; // id 0: Rows x Columns packed colours
    std::vector<float> Texels;         // id 1: Rows x Columns x 4 floats
  };

  std::uint32_t GridWords[2] = {0, 0};
  float Bounds[4] = {0, 0, 0, 0}; // min x, max x, min z, max z
  std::vector<Texture> Textures;
  std::vector<ZString> Materials;
  ZQuadTreeFog Fog;
  std::vector<ZVertex> Vertices;
  std::vector<ZVector3> Normals;  // written when not empty
  std::vector<std::uint16_t> Indices; // relative to their batch's first vertex
  std::vector<std::vector<std::uint32_t>> Adjacency; // found from shared edges when empty
  Node Root;
  std::vector<SceneObject> Objects;
  bool WriteColorMaps = false;
  float ColorMapExtent[2] = {0, 0};
  std::vector<ColorMap> ColorMaps;

  std::vector<std::vector<std::uint32_t>> FindAdjacency() const; // per triangle its neighbours over shared edges (at most 255)
  std::string Build() const;                       // the whole map file
  static std::string Pack(const std::string& file); // the packed form of a chunk file
  static bool IsLoadable(std::uint64_t size, bool packed); // true when a map file of size bytes (unpacked) is within the loader's cap
  bool WriteFile(const char* path, bool packed) const; // false (errno EFBIG past the cap, old file kept) when the file cannot be written

  // Chunk pieces, also used to make damaged files in tests.
  static void PutU32(std::string& out, std::uint32_t v);
  static void PutFloat(std::string& out, float f);
  static void PutString(std::string& out, const ZString& s);
  static std::string Chunk(std::uint32_t id, const std::string& payload); // id, size, payload
  static std::string TextureChunkOf(const Texture& texture);
  std::string GeometryPayload() const;
  std::string NodeChunk(const Node& node) const;
  std::string QuadTreePayload() const;

private:
  void CollectTriangles(const Node& node, std::vector<std::uint32_t>& out) const;
};
