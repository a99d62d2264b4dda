/*
 * Cuts the builder's final quads into a quadtree, flattens the tree into shared vertex, index and
 * adjacency arrays, bakes light into them, and hands the result to a map writer or a lighting
 * file. The constructor does all the building, so FillMapWriter and LightingFile only read. Quads
 * first sink through per-node working lists, then a parent-first walk appends each node's batches
 * to the arrays, which fixes every vertex and triangle number. Adjacency is translated to those
 * numbers afterwards, and lighting comes last because it needs the root box, the written vertices
 * and their normals.
 */
#include "landscape/ZLandscapeScene.h"

#include "landscape/ZLandscapeBuilder.h"
#include "landscape/ZLandscapeLight.h"
#include "scene/terrain/ZMapWriter.h"
#include "scene/terrain/ZQuadTreeNode.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

std::uint8_t ToByte(float value) { // clamped to 0..255, NaN 0
  // Written as a negated test so that NaN, which fails every comparison, also ends here and never
  // reaches the cast, whose result would be undefined.
  if (!(value > 0.0f)) return 0;
  if (value >= 255.0f) return 255;
  return static_cast<std::uint8_t>(value);
}

// Channels count up from the lowest byte: 0 red, 1 green, 2 blue, 3 alpha. The cast drops the
// bytes above, so channel 1 of 0x80402010 is 0x20.
std::uint8_t Channel(std::uint32_t color, int channel) { return static_cast<std::uint8_t>(color >> (8 * channel)); }

const std::vector<ZLandscapeVertex>& QuadVertices(const ZLandscapeBuilder& b, int layer) {
  return layer == 0 ? b.GroundQuadVertices_v : b.WaterQuadVertices_v;
}

} // namespace

ZLandscapeScene::ZLandscapeScene(ZLandscapeBuilder* builder) : ZQuadTree(nullptr), Builder_p(builder) {
  BuildQuadTree();
  ComputeCellLighting();
}

// This body runs before the base destructor, so the base class meets batches whose material
// pointers are already null.
ZLandscapeScene::~ZLandscapeScene() {
  LightCells_p.reset();
  if (Root_p != nullptr) ResetBatchMaterials(Root_p);
}

void ZLandscapeScene::ResetBatchMaterials(ZQuadTreeNode* node) {
  for (int layer = 0; layer < 2; ++layer)
    for (ZQuadTreeBatch& batch : node->BatchLayers[layer]) batch.Material_p = nullptr;
  for (ZQuadTreeNode* child : node->Children_p)
    if (child != nullptr) ResetBatchMaterials(child);
}

// An unknown node, layer or batch gives 0, which is also the number of tile 0's opaque material,
// so the result cannot be used to detect a bad argument.
std::uint32_t ZLandscapeScene::BatchMaterial(const ZQuadTreeNode* node, int layer, std::size_t batch) const {
  const auto found = Materials.find(node);
  if (found == Materials.end() || layer < 0 || layer > 1 || batch >= found->second[static_cast<size_t>(layer)].size())
    return 0;
  return found->second[static_cast<size_t>(layer)][batch];
}

