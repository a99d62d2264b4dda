// Object placement and snapping: the sector test, the weighted set choice, the
// layer choice and group acceptance, whole placements on a 64 x 64 grid, and
// models set down onto planes and ramps.
#include "landscape/ZLandscapeBuilder.h"

#include "landscape/ZLandscapePlacedObject.h"
#include "landscape/ZLandscapePlacementNode.h"
#include "landscape/ZLandscapeSector.h"
#include "platform/WhClock.h"
#include "platform/WhMessageBox.h"
#include "platform/WhRandom.h"
#include "scene/mesh/ZGraphObject.h"
#include "tests/landscape/ZLandscapeTestGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace {

// A ground grid of n x n with the height function, its triangles and normals, no water.
void PrepareTerrain(ZLandscapeBuilder& builder, int n, const std::function<float(int, int)>& height) {
  WhPrepareGrid(builder, n);
  builder.GenerateHeights(); // the grid's triangles
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x) WhHeightAt(builder, x, z) = height(x, z);
  builder.ComputeNormals();
}

ZLandscapeRespawn Respawn(float x, float z, float size, const char* model = "") {
  ZLandscapeRespawn r;
  r.x = x;
  r.z = z;
  r.Size = size;
  r.Model = model;
  return r;
}

// A plateau at (32, 32) of diameter 8 on a 64 grid (map disc radius 25), respawns east and west of it
// (discs of radius 2), and entry lines z = 7 (through the entry point (10, 7) and (20, 7)) and x = 10
// (through (10, 0)).
void PrepareSectors(ZLandscapeBuilder& builder) {
  builder.GridSize = 64;
  builder.DomainCenter.x = 32.0f;
  builder.DomainCenter.z = 32.0f;
  builder.DomainCenter.Size = 8.0f;
  builder.Respawns_v = {Respawn(52.0f, 32.0f, 4.0f), Respawn(12.0f, 32.0f, 4.0f)};
  builder.EntryPoint = {10.0f, 7.0f};
  builder.GapStart = {20.0f, 7.0f};
  builder.GapEnd = {10.0f, 0.0f};
}

// The sector test around the plateau of PrepareSectors.
TEST(LandscapeSector, TestPointTable) {
  ZLandscapeBuilder builder;
  PrepareSectors(builder);
  const ZLandscapeSector south(builder, 0, 1), north(builder, 1, 0), alone(builder, 0, 0);
  EXPECT_EQ(south.MapRadius, 25.0f);
  struct Case {
    float x, z;
    int South, North;
    const char* What;
  };
  const Case cases[] = {
      {30.0f, 12.0f, 0, 1, "5.0 from the line z = 7"},
      {30.0f, 11.9f, 1, 1, "4.9 from the line z = 7"},
      {15.0f, 20.0f, 0, 1, "5.0 from the line x = 10"},
      {14.9f, 20.0f, 1, 1, "4.9 from the line x = 10"},
      {30.0f, 40.0f, 1, 0, "the other half"},
      {52.0f, 17.0f, 0, 1, "on the map disc's rim"},
      {52.0f, 16.9f, 1, 1, "past the rim"},
      {32.0f, 29.0f, 1, 1, "on the plateau"},
      {40.0f, 31.0f, 1, 1, "on the east respawn's road"},
      {20.0f, 32.0f, 1, 1, "on the line through both respawns"},
  };
  for (const Case& c : cases) {
    const ZVector3 P(c.x, 0.0f, c.z);
    EXPECT_EQ(south.TestPoint(P), c.South) << c.What;
    EXPECT_EQ(north.TestPoint(P), c.North) << c.What;
    EXPECT_EQ(alone.TestPoint(P), 1) << c.What; // one respawn's sector has no inside
  }
  EXPECT_EQ(CrossXZ({0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}), 1.0f);
  EXPECT_EQ(CrossXZ({1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}), -1.0f);
}

