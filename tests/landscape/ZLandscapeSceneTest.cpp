// The generated terrain quadtree and its output: every kept quad written once
// into batches of one tile and variant, adjacency mutual over kept neighbours,
// the leaf rules, the light grid's size, the texture chunk, the material
// scripts and the names a map may have.
#include "landscape/ZLandscapeBuilder.h"
#include "landscape/ZLandscapeScene.h"
#include "landscape/ZLandscapeTilePixels.h"
#include "scene/terrain/ZMapWriter.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "tests/landscape/ZLandscapeTestGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

namespace {

// A grid of n x n vertices whose quads pass keep (x, z); quad (x, z) has tile (x + z) mod tiles and is
// translucent at one corner when x is a multiple of 3.
void PrepareQuads(ZLandscapeBuilder& b, int n, int tiles, const std::function<bool(int, int)>& keep) {
  WhPrepareGrid(b, n);
  const int m = n - 1;
  b.GroundTriangles_v.assign(static_cast<size_t>(2) * m * m, ZLandscapeTriangle());
  b.BuildAdjacency(0);
  b.GroundQuadIndex_v.assign(b.GroundTriangles_v.size(), -1);
  b.TextureSize = 2;
  for (int t = 0; t < tiles; ++t) {
    b.TilePixels_v.push_back(ZLandscapeTilePixels::Create(2 * 2 * 3));
    b.TileAlpha_v.push_back(0);
  }
  b.AmbientColor[0] = b.AmbientColor[1] = b.AmbientColor[2] = 0.5f;
  for (int x = 0; x < m; ++x)
    for (int z = 0; z < m; ++z) {
      if (!keep(x, z)) continue;
      const int slot = x * m + z;
      const std::int32_t base = static_cast<std::int32_t>(b.GroundQuadVertices_v.size());
      const int corners[4][2] = {{x, z}, {x, z + 1}, {x + 1, z}, {x + 1, z + 1}};
      for (int k = 0; k < 4; ++k) {
        ZLandscapeVertex v;
        v.x = static_cast<float>(corners[k][0]);
        v.z = static_cast<float>(corners[k][1]);
        v.y = 0.1f * static_cast<float>(corners[k][0] % 4);
        v.ny = 1.0f;
        v.Color = (k == 3 && x % 3 == 0) ? 0x80C0C0C0u : 0xFFC0C0C0u;
        b.GroundQuadVertices_v.push_back(v);
      }
      const std::int32_t tile = (x + z) % tiles;
      b.GroundQuadIndex_v[static_cast<size_t>(2 * slot)] = static_cast<std::int32_t>(b.GroundQuadTriangles_v.size());
      b.GroundQuadIndex_v[static_cast<size_t>(2 * slot + 1)] = static_cast<std::int32_t>(b.GroundQuadTriangles_v.size() + 1);
      b.GroundQuadTriangles_v.push_back({{base, base + 1, base + 2}, tile, 2 * slot});
      b.GroundQuadTriangles_v.push_back({{base + 2, base + 1, base + 3}, tile, 2 * slot + 1});
    }
}

struct Walk {
  size_t Vertices = 0, Triangles = 0;
  int Leaves = 0, Inner = 0;
};

void Check(const ZLandscapeScene& scene, const ZQuadTreeNode* node, int tiles, Walk& walk) {
  size_t triangles = 0;
  for (int layer = 0; layer < ZQuadTree::LayerCount; ++layer)
    for (size_t i = 0; i < node->BatchLayers[layer].size(); ++i) {
      const ZQuadTreeBatch& batch = node->BatchLayers[layer][i];
      ASSERT_LE(static_cast<size_t>(batch.FirstVertex) + batch.VertexCount, scene.Vertices_v.size());
      ASSERT_LE(static_cast<size_t>(batch.FirstIndex) + batch.IndexCount, scene.Indices_v.size());
      EXPECT_EQ(batch.FirstVertex, walk.Vertices); // depth first, batches in order
      EXPECT_EQ(batch.Material_p, nullptr);
      const std::uint32_t material = scene.BatchMaterial(node, layer, i);
      ASSERT_LT(material, static_cast<std::uint32_t>(2 * tiles));
      for (std::uint32_t k = 0; k < batch.IndexCount; ++k)
        EXPECT_LT(scene.Indices_v[batch.FirstIndex + k], batch.VertexCount);
      // One variant per batch: all four corners opaque for an opaque material, some corner not for an alpha one.
      for (std::uint32_t q = 0; q < batch.VertexCount; q += 4) {
        bool opaque = true;
        for (std::uint32_t k = 0; k < 4; ++k) opaque = opaque && (scene.Vertices_v[batch.FirstVertex + q + k].Color >> 24) == 255;
        EXPECT_EQ(opaque, material < static_cast<std::uint32_t>(tiles));
      }
      walk.Vertices += batch.VertexCount;
      triangles += batch.IndexCount / 3;
    }
  walk.Triangles += triangles;
  if (node->NodeFlag == 1) {
    ++walk.Leaves;
    EXPECT_TRUE(triangles <= ZLandscapeScene::LeafTriangles || node->Box.Max.x - node->Box.Min.x < 5.0f);
  } else {
    ++walk.Inner;
  }
  for (const ZQuadTreeNode* child : node->Children_p)
    if (child != nullptr) {
      EXPECT_EQ(node->NodeFlag, 0);
      Check(scene, child, tiles, walk);
    }
}

TEST(LandscapeScene, KeptQuadsAreWrittenOnceInBatchesOfOneTileAndVariant) {
  for (const int n : {12, 40}) {
    ZLandscapeBuilder b;
    // The first column is dropped, as the rim would be.
    PrepareQuads(b, n, 3, [](int x, int) { return x > 0; });
    ZLandscapeScene* scene = new ZLandscapeScene(&b);
    Walk walk;
    Check(*scene, scene->Root_p, 3, walk);
    EXPECT_EQ(walk.Vertices, scene->Vertices_v.size());
    EXPECT_EQ(walk.Vertices, b.GroundQuadVertices_v.size());
    EXPECT_EQ(walk.Triangles, b.GroundQuadTriangles_v.size());
    EXPECT_EQ(scene->Triangles_v.size(), 3 * walk.Triangles);
    EXPECT_EQ(scene->Normals_v.size(), scene->Vertices_v.size());
    EXPECT_EQ(scene->LightColors_v.size(), scene->Vertices_v.size());
    if (n == 12) EXPECT_EQ(walk.Inner, 0); // 220 triangles: one leaf
    else EXPECT_GT(walk.Leaves, 1);
    // The root is square in x and z.
    EXPECT_FLOAT_EQ(scene->Root_p->Box.Max.x - scene->Root_p->Box.Min.x, scene->Root_p->Box.Max.z - scene->Root_p->Box.Min.z);
    // Adjacency: mutual, only kept triangles, an inner triangle has its three neighbours.
    ASSERT_EQ(scene->Adjacency_v.size(), walk.Triangles);
    size_t three = 0;
    for (size_t t = 0; t < scene->Adjacency_v.size(); ++t) {
      for (const std::uint32_t u : scene->Adjacency_v[t]) {
        ASSERT_LT(u, scene->Adjacency_v.size());
        const ZTriangleAdjacency::List back = scene->Adjacency_v[u];
        EXPECT_NE(std::find(back.begin(), back.end(), static_cast<std::uint32_t>(t)), back.end()) << t << " " << u;
      }
      three += scene->Adjacency_v[t].size() == 3 ? 1 : 0;
    }
    EXPECT_GT(three, walk.Triangles / 2);
    // The lit colour is the vertex colour scaled by the ambient light, alpha kept.
    EXPECT_EQ(scene->Vertices_v[0].Color & 0xFF000000u, b.GroundQuadVertices_v[0].Color & 0xFF000000u);
    EXPECT_EQ(scene->LightColors_v[0], 0xFF000000u | (scene->Vertices_v[0].Color & 0x00FFFFFFu));
    EXPECT_EQ(scene->Vertices_v[0].Color & 0xFFu, static_cast<std::uint32_t>(0.5f * 192.0f));
    scene->Release();
  }
}

TEST(LandscapeScene, ASmallSceneHasTwoCellsPerAxisAndNoQuadHasNoExtent) {
  ZLandscapeBuilder b;
  PrepareQuads(b, 4, 1, [](int x, int z) { return x >= 1 && z >= 1; });
  ZLandscapeScene* scene = new ZLandscapeScene(&b);
  EXPECT_EQ(scene->CellsX, 2u);
  EXPECT_EQ(scene->CellsY, 2u);
  EXPECT_EQ(scene->CellsZ, 2u);
  const std::string lt = scene->LightingFile();
  EXPECT_EQ(lt.size(), 3 + 4 + 4 * scene->Vertices_v.size() + 24 + 12 + 960);
  EXPECT_EQ(scene->LightCells_p[0].Colors[13], 0xFF00FF00u);
  scene->Release();

  ZLandscapeBuilder empty;
  PrepareQuads(empty, 4, 1, [](int, int) { return false; });
  try {
    new ZLandscapeScene(&empty);
    ADD_FAILURE() << "no failure";
  } catch (const ZString& e) {
    EXPECT_NE(std::string(e.c_str()).find("scene dimensions is 0"), std::string::npos);
  }
}

// The light grid is capped, so that its cells and the lighting file stay within a few hundred MB: a scene
// of 2 x 2 columns that reaches 1.4 million units up would need 280,001 cells in each.
TEST(LandscapeScene, ALightGridOverItsCapEndsTheBuild) {
  ZLandscapeBuilder b;
  PrepareQuads(b, 4, 1, [](int x, int z) { return x >= 1 && z >= 1; });
  b.GroundQuadVertices_v.back().y = 1.4e6f;
  try {
    ZLandscapeScene* scene = new ZLandscapeScene(&b);
    ADD_FAILURE() << "no failure: " << scene->CellsX << "x" << scene->CellsY << "x" << scene->CellsZ;
    scene->Release();
  } catch (const ZString& e) {
    EXPECT_EQ(std::string(e.c_str()), "Build error: the light grid of 2x280001x2 cells would hold more than 1048576\n");
  }
}

TEST(LandscapeOutput, TextureChunkAndMaterialScripts) {
  ZMapWriter::Texture texture;
  texture.Name = "m_3_0.tex";
  texture.Width = texture.Height = 2;
  texture.Pixels.assign(12, 7);
  const std::string chunk = ZMapWriter::TextureChunkOf(texture);
  // 116 holding 117 (4 bytes), 118 and 119.
  ASSERT_GE(chunk.size(), 8u + 12u + 8u);
  const size_t header = 8 + 12;
  EXPECT_EQ(static_cast<unsigned char>(chunk[header]), 0x76);
  EXPECT_EQ(static_cast<unsigned char>(chunk[header + 4]), 45);

  ZLandscapeBuilder b;
  b.MapName = "m_3";
  b.FirstWaterTile = 2;
  b.TileAlpha_v = {0, 1, 0};
  const std::string opaque = b.MaterialScript("data/materials/m_3_mtl_0_opaque.py", 0, false);
  EXPECT_EQ(opaque.rfind("import globalscript\n## Material data/materials/m_3_mtl_0_opaque.py\n", 0), 0u);
  EXPECT_NE(opaque.find("Passability = globalscript.GROUND\n"), std::string::npos);
  EXPECT_NE(opaque.find("\tp.AddTexture( \"m_3_0.tex\" )\n"), std::string::npos);
  EXPECT_EQ(opaque.find("SetBlendFunc"), std::string::npos);
  EXPECT_NE(b.MaterialScript("x", 0, true).find("\tp.SetBlendFunc( globalscript.ZBlend_Blend )\n"), std::string::npos);
  EXPECT_NE(b.MaterialScript("x", 1, false).find("ZBlend_Blend"), std::string::npos); // a tile with alpha
  const std::string water = b.MaterialScript("x", 2, false);
  EXPECT_NE(water.find("Passability = globalscript.WATER\n"), std::string::npos);
  EXPECT_NE(water.find("\tp.AddTexture( \"m_3_2.tex\" )\n"), std::string::npos);
  EXPECT_NE(water.find("\tMtl.AddVertexDeformerWave_Sin( 0, 0.2, 0, 0.2, 0, 0, 1 )\n"), std::string::npos);
}

TEST(LandscapeOutput, MapNamesThatCouldLeaveTheMapFoldersAreRefused) {
  for (const char* name : {"coast_1", "a-b", "Z9"}) EXPECT_TRUE(ZLandscapeBuilder::IsMapNameSafe(name)) << name;
  const std::string longest(80, 'a'), longer(81, 'a');
  EXPECT_TRUE(ZLandscapeBuilder::IsMapNameSafe(longest.c_str()));
  for (const char* name : {"", "../x", "a/b", "a\\b", "a b", "a.b", "x%n", longer.c_str()})
    EXPECT_FALSE(ZLandscapeBuilder::IsMapNameSafe(name)) << name;
  ZLandscapeBuilder b;
  EXPECT_THROW(b.LoadSchema("any.pls", "../maps/x", nullptr), ZString);
}

} // namespace