// The working lists point into the builder's triangle vectors, which must therefore not change
// until the lists are cleared at the end. The steps depend on each other: splitting needs the root
// box, geometry needs the finished split, and adjacency needs the numbers that geometry hands out.
void ZLandscapeScene::BuildQuadTree() {
  ZLandscapeBuilder& b = *Builder_p;
  Root_p = new ZQuadTreeNode(this, this);
  Lists& lists = Working[Root_p];
  for (const ZLandscapeQuadTriangle& t : b.GroundQuadTriangles_v) lists[0].push_back(&t);
  for (const ZLandscapeQuadTriangle& t : b.WaterQuadTriangles_v) lists[1].push_back(&t);
  // Without any vertex the box stays inverted. The root then becomes a leaf, since -200000 is
  // below LeafExtent, and ComputeCellLighting gets a cell count of 0 and throws.
  ZVector3 lo(100000.0f, 100000.0f, 100000.0f), hi(-100000.0f, -100000.0f, -100000.0f);
  for (int layer = 0; layer < 2; ++layer)
    for (const ZLandscapeVertex& v : QuadVertices(b, layer)) {
      lo = ZVector3(std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z));
      hi = ZVector3(std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z));
    }
  // Square in x and z: the narrower extent widens about its own centre.
  const float ex = hi.x - lo.x, ez = hi.z - lo.z;
  // For x 0 to 10 and z 0 to 20 the centre is 5, so x becomes -5 to 15. Halving keeps every child
  // square too, which lets SplitNode test the x extent alone.
  if (ex < ez) {
    const float c = 0.5f * (lo.x + hi.x);
    lo.x = c - 0.5f * ez;
    hi.x = c + 0.5f * ez;
  } else {
    const float c = 0.5f * (lo.z + hi.z);
    lo.z = c - 0.5f * ex;
    hi.z = c + 0.5f * ex;
  }
  Root_p->Box = ZAxisAlignedBox(lo, hi);
  SplitNode(Root_p);
  for (int layer = 0; layer < 2; ++layer) {
    const size_t grid = (layer == 0 ? b.GroundTriangles_v : b.WaterTriangles_v).size();
    // ~0 marks a grid triangle that has not been written. The tables need their full size before
    // BuildNodeGeometry runs, because it ignores sources beyond their end.
    WrittenOf[layer].assign(grid, ~0u);
  }
  BuildNodeGeometry(Root_p);
  // Adjacency in written numbers: the grid neighbours that were kept.
  Adjacency_v.clear();
  Adjacency_v.Reserve(WrittenLayer.size(), 3 * WrittenLayer.size());
  std::vector<size_t> nth[2] = {{}, {}};
  size_t counters[2] = {0, 0};
  std::vector<std::uint32_t> list;
  for (size_t t = 0; t < WrittenLayer.size(); ++t) {
    const int layer = static_cast<int>(WrittenLayer[t]);
    // SourceOf is kept per layer while WrittenLayer runs over both, so each layer has its own
    // counter. Written layers 0, 1, 0 read SourceOf[0][0], SourceOf[1][0] and SourceOf[0][1].
    const std::int32_t source = SourceOf[layer][counters[layer]++];
    const std::vector<std::vector<std::int32_t>>& grid = layer == 0 ? b.GroundAdjacency_v : b.WaterAdjacency_v;
    list.clear();
    if (source >= 0 && static_cast<size_t>(source) < grid.size())
      for (const std::int32_t other : grid[static_cast<size_t>(source)]) {
        if (other < 0 || static_cast<size_t>(other) >= WrittenOf[layer].size()) continue;
        const std::uint32_t written = WrittenOf[layer][static_cast<size_t>(other)];
        if (written != ~0u) list.push_back(written);
      }
    // Appended even when empty, so that list t always belongs to written triangle t.
    Adjacency_v.AppendList(list);
  }
  Working.clear();
}