TEST(LandscapePlacement, PickSetFollowsTheRunningWeights) {
  struct Case {
    std::vector<int> Weights;
    std::vector<double> Shares; // of 32768 draws, per set
  };
  // Each set takes its weight's share of the draws, the last one too; a set of weight 0 is never picked.
  const Case cases[] = {
      {{1, 1}, {0.5, 0.5}},
      {{0, 3, 1}, {0.0, 0.75, 0.25}},
      {{3, 1}, {0.75, 0.25}},
      {{2, 0, 2}, {0.5, 0.0, 0.5}},
      {{5}, {1.0}},
  };
  for (const Case& c : cases) {
    ZLandscapeObjectGroup group;
    for (int w : c.Weights) {
      ZLandscapeObjectSet set;
      set.Weight = w;
      group.Sets_v.push_back(set);
    }
    ZSRand(7);
    std::vector<int> counts(c.Weights.size());
    for (int i = 0; i < 32768; ++i) {
      const int k = group.PickSet();
      ASSERT_GE(k, 0);
      ASSERT_LT(k, static_cast<int>(counts.size()));
      ++counts[static_cast<size_t>(k)];
    }
    for (size_t k = 0; k < counts.size(); ++k) EXPECT_NEAR(counts[k] / 32768.0, c.Shares[k], 0.01) << k;
  }
  ZLandscapeObjectGroup none;
  EXPECT_EQ(none.PickSet(), -1);
  ZLandscapeObjectSet empty;
  none.Sets_v = {empty, empty};
  EXPECT_EQ(none.PickSet(), -1); // weights total 0
}

ZLandscapeObjectGroup Group(int layer, float low = -100.0f, float high = 100.0f, float slopeA = 0.0f, float slopeB = 90.0f) {
  ZLandscapeObjectGroup group;
  group.Layer = layer;
  group.ElevationLow = low;
  group.ElevationHigh = high;
  group.SlopeFirst = slopeA;
  group.SlopeSecond = slopeB;
  ZLandscapeObjectSet set;
  set.Model = "box";
  set.Weight = 1;
  set.ScaleA = set.ScaleB = 1.0f;
  group.Sets_v.push_back(set);
  return group;
}

TEST(LandscapePlacement, ChooseLayerAndGroupAcceptance) {
  ZLandscapeBuilder builder;
  PrepareTerrain(builder, 8, [](int x, int) { return x < 4 ? -1.0f : 5.5f; });
  const ZVector3 wet(1.5f, 0.0f, 2.0f), dry(6.0f, 0.0f, 2.0f);
  struct Case {
    bool Water;
    std::vector<int> Layers;
    std::set<int> Wet; // the layers ChooseLayer gives under water over 64 calls
  };
  const Case cases[] = {
      {false, {1, -1}, {0}}, {true, {0}, {-2}}, {true, {}, {-2}}, {true, {1, 0}, {1}},
      {true, {-1}, {-1}},    {true, {-1, 1}, {-1, 1}},
  };
  for (const Case& c : cases) {
    builder.Water_b = c.Water ? 1 : 0;
    builder.Groups_v.clear();
    for (int layer : c.Layers) builder.Groups_v.push_back(Group(layer));
    std::set<int> seen;
    for (int i = 0; i < 64; ++i) seen.insert(builder.ChooseLayer(wet));
    EXPECT_EQ(seen, c.Wet);
    EXPECT_EQ(builder.ChooseLayer(dry), 0);
    EXPECT_EQ(c.Wet.count(builder.ChooseLayer(ZVector3(-40.0f, 0.0f, 900.0f))), 1u); // clamped to the grid: (0, 7)
  }
  // Elevation bounds are inclusive; slope bounds in either order; layer 1 takes any point.
  EXPECT_FALSE(builder.GroupAccepts(Group(0, 0.0f, 5.0f), dry));
  EXPECT_TRUE(builder.GroupAccepts(Group(0, 0.0f, 5.5f), dry));
  EXPECT_TRUE(builder.GroupAccepts(Group(-1, -1.0f, 0.0f), wet));
  EXPECT_TRUE(builder.GroupAccepts(Group(1, 10.0f, 20.0f), dry));
  const ZVector3 flat(6.0f, 0.0f, 5.0f), edge(3.0f, 0.0f, 5.0f);
  for (auto [a, b] : {std::pair{0.0f, 30.0f}, std::pair{30.0f, 0.0f}}) {
    EXPECT_TRUE(builder.GroupAccepts(Group(0, -10.0f, 10.0f, a, b), flat));
    EXPECT_FALSE(builder.GroupAccepts(Group(0, -10.0f, 10.0f, a, b), edge)); // the cliff's normal leans far over
  }
}

