// The run of a terrain node's triangles that a shadow map's texture square can
// reach, without a display: over random maps it is the run a plain scan of every
// triangle finds, on a hilly grid in row order and shuffled, and on batches with
// odd data (indices past the vertices or past the index array, corners that are
// not finite, a count that is not a multiple of three, no triangles at all).
#include "render/ZRenderBackEnd.h"
#include "render/ZShadowMapState.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/terrain/ZQuadTreeNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using ZRuns = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

struct ZTestMap : public ZShadowMapState {};

// Every triangle tested as it stands: the first and one past the last that reach the square.
ZRuns PlainScan(const ZQuadTree& tree, const ZQuadTreeNode& node, const ZShadowMapState& map) {
  const ZMatrix4 M = ZRenderBackEnd::ShadowTextureMatrix(map, ZMatrix4::Identity.m);
  const float margin = map.TextureSize > 0.0f ? 1.0f / map.TextureSize : 1.0f;
  ZRuns runs;
  for (const ZQuadTreeBatch* batch : node.AllBatches_vp) {
    std::uint32_t first = batch->IndexCount / 3, end = 0;
    for (std::uint32_t t = 0; t < batch->IndexCount / 3; ++t) {
      float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
      bool missing = false;
      for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint64_t at = std::uint64_t{batch->FirstIndex} + 3 * t + k;
        const std::uint64_t v = at < tree.Indices_v.size() ? batch->FirstVertex + std::uint64_t{tree.Indices_v[at]} : ~0ull;
        if (v >= tree.Vertices_v.size()) {
          missing = true;
          break;
        }
        const ZVertex& p = tree.Vertices_v[v];
        for (int c = 0; c < 2; ++c) {
          const float u = p.PosX * M.m[c] + p.PosY * M.m[4 + c] + p.PosZ * M.m[8 + c] + M.m[12 + c];
          lo[c] = std::min(lo[c], u);
          hi[c] = std::max(hi[c], u);
        }
      }
      if (missing || (hi[0] >= -margin && lo[0] <= 1.0f + margin && hi[1] >= -margin && lo[1] <= 1.0f + margin)) {
        first = std::min(first, t);
        end = t + 1;
      }
    }
    runs.emplace_back(first, end);
  }
  return runs;
}

class ZQuadTreeShadowRunTest : public testing::Test {
protected:
  static constexpr int Side = 24; // quads a side, one unit each
  void SetUp() override {
    Node = Tree->Root_p = new ZQuadTreeNode(Tree, Tree);
    std::mt19937 random(7);
    for (int z = 0; z <= Side; ++z)
      for (int x = 0; x <= Side; ++x) {
        const float y = 2.0f * std::sin(0.4f * x) * std::cos(0.3f * z);
        Tree->Vertices_v.push_back(ZVertex{float(x), y, float(z), 0xFF808080u, 0, 0, 0, 0});
      }
    const std::uint16_t nan = static_cast<std::uint16_t>(Tree->Vertices_v.size());
    Tree->Vertices_v.push_back(ZVertex{std::numeric_limits<float>::quiet_NaN(), 0, 5, 0, 0, 0, 0, 0});
    Tree->Vertices_v.push_back(ZVertex{std::numeric_limits<float>::infinity(), 0, 5, 0, 0, 0, 0, 0});
    std::vector<std::array<std::uint16_t, 3>> triangles;
    for (int z = 0; z < Side; ++z)
      for (int x = 0; x < Side; ++x) {
        const auto at = [](int i, int j) { return static_cast<std::uint16_t>(j * (Side + 1) + i); };
        triangles.push_back({at(x, z), at(x, z + 1), at(x + 1, z)});
        triangles.push_back({at(x + 1, z), at(x, z + 1), at(x + 1, z + 1)});
      }
    const auto add = [&](const std::vector<std::array<std::uint16_t, 3>>& list, std::uint32_t extra) {
      const std::uint32_t first = static_cast<std::uint32_t>(Tree->Indices_v.size());
      for (const auto& t : list) Tree->Indices_v.insert(Tree->Indices_v.end(), t.begin(), t.end());
      Node->AddBatch(0, ZQuadTreeBatch{0, static_cast<std::uint32_t>(Tree->Vertices_v.size()), first,
                                       static_cast<std::uint32_t>(3 * list.size()) + extra, nullptr, nullptr});
    };
    // The grid in rows, then shuffled (a run across most of the batch).
    add(triangles, 0);
    std::vector<std::array<std::uint16_t, 3>> shuffled = triangles;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    add(shuffled, 0);
    // Odd data between good triangles: a corner past the vertices, corners
    // not finite, and a count with two indices over.
    std::vector<std::array<std::uint16_t, 3>> odd(triangles.begin() + 200, triangles.begin() + 300);
    odd[10][1] = 60000;
    odd[37] = {nan, odd[37][1], odd[37][2]};
    odd[38] = {static_cast<std::uint16_t>(nan + 1), nan, odd[38][2]};
    odd[70] = {nan, nan, nan};
    add(odd, 2);
    // A batch whose indices run past the index array, and an empty one.
    add(std::vector<std::array<std::uint16_t, 3>>(triangles.end() - 40, triangles.end()), 30);
    add({}, 0);
  }
  void TearDown() override { Tree->Release(); }