// Hands a node's quads to four new children and recurses. A quad that fits no child stays here, so
// inner nodes can own batches as well as leaves. The recursion ends because the extent halves each
// time: 40, 20, 10, 5, then 2.5, which is below LeafExtent however many triangles remain.
void ZLandscapeScene::SplitNode(ZQuadTreeNode* node) {
  Lists& lists = Working[node];
  const ZVector3 lo = node->Box.Min, hi = node->Box.Max;
  if (hi.x - lo.x < LeafExtent || lists[0].size() + lists[1].size() <= LeafTriangles) {
    node->NodeFlag = 1;
    return;
  }
  node->NodeFlag = 0;
  const float mx = 0.5f * (lo.x + hi.x), mz = 0.5f * (lo.z + hi.z);
  // Each row is low x, low z, high x, high z. Bit 0 of the child number picks the upper x half and
  // bit 1 the upper z half.
  const float boxes[4][4] = {{lo.x, lo.z, mx, mz}, {mx, lo.z, hi.x, mz}, {lo.x, mz, mx, hi.z}, {mx, mz, hi.x, hi.z}};
  ZQuadTreeNode* children[4];
  for (int c = 0; c < 4; ++c) {
    children[c] = new ZQuadTreeNode(node, this);
    node->SetChildNode(c, children[c]);
    // Creates the child's empty lists. Inserting into a std::map leaves references to other
    // entries valid, so the parent's lists can still be read below.
    Working[children[c]];
  }
  Lists kept;
  for (int layer = 0; layer < 2; ++layer) {
    const std::vector<ZLandscapeVertex>& vertices = QuadVertices(*Builder_p, layer);
    const std::vector<const ZLandscapeQuadTriangle*>& list = lists[static_cast<size_t>(layer)];
    // Triangles come in pairs, one pair per quad, and the quad's corners are the four consecutive
    // vertices starting at the first triangle's v[0]. The builder's lists must keep both
    // properties, here and in BuildNodeGeometry.
    for (size_t i = 0; i + 1 < list.size(); i += 2) {
      const std::int32_t first = list[i]->v[0];
      int taker = -1;
      // The widened boxes overlap, so the order decides ties. With mx at 10, a quad spanning x 9.6
      // to 10.4 fits both halves and goes to the lower one.
      for (int c = 0; c < 4 && taker < 0; ++c) {
        bool inside = true;
        for (int k = 0; k < 4 && inside; ++k) {
          const ZLandscapeVertex& v = vertices[static_cast<size_t>(first + k)];
          inside = v.x >= boxes[c][0] - 0.5f && v.x <= boxes[c][2] + 0.5f && v.z >= boxes[c][1] - 0.5f &&
                   v.z <= boxes[c][3] + 0.5f;
        }
        if (inside) taker = c;
      }
      std::vector<const ZLandscapeQuadTriangle*>& to =
          taker < 0 ? kept[static_cast<size_t>(layer)] : Working[children[taker]][static_cast<size_t>(layer)];
      to.push_back(list[i]);
      to.push_back(list[i + 1]);
    }
  }
  // Must wait until the loop is done, because the lists being read are the very ones replaced
  // here.
  Working[node] = std::move(kept);
  for (int c = 0; c < 4; ++c) {
    float ylo = 0.0f, yhi = 0.0f;
    bool any = false;
    const Lists& childLists = Working[children[c]];
    for (int layer = 0; layer < 2; ++layer) {
      const std::vector<ZLandscapeVertex>& vertices = QuadVertices(*Builder_p, layer);
      for (const ZLandscapeQuadTriangle* t : childLists[static_cast<size_t>(layer)])
        for (const std::int32_t v : t->v) {
          const float y = vertices[static_cast<size_t>(v)].y;
          ylo = any ? std::min(ylo, y) : y;
          yhi = any ? std::max(yhi, y) : y;
          any = true;
        }
    }
    // Only the height is fitted to the child's quads (0 to 0 when it has none). In x and z the box
    // stays the exact quarter, so a quad may stick out by up to 0.5.
    children[c]->Box = ZAxisAlignedBox(ZVector3(boxes[c][0], ylo, boxes[c][1]), ZVector3(boxes[c][2], yhi, boxes[c][3]));
  }
  // Splitting starts only after all the child boxes are set: it strips a child's list down to the
  // quads its own children refuse, which would give too small a height range.
  for (ZQuadTreeNode* child : children) SplitNode(child);
}