// The lowest and highest distances from the transformed contacts of a model to the ground under them.
struct Gap {
  float Low = 1e9f, High = -1e9f;
};

Gap GroundGap(const std::vector<ZVector3>& points, const ZMatrix4& M, const std::function<float(float, float)>& ground, int count) {
  Gap gap;
  for (int i = 0; i < count; ++i) {
    const ZVector3 w = ZMatrix4::TransformPoint(points[static_cast<size_t>(i)], M);
    gap.Low = std::min(gap.Low, w.y - ground(w.x, w.z));
    gap.High = std::max(gap.High, w.y - ground(w.x, w.z));
  }
  return gap;
}

TEST(LandscapeSnapping, PlanesRampsAndSmallModels) {
  struct Case {
    const char* What;
    std::function<float(float, float)> Ground;
    bool Tilt;
    std::vector<ZVector3> Points;
    int Bottom;          // how many of the points form the bottom
    float MaxHigh;       // the largest bottom gap allowed at the end
    bool Turned;         // the vertical axis of the transform leans at the end
  };
  const std::vector<ZVector3> box = WhBoxPoints();
  const std::vector<ZVector3> tetra = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.3f, 1.0f, 0.3f}};
  const Case cases[] = {
      {"plane below", [](float, float) { return 1.5f; }, true, box, 5, 0.001f, false},
      {"plane above: raised out first", [](float, float) { return 7.25f; }, true, box, 5, 0.001f, false},
      {"ramp, no tilt", [](float x, float) { return 0.5f * x; }, false, box, 5, 0.6f, false},
      {"ramp, tilt", [](float x, float) { return 0.5f * x; }, true, box, 5, 0.05f, true},
      {"four vertices", [](float, float) { return 2.0f; }, false, tetra, 3, 0.001f, false},
  };
  for (const Case& c : cases) {
    ZLandscapeBuilder builder;
    PrepareTerrain(builder, 12, [&](int x, int z) { return c.Ground(static_cast<float>(x), static_cast<float>(z)); });
    ZGraphObject* model = WhMakeModel(c.Points);
    ZLandscapePlacedObject object;
    object.Key = "box";
    object.Model_p = model;
    object.Transform.SetTranslation(ZVector3(5.3f, 5.0f, 6.1f));
    EXPECT_TRUE(object.SnapToGround(builder, c.Tilt)) << c.What;
    const Gap gap = GroundGap(c.Points, object.Transform, c.Ground, c.Bottom);
    EXPECT_NEAR(gap.Low, 0.0f, 0.01f) << c.What; // the nearest contact rests on the ground
    EXPECT_LE(gap.High, c.MaxHigh) << c.What;
    const bool upright = std::fabs(object.Transform(1, 1) - 1.0f) < 1e-5f;
    EXPECT_EQ(!upright, c.Turned) << c.What;
    if (!c.Tilt) {
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(object.Transform(i, j), i == j ? 1.0f : 0.0f) << c.What;
    }
    model->Release();
  }
}

TEST(LandscapeSnapping, AWaterObjectRestsOnTheSurfaceAndNoModelIsReported) {
  ZLandscapeBuilder builder;
  PrepareTerrain(builder, 8, [](int, int) { return -3.0f; });
  builder.WaterVertices_v = builder.GroundVertices_v;
  builder.WaterTriangles_v = builder.GroundTriangles_v;
  for (ZLandscapeVertex& v : builder.WaterVertices_v) v.y = 0.0f;
  const std::vector<ZVector3> box = WhBoxPoints();
  ZGraphObject* model = WhMakeModel(box);
  ZLandscapePlacedObject object;
  object.Model_p = model;
  object.Layer = 1;
  object.Transform.SetTranslation(ZVector3(3.0f, 5.0f, 3.0f));
  EXPECT_TRUE(object.SnapToGround(builder, true));
  EXPECT_NEAR(object.Transform.m[13], 0.0f, 1e-4f);
  model->Release();

  ZLandscapePlacedObject missing;
  missing.Key = "lost_tree";
  missing.Transform.SetTranslation(ZVector3(3.0f, 5.0f, 3.0f));
  const int boxes = WhMessageBoxCount();
  EXPECT_FALSE(missing.SnapToGround(builder, true));
  ASSERT_EQ(WhMessageBoxCount(), boxes + 1);
  EXPECT_EQ(WhLastMessageBox().Text, "lost_tree");
  EXPECT_EQ(WhLastMessageBox().Caption, "");
  EXPECT_EQ(missing.Transform.m[13], 5.0f);
}