  ZQuadTree* Tree = new ZQuadTree();
  ZQuadTreeNode* Node = nullptr; // the tree's root
};

TEST_F(ZQuadTreeShadowRunTest, RunsAreThoseOfAPlainScanOverRandomMaps) {
  std::mt19937 random(76);
  const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  ZRuns runs;
  int partial = 0;
  for (int n = 0; n < 600; ++n) {
    SCOPED_TRACE(testing::Message() << "map " << n);
    ZTestMap map;
    map.LightMatrix.SetRotationAxis(ZVector3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)), uniform(0, 6.3f));
    map.TextureSize = n % 2 == 0 ? 64.0f : 128.0f;
    map.Scale = map.TextureSize * 0.5f / uniform(0.2f, n % 10 == 0 ? 30.0f : 4.0f);
    // Squares over the grid, on its edges and beyond it.
    const ZVector3 centre(uniform(-8, Side + 8), uniform(-3, 3), uniform(-8, Side + 8));
    const ZVector3 light = ZMatrix4::TransformPoint(centre, map.LightMatrix);
    map.OffsetX = -light.x;
    map.OffsetY = -light.y;
    switch (n % 50) {
    case 1: map.TextureSize = 0.0f; break; // a texel of room as wide as the square
    case 2: map.LightMatrix.m[4] = std::numeric_limits<float>::quiet_NaN(); break;
    case 3: map.Scale = std::numeric_limits<float>::infinity(); break;
    case 4: map.OffsetX = 1e30f; break;
    default: break;
    }
    Node->FindShadowRun(map, runs);
    const ZRuns plain = PlainScan(*Tree, *Node, map);
    ASSERT_EQ(runs, plain);
    if (plain[0].first > 0 && plain[0].second < plain[0].first + 2 * Side * Side) ++partial;
  }
  // Most squares reach a part of the grid only.
  EXPECT_GT(partial, 200);
}

TEST_F(ZQuadTreeShadowRunTest, RunsFollowTheBatchesWhenTheyChange) {
  // A square over the grid's far corner: the blocks of the new batch are made afresh.
  ZTestMap map;
  map.TextureSize = 64.0f;
  map.Scale = 64.0f * 0.5f / 2.0f;
  map.LightMatrix.SetRotationAxis(ZVector3(1, 0, 0), 1.5707964f); // a sun straight down
  const ZVector3 light = ZMatrix4::TransformPoint(ZVector3(Side - 2.0f, 0, Side - 2.0f), map.LightMatrix);
  map.OffsetX = -light.x;
  map.OffsetY = -light.y;
  ZRuns before, after;
  Node->FindShadowRun(map, before);
  ASSERT_EQ(before, PlainScan(*Tree, *Node, map));
  ASSERT_LT(before[0].first, before[0].second);
  ZQuadTreeBatch moved = Node->BatchLayers[0][0];
  moved.FirstIndex += 3 * 100; // the first 100 triangles left out
  moved.IndexCount -= 3 * 100;
  Node->AddBatch(1, moved);
  Node->FindShadowRun(map, after);
  EXPECT_EQ(after, PlainScan(*Tree, *Node, map));
  EXPECT_EQ(after.back().first + 100, before[0].first);
}

} // namespace