void ZLandscapeScene::BuildNodeGeometry(ZQuadTreeNode* node) {
  const ZLandscapeBuilder& b = *Builder_p;
  const std::uint32_t tiles = static_cast<std::uint32_t>(b.TilePixels_v.size());
  Lists& lists = Working[node];
  for (int layer = 0; layer < 2; ++layer) {
    const std::vector<ZLandscapeVertex>& vertices = QuadVertices(b, layer);
    const std::vector<const ZLandscapeQuadTriangle*>& list = lists[static_cast<size_t>(layer)];
    // One pass per material number: the opaque variants of all tiles, then the alpha ones. Each
    // pass makes at most one batch, whose vertices and indices are contiguous because nothing else
    // is appended meanwhile.
    for (std::uint32_t j = 0; j < 2 * tiles; ++j) {
      const std::int32_t tile = static_cast<std::int32_t>(j < tiles ? j : j - tiles);
      ZQuadTreeBatch batch;
      batch.FirstVertex = static_cast<std::uint32_t>(Vertices_v.size());
      batch.FirstIndex = static_cast<std::uint32_t>(Indices_v.size());
      for (size_t i = 0; i + 1 < list.size(); i += 2) {
        if (list[i]->Tile != tile) continue;
        const size_t first = static_cast<size_t>(list[i]->v[0]);
        bool opaque = true;
        for (size_t k = 0; k < 4; ++k) opaque = opaque && Channel(vertices[first + k].Color, 3) == 255;
        if (opaque != (j < tiles)) continue;
        // The limit lets the last index be 65535: a batch of 65532 vertices still takes one quad,
        // with corners 65532 to 65535.
        if (batch.VertexCount + 4 > MaxBatchVertices)
          throw ZString("Build error: a terrain batch holds more vertices than 16-bit indices reach\n");
        const std::uint16_t h = static_cast<std::uint16_t>(batch.VertexCount);
        // Batch indices count from the batch's first vertex, while Triangles_v takes numbers into
        // the whole vertex array. The two triangles share the edge between corners 1 and 2, so h =
        // 4 gives 4, 5, 6 and 6, 5, 7.
        for (const int d : {0, 1, 2, 2, 1, 3}) Indices_v.push_back(static_cast<std::uint16_t>(h + d));
        const std::uint32_t e = static_cast<std::uint32_t>(Vertices_v.size());
        for (const std::uint32_t d : {0u, 1u, 2u, 2u, 1u, 3u}) Triangles_v.push_back(e + d);
        for (size_t t = 0; t < 2; ++t) {
          const std::int32_t source = list[i + t]->SourceTriangle;
          if (source >= 0 && static_cast<size_t>(source) < WrittenOf[layer].size())
            WrittenOf[layer][static_cast<size_t>(source)] = static_cast<std::uint32_t>(WrittenLayer.size());
          // Recorded even when the source is out of range, so that SourceOf stays in step with
          // WrittenLayer for the adjacency pass.
          SourceOf[layer].push_back(source);
          WrittenLayer.push_back(static_cast<std::uint32_t>(layer));
        }
        for (size_t k = 0; k < 4; ++k) {
          const ZLandscapeVertex& v = vertices[first + k];
          Vertices_v.push_back(ZVertex{v.x, v.y, v.z, v.Color, v.u, v.v, 0.0f, 0.0f});
          Normals_v.push_back(ZVector3(v.nx, v.ny, v.nz));
        }
        batch.VertexCount += 4;
        batch.IndexCount += 6;
      }
      if (batch.VertexCount != 0) {
        node->BatchLayers[layer].push_back(batch);
        // Pushed together with the batch, so a batch's position in its layer also finds its
        // material number.
        Materials[node][static_cast<size_t>(layer)].push_back(j);
      }
    }
  }
  for (ZQuadTreeNode* child : node->Children_p)
    if (child != nullptr) BuildNodeGeometry(child);
}

