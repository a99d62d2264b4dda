// The terrain quadtree of a generated map: the builder's final quads cut into
// nodes (a node splits while it is 5 units wide or more and holds over 500
// triangles; a quad goes to the first child whose box, widened by 0.5, holds
// its four corners), one batch per node, layer, tile and variant (opaque: all
// four corners opaque; alpha: any corner translucent), the triangle adjacency
// in written numbers, and the baked lighting: a colour per vertex and a grid of
// light cells 5 units apart. It is never drawn; the map writer reads it.
//
// Materials are numbered as the map lists them: with T tiles, j < T is tile
// j's opaque material and T + j its alpha one. The batches hold no material
// object; their numbers are kept beside them (BatchMaterial).
#pragma once

#include "scene/terrain/ZLightingFile.h"
#include "scene/terrain/ZQuadTree.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ZLandscapeBuilder;
class ZMapWriter;
struct ZLandscapeQuadTriangle;

class ZLandscapeScene : public ZQuadTree {
public:
  static constexpr int CellSize = 5;
  static constexpr float LeafExtent = 5.0f;
  static constexpr std::size_t LeafTriangles = 500;
  static constexpr std::size_t MaxBatchVertices = 65536;
  // The most light cells a scene makes: 120 bytes each in memory and again in the lighting file, about
  // 250 MB in all (a 1024 grid keeps a height range of over 100 units).
  static constexpr std::uint64_t MaxLightCells = ZLightingFile::MaxGridCells; // what the lighting file reader takes

  explicit ZLandscapeScene(ZLandscapeBuilder* builder); // the tree and its lighting; throws a ZString when either cannot be made
  ~ZLandscapeScene() override;

  void BuildQuadTree();
  void SplitNode(ZQuadTreeNode* node);
  void BuildNodeGeometry(ZQuadTreeNode* node);
  void ComputeCellLighting();
  void ComputeVertexLighting(ZQuadTreeNode* node);
  void ResetBatchMaterials(ZQuadTreeNode* node);

  std::uint32_t BatchMaterial(const ZQuadTreeNode* node, int layer, std::size_t batch) const; // the batch's material number
  void FillMapWriter(ZMapWriter& writer) const; // geometry, normals, adjacency and nodes of the map
  std::string LightingFile() const;             // the "LT3" lighting file of the scene

  ZLandscapeBuilder* Builder_p;
  std::unique_ptr<ZLightGridCell[]> LightCells_p;
  std::int32_t CellSize_ = CellSize;
  float HeightRange[2] = {0.0f, 0.0f};
  std::uint32_t CellsX = 0, CellsY = 0, CellsZ = 0;

private:
  using Lists = std::array<std::vector<const ZLandscapeQuadTriangle*>, 2>; // ground, water
  std::map<const ZQuadTreeNode*, Lists> Working;           // the node lists while the tree is built
  std::map<const ZQuadTreeNode*, std::array<std::vector<std::uint32_t>, 2>> Materials; // per node and layer, per batch
  std::vector<std::int32_t> SourceOf[2];                   // per written triangle of each layer: its grid triangle
  std::vector<std::uint32_t> WrittenOf[2];                 // per grid triangle: its written number (or ~0)
  std::vector<std::uint32_t> WrittenLayer;                 // per written triangle: its layer
};