// The placement index files positions by cells of the widest minimum distance: a tiny distance makes cell
// numbers beyond any integer, and the index then gives way to measuring every node.
TEST(LandscapePlacement, TheIndexKeepsItsCellNumbersInRange) {
  ZLandscapeBuilder builder;
  PrepareSectors(builder);
  const ZLandscapeSector south(builder, 0, 1);
  ZLandscapeObjectGroup tiny;
  tiny.DistMin = 1e-20f;
  ZLandscapeObjectGroup wide;
  wide.DistMin = 3.0f;
  for (const ZLandscapeObjectGroup* group : {&tiny, &wide}) {
    ZLandscapePlacementNode root, near;
    root.Group_p = near.Group_p = group;
    root.Root_p = &root;
    root.Position = ZVector3(32.0f, 0.0f, 20.0f);
    near.Position = ZVector3(32.0f, 0.0f, 16.0f); // four units south of the root
    root.AddChild(&near);
    root.IndexTree(group->DistMin);
    root.AddToIndex(root.Position);
    root.AddToIndex(near.Position);
    ZVector3 spot;
    ZLandscapePlacementNode* around = nullptr;
    ZSRand(7);
    ASSERT_TRUE(root.FindSpot(south, 4.0f, spot, around)) << group->DistMin;
    EXPECT_EQ(around, &root);
    EXPECT_NEAR((spot - root.Position).Length(), 4.0f, 1e-4f);
    EXPECT_GE((spot - near.Position).Length(), group->DistMin);
  }
}

class LandscapePlacementGrid : public ::testing::Test {
protected:
  void SetUp() override {
    PrepareTerrain(Builder, 64, [](int, int) { return 1.0f; });
    Builder.DomainCenter.x = 32.0f;
    Builder.DomainCenter.z = 32.0f;
    Builder.DomainCenter.Size = 8.0f;
    Builder.SetObjectLoader(&Loader);
    Builder.NameTable["box"] = "a box";
    Builder.NameTable["reed"] = "reeds";
    ZLandscapeObjectGroup ground = Group(0);
    ground.DistMin = 3.0f;
    ground.DistMax = 5.0f;
    ZLandscapeObjectGroup water = Group(1);
    water.Sets_v[0].Model = "reed";
    Builder.Groups_v = {ground, water};
  }

  // Lays the entry roads (height 2), then runs the change, then places.
  void Place(const std::function<void()>& change = {}) {
    Builder.LayEntryRoads();
    if (change) change();
    Clock.Now = 1234LL * 1000000;
    WhScopedClock use(&Clock);
    Builder.PlaceObjects();
  }

  ZLandscapeBuilder Builder;
  WhBoxLoader Loader;
  WhManualClock Clock;
};