void ZLandscapeScene::ComputeCellLighting() {
  const ZLandscapeBuilder& b = *Builder_p;
  std::printf("calculating cell lighting...\n");
  ZVector3 directions[ZLightGridCell::DirectionCount];
  // Spreads e over three base-3 digits, x fastest, each shifted to -1, 0 or 1. So e = 5 gives (1,
  // 0, -1), scaled to unit length, and e = 13 gives the zero vector, which is left undivided.
  for (int e = 0; e < ZLightGridCell::DirectionCount; ++e) {
    const ZVector3 d(static_cast<float>(e % 3 - 1), static_cast<float>((e / 3) % 3 - 1), static_cast<float>(e / 9 - 1));
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    directions[e] = length > 0.0f ? ZVector3(d.x / length, d.y / length, d.z / length) : d;
  }
  LightGridMin = Root_p->Box.Min;
  LightGridMax = Root_p->Box.Max;
  // Taken before the grid is widened, so it holds the terrain's own height range.
  HeightRange[0] = LightGridMin.y;
  HeightRange[1] = LightGridMax.y;
  const float scale = 1.0f / static_cast<float>(CellSize_);
  auto count = [&](float lo, float hi) {
    const float c = (hi - lo) * scale + 2.0f;
    // The range is checked before the cast, since converting an unrepresentable float is
    // undefined; NaN fails the check and gives 0. An extent of 100 gives 22 cells, one of 12 gives
    // 4.
    return c >= 1.0f && c < 2147483647.0f ? static_cast<std::int64_t>(c) : std::int64_t(0);
  };
  const std::int64_t cx = count(LightGridMin.x, LightGridMax.x), cy = count(LightGridMin.y, LightGridMax.y),
                     cz = count(LightGridMin.z, LightGridMax.z);
  std::printf("grid dimensions is %lldx%lldx%lld\n", static_cast<long long>(cx), static_cast<long long>(cy),
              static_cast<long long>(cz));
  if (cx <= 0 || cy <= 0 || cz <= 0) {
    std::printf("scene dimensions is 0 in some dimensions,\ncannot calculate cell lighting\n");
    std::fflush(stdout);
    throw ZString("Build error: scene dimensions is 0 in some dimensions, cannot calculate cell lighting\n");
  }
  // Each factor is below 2^31: the first product cannot wrap, and the second is taken only when the first is small.
  const std::uint64_t columns = static_cast<std::uint64_t>(cx) * static_cast<std::uint64_t>(cy);
  if (columns > MaxLightCells || columns * static_cast<std::uint64_t>(cz) > MaxLightCells) {
    ZString error;
    error.printf("Build error: the light grid of %lldx%lldx%lld cells would hold more than %llu\n", static_cast<long long>(cx),
                 static_cast<long long>(cy), static_cast<long long>(cz), static_cast<unsigned long long>(MaxLightCells));
    throw error;
  }
  CellsX = static_cast<std::uint32_t>(cx);
  CellsY = static_cast<std::uint32_t>(cy);
  CellsZ = static_cast<std::uint32_t>(cz);
  LightCells_p.reset(new ZLightGridCell[static_cast<size_t>(CellsX) * CellsY * CellsZ]());
  const float size = static_cast<float>(CellSize_);
  // One cell of margin on every side, matching the 2 added to each count.
  LightGridMin = ZVector3(LightGridMin.x - size, LightGridMin.y - size, LightGridMin.z - size);
  LightGridMax = ZVector3(LightGridMax.x + size, LightGridMax.y + size, LightGridMax.z + size);
  for (std::uint32_t x = 0; x < CellsX; ++x)
    for (std::uint32_t y = 0; y < CellsY; ++y)
      for (std::uint32_t z = 0; z < CellsZ; ++z) {
        // x runs fastest, then y, then z. LightingFile writes the cells in this storage order.
        ZLightGridCell& cell = LightCells_p[x + static_cast<size_t>(CellsX) * (y + static_cast<size_t>(CellsY) * z)];
        // Dividing by the count puts the last point one step short of the maximum. An extent of
        // 100 becomes 110 over 22 cells, exactly 5 apart; one of 12 becomes 22 over 4 cells, 5.5
        // apart.
        const ZVector3 p(LightGridMin.x + (LightGridMax.x - LightGridMin.x) * (static_cast<float>(x) / static_cast<float>(CellsX)),
                         LightGridMin.y + (LightGridMax.y - LightGridMin.y) * (static_cast<float>(y) / static_cast<float>(CellsY)),
                         LightGridMin.z + (LightGridMax.z - LightGridMin.z) * (static_cast<float>(z) / static_cast<float>(CellsZ)));
        for (int e = 0; e < ZLightGridCell::DirectionCount; ++e) {
          // Direction 13 is the zero vector, which faces nowhere, so it gets a fixed colour and no
          // light is evaluated for it.
          if (e == 13) {
            cell.Colors[e] = 0xFF00FF00u;
            continue;
          }
          ZVector3 color(b.AmbientColor[0], b.AmbientColor[1], b.AmbientColor[2]);
          try {
            for (const ZLandscapeLight* light : b.Lights_vp) light->Illuminate(p, directions[e], color);
          } catch (...) {
            // Names the cell at which a light failed, then lets the exception go on and end the
            // build.
            std::printf("%u %u %u\n", x, y, z);
            throw;
          }
          cell.Colors[e] = 0xFF000000u | static_cast<std::uint32_t>(ToByte(color.z * 255.0f)) << 16 |
                           static_cast<std::uint32_t>(ToByte(color.y * 255.0f)) << 8 | ToByte(color.x * 255.0f);
        }
        cell.Point = p;
      }
  std::printf("\ncalculating vertex lighting for static geometry...\n");
  LightColors_v.assign(Vertices_v.size(), 0u);
  ComputeVertexLighting(Root_p);
  std::printf("\n");
  std::fflush(stdout);
}

// Multiplies the light at each vertex by its colour and stores the product twice, in LightColors_v
// and in the vertex itself. It must run once per vertex, as a second run would apply the light to
// an already lit colour.
void ZLandscapeScene::ComputeVertexLighting(ZQuadTreeNode* node) {
  const ZLandscapeBuilder& b = *Builder_p;
  for (const std::vector<ZQuadTreeBatch>& layer : node->BatchLayers)
    for (const ZQuadTreeBatch& batch : layer)
      for (std::uint32_t k = batch.FirstVertex; k < batch.FirstVertex + batch.VertexCount && k < Vertices_v.size(); ++k) {
        ZVertex& vertex = Vertices_v[k];
        ZVector3 color(b.AmbientColor[0], b.AmbientColor[1], b.AmbientColor[2]);
        const ZVector3 point(vertex.PosX, vertex.PosY, vertex.PosZ);
        for (const ZLandscapeLight* light : b.Lights_vp) light->Illuminate(point, Normals_v[k], color);
        const float lit[3] = {color.x, color.y, color.z};
        std::uint32_t bytes[3];
        for (int c = 0; c < 3; ++c) {
          float value = lit[c] * static_cast<float>(Channel(vertex.Color, c)) / 255.0f;
          // Clamps to 0 to 1, with NaN becoming 0. Light 0.5 on a channel of 201 gives 100, and
          // light 2 on 200 is capped at 255.
          value = value > 0.0f ? std::min(value, 1.0f) : 0.0f;
          bytes[c] = static_cast<std::uint32_t>(value * 255.0f);
        }
        LightColors_v[k] = 0xFF000000u + bytes[2] * 65536u + bytes[1] * 256u + bytes[0];
        // The vertex keeps its own alpha, by which its quad was sorted into an opaque or alpha
        // batch, whereas the separate light colour is always opaque.
        vertex.Color = (vertex.Color & 0xFF000000u) | bytes[2] << 16 | bytes[1] << 8 | bytes[0];
      }
  for (ZQuadTreeNode* child : node->Children_p)
    if (child != nullptr) ComputeVertexLighting(child);
}

namespace {

void FillNode(const ZLandscapeScene& scene, const ZQuadTreeNode* node, ZMapWriter::Node& out) {
  out.Min = node->Box.Min;
  out.Max = node->Box.Max;
  out.Flag = node->NodeFlag;
  for (int layer = 0; layer < ZQuadTree::LayerCount; ++layer)
    for (size_t i = 0; i < node->BatchLayers[layer].size(); ++i) {
      const ZQuadTreeBatch& b = node->BatchLayers[layer][i];
      out.Layers[layer].push_back({b.FirstVertex, b.VertexCount, b.FirstIndex, b.IndexCount, scene.BatchMaterial(node, layer, i)});
    }
  for (const ZQuadTreeNode* child : node->Children_p)
    if (child != nullptr) {
      out.Children.emplace_back();
      // The reference into Children stays valid during the call, because the recursion grows only
      // the new child's own lists.
      FillNode(scene, child, out.Children.back());
    }
}

void PutU32(std::string& out, std::uint32_t v) { ZMapWriter::PutU32(out, v); }

} // namespace

void ZLandscapeScene::FillMapWriter(ZMapWriter& writer) const {
  writer.Vertices = Vertices_v;
  writer.Normals = Normals_v;
  writer.Indices = Indices_v;
  writer.Adjacency = Adjacency_v.ToLists();
  for (std::vector<std::uint32_t>& list : writer.Adjacency)
    if (list.size() > 255) list.resize(255);
  writer.Root = ZMapWriter::Node();
  if (Root_p != nullptr) FillNode(*this, Root_p, writer.Root);
}

// Fields follow one another without padding: the tag, the colour count and colours, the widened
// grid bounds, the three cell counts, then one fixed-size record per cell. The reserve adds up the
// same parts, with 24 bytes for the six bounds and 12 for the counts.
std::string ZLandscapeScene::LightingFile() const {
  const size_t cells = static_cast<size_t>(CellsX) * CellsY * CellsZ;
  std::string out = "LT3";
  out.reserve(3 + 4 + 4 * LightColors_v.size() + 24 + 12 + cells * ZLightGridCell::RecordSize);
  PutU32(out, static_cast<std::uint32_t>(LightColors_v.size()));
  for (const std::uint32_t c : LightColors_v) PutU32(out, c);
  for (const float f : {LightGridMin.x, LightGridMin.y, LightGridMin.z, LightGridMax.x, LightGridMax.y, LightGridMax.z})
    ZMapWriter::PutFloat(out, f);
  PutU32(out, CellsX);
  PutU32(out, CellsY);
  PutU32(out, CellsZ);
  std::uint8_t record[ZLightGridCell::RecordSize];
  for (size_t i = 0; i < cells; ++i) {
    LightCells_p[i].WriteRecord(record);
    out.append(reinterpret_cast<const char*>(record), sizeof record);
  }
  return out;
}