TEST_F(LandscapePlacementGrid, ThreeSectorsKeepTheirSpacingAndTests) {
  // Clockwise around the plateau, as seen with z upwards: every sector lies between its two respawns.
  Builder.Respawns_v = {Respawn(52.0f, 32.0f, 4.0f, "nothing"), Respawn(22.0f, 15.0f, 4.0f, "box"),
                        Respawn(22.0f, 49.0f, 4.0f)};
  Place();
  // The respawn with a loadable model gets one object at its point, before its sector's; the one whose
  // model is missing gets none.
  const auto respawn = std::find_if(Builder.PlacedObjects_v.begin(), Builder.PlacedObjects_v.end(),
                                    [](const ZLandscapePlacedObject& o) { return o.Model_p == nullptr; });
  ASSERT_NE(respawn, Builder.PlacedObjects_v.end());
  EXPECT_EQ(respawn->Key, ZString("box"));
  // It may tilt, where an entry road ends on its point, about the contact nearest the ground.
  EXPECT_NEAR(respawn->Transform.m[12], 22.0f, 0.5f);
  EXPECT_NEAR(respawn->Transform.m[14], 15.0f, 0.5f);
  EXPECT_GE(respawn->Transform.m[13], 1.0f - 0.01f);
  EXPECT_LE(respawn->Transform.m[13], 2.0f + 0.01f);
  EXPECT_EQ(std::count_if(Builder.PlacedObjects_v.begin(), Builder.PlacedObjects_v.end(),
                          [](const ZLandscapePlacedObject& o) { return o.Model_p == nullptr; }),
            1); // the respawn's model was released once snapped; the table's models stay

  std::vector<ZLandscapeSector> sectors;
  std::vector<ZVector3> starts;
  for (int i = 0; i < 3; ++i) {
    sectors.emplace_back(Builder, i, (i + 1) % 3);
    starts.push_back(sectors.back().StartPoint());
  }
  std::vector<std::vector<ZVector3>> inSector(3);
  int firsts = 0;
  for (const ZLandscapePlacedObject& object : Builder.PlacedObjects_v) {
    if (object.Model_p == nullptr) continue;
    EXPECT_EQ(object.Key, ZString("box")); // no water: the water group never places
    EXPECT_EQ(object.Layer, 0);
    EXPECT_GE(object.Transform.m[13], 1.0f - 0.01f); // on the ground (1) or on a road (2)
    EXPECT_LE(object.Transform.m[13], 2.0f + 0.01f);
    const ZVector3 at(object.Transform.m[12], 0.0f, object.Transform.m[14]);
    if (std::find(starts.begin(), starts.end(), at) != starts.end()) {
      ++firsts;
      continue;
    }
    int owners = 0;
    for (size_t s = 0; s < 3; ++s)
      if (sectors[s].TestPoint(at) == 0) {
        ++owners;
        inSector[s].push_back(at);
      }
    EXPECT_EQ(owners, 1) << at.x << " " << at.z;
  }
  EXPECT_EQ(firsts, 3);
  for (const std::vector<ZVector3>& points : inSector) {
    EXPECT_GT(points.size(), 5u);
    for (size_t a = 0; a < points.size(); ++a)
      for (size_t b = a + 1; b < points.size(); ++b) EXPECT_GE((points[a] - points[b]).Length(), 3.0f - 1e-4f);
  }
  // The model table loaded the box once; the respawns loaded theirs by key.
  EXPECT_EQ(Builder.ObjectTable_v.size(), 1u);
  EXPECT_EQ(Loader.Loads, 3);
}

TEST_F(LandscapePlacementGrid, OneRespawnPlacesOnlyItsFirstObject) {
  Builder.Respawns_v = {Respawn(45.0f, 32.0f, 4.0f)};
  Place();
  ASSERT_EQ(Builder.PlacedObjects_v.size(), 1u);
  EXPECT_EQ(Builder.PlacedObjects_v[0].Transform.m[12], 45.0f);
  EXPECT_EQ(Builder.PlacedObjects_v[0].Transform.m[14], 32.0f);
}

TEST_F(LandscapePlacementGrid, GroupsThatCannotPlace) {
  Builder.Respawns_v = {Respawn(52.0f, 32.0f, 4.0f), Respawn(12.0f, 32.0f, 4.0f)};
  // Under water with no group for it: placeholders keep the spacing and place nothing.
  Builder.Water_b = 1;
  Builder.Groups_v.pop_back();
  Place([this] {
    for (ZLandscapeVertex& v : Builder.GroundVertices_v) v.y = -2.0f;
  });
  EXPECT_TRUE(Builder.PlacedObjects_v.empty());
  // A group whose weights total 0 never places; no group at all ends each sector at once.
  for (std::vector<ZLandscapeObjectGroup> groups : {std::vector<ZLandscapeObjectGroup>{Group(0)}, std::vector<ZLandscapeObjectGroup>{}}) {
    for (ZLandscapeObjectGroup& g : groups) g.Sets_v[0].Weight = 0;
    Builder.Water_b = 0;
    Builder.Groups_v = groups;
    Builder.PlacedObjects_v.clear();
    Place();
    EXPECT_TRUE(Builder.PlacedObjects_v.empty());
  }
  // A set key the name table lacks ends the build with the lookup's text.
  Builder.Groups_v = {Group(0)};
  Builder.Groups_v[0].Sets_v[0].Model = "unlisted";
  try {
    Place();
    ADD_FAILURE() << "no failure";
  } catch (const ZString& e) {
    EXPECT_EQ(std::string(e.c_str()), "GetObject error: object not found in name table: unlisted\n");
  }
}

} // namespace
