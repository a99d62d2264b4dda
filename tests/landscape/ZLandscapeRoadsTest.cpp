// Roads and respawn marks: the cells of a line, road cells at the row ends, the
// jittered road points, the spline's overshoot, discs under roads and the
// entry roads through the widest gap.
#include "landscape/ZLandscapeBuilder.h"

#include "landscape/ZCellPainter.h"
#include "platform/WhRandom.h"
#include "tests/landscape/ZLandscapeTestGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class RecordingPainter : public ZCellPainter {
public:
  void Paint(int cell, void* user) override {
    Cells.push_back(cell);
    Users.push_back(user);
  }
  std::vector<int> Cells;
  std::vector<void*> Users;
};

ZLandscapeRespawn RespawnAt(float x, float z, float size = 0.0f, float base = 0.0f) {
  ZLandscapeRespawn r;
  r.x = x;
  r.z = z;
  r.Size = size;
  r.Base = base;
  return r;
}

TEST(LandscapeRoads, PaintLineCells) {
  struct Case {
    const char* Name;
    ZLandscapePoint2 From, To;
    std::vector<int> Cells; // on a grid of 10
  };
  const Case cases[] = {
      {"shallow, a tie keeps the row", {0.5f, 0.5f}, {4.9f, 1.2f}, {0, 1, 2, 13, 14}},
      {"steep", {1.0f, 0.0f}, {2.0f, 4.0f}, {1, 11, 21, 32, 42}},
      {"reversed", {4.9f, 1.2f}, {0.5f, 0.5f}, {14, 13, 12, 1, 0}},
      {"diagonal", {0.0f, 0.0f}, {3.0f, 3.0f}, {0, 11, 22, 33}},
      {"one cell", {3.2f, 3.9f}, {3.7f, 3.1f}, {33}},
      {"vertical up", {7.0f, 3.0f}, {7.0f, 0.0f}, {37, 27, 17, 7}},
  };
  ZLandscapeBuilder builder;
  builder.GridSize = 10;
  int marker = 0;
  for (const Case& c : cases) {
    RecordingPainter painter;
    builder.PaintLine(c.From, c.To, painter, &marker);
    EXPECT_EQ(painter.Cells, c.Cells) << c.Name;
    for (void* user : painter.Users) EXPECT_EQ(user, &marker) << c.Name;
  }
}

TEST(LandscapeRoads, MarkRoadCellTakesNeighboursByNumber) {
  ZLandscapeBuilder builder;
  WhPrepareGrid(builder, 5);
  builder.MarkRoadCell(4); // the right end of row 0: its right neighbour is the start of row 1
  EXPECT_EQ(builder.MarkedCells_v, (std::vector<std::int32_t>{3, 4, 5, 9}));
  builder.MarkRoadCell(0);
  builder.MarkRoadCell(25);
  builder.MarkRoadCell(-1);
  EXPECT_EQ(builder.MarkedCells_v, (std::vector<std::int32_t>{3, 4, 5, 9, 0, 1, 5}));
  for (int cell : {0, 1, 3, 4, 5, 9}) {
    EXPECT_EQ(builder.CellMarks_p[static_cast<size_t>(cell)], ZLandscapeMark_Road) << cell;
    EXPECT_EQ(builder.GroundVertices_v[static_cast<size_t>(cell)].y, 2.0f) << cell;
  }
  EXPECT_EQ(builder.CellMarks_p[2], 0);

  // A line within one cell marks that cell's cross once.
  builder.MarkedCells_v.clear();
  ZRoadCellPainter road;
  builder.PaintLine({2.1f, 2.2f}, {2.8f, 2.9f}, road, &builder);
  EXPECT_EQ(builder.MarkedCells_v, (std::vector<std::int32_t>{7, 11, 12, 13, 17}));
}

TEST(LandscapeRoads, RoadPointsEveryTenUnitsMovedSideways) {
  ZLandscapeBuilder builder;
  builder.DomainCenter.x = 50.0f;
  builder.DomainCenter.z = 50.0f;
  ZSRand(3);
  const std::vector<ZLandscapePoint2> far = builder.MakeRoadPoints(RespawnAt(75.0f, 50.0f), 0);
  ASSERT_EQ(far.size(), 4u); // three segments
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(far[static_cast<size_t>(k)].x, 50.0f + 10.0f * static_cast<float>(k)) << k;
    const float side = far[static_cast<size_t>(k)].z - 50.0f;
    // Even points (the first at the plateau centre too) go to one side, odd ones to the other.
    if (k % 2 == 0) EXPECT_TRUE(side <= 0.0f && side >= -4.0f) << k << ": " << side;
    else EXPECT_TRUE(side >= 0.0f && side <= 4.0f) << k << ": " << side;
  }
  EXPECT_EQ(far[3].x, 75.0f);
  EXPECT_EQ(far[3].z, 50.0f);
  EXPECT_EQ(builder.MakeRoadPoints(RespawnAt(50.0f, 70.0f), 1).size(), 3u); // two segments
  EXPECT_TRUE(builder.MakeRoadPoints(RespawnAt(50.0f, 50.0f), 2).empty()); // at the centre: no road

  // The longest road has 198 points; one more is refused, naming the respawn.
  EXPECT_EQ(builder.MakeRoadPoints(RespawnAt(50.0f + 1965.0f, 50.0f), 3).size(), 198u);
  try {
    builder.MakeRoadPoints(RespawnAt(50.0f, 50.0f - 1975.0f), 4);
    FAIL() << "a road of 199 points was made";
  } catch (const ZString& e) {
    EXPECT_NE(std::string(e.c_str()).find("respawn 4 at (50, -1925)"), std::string::npos) << e.c_str();
  }
}

TEST(LandscapeRoads, TheSplinesLastPieceRunsPastItsEnd) {
  ZLandscapeBuilder builder;
  WhPrepareGrid(builder, 40);
  builder.StrokeSpline({0.0f, 20.0f}, {10.0f, 20.0f}, {20.0f, 20.0f}, {30.0f, 20.0f});
  for (int x = 9; x <= 22; ++x) EXPECT_EQ(WhMarkAt(builder, x, 20), ZLandscapeMark_Road) << x;
  EXPECT_EQ(WhMarkAt(builder, 23, 20), 0); // t = 10/9 ends in cell 21, whose cross reaches 22
  EXPECT_EQ(WhMarkAt(builder, 8, 20), 0);
}

TEST(LandscapeRoads, DiscCellsUnderTheRoadBecomeRoad) {
  ZLandscapeBuilder builder;
  WhPrepareGrid(builder, 40);
  builder.DomainCenter.x = 10.0f;
  builder.DomainCenter.z = 20.0f;
  builder.Respawns_v = {RespawnAt(30.0f, 20.0f, 6.0f, 5.0f)};
  ZSRand(11);
  builder.LayRespawnRoads();
  int disc = 0;
  for (int z = 17; z <= 23; ++z) {
    for (int x = 27; x <= 33; ++x) {
      const float dx = static_cast<float>(x) - 30.0f, dz = static_cast<float>(z) - 20.0f;
      if (!(std::sqrt(dx * dx + dz * dz) < 3.0f)) continue;
      const int mark = WhMarkAt(builder, x, z);
      ASSERT_TRUE(mark == ZLandscapeMark_Respawn || mark == ZLandscapeMark_Road) << x << ", " << z;
      EXPECT_EQ(WhHeightAt(builder, x, z), mark == ZLandscapeMark_Road ? 2.0f : 5.0f) << x << ", " << z;
      disc += mark == ZLandscapeMark_Respawn ? 1 : 0;
    }
  }
  EXPECT_GT(disc, 0);
  EXPECT_EQ(WhMarkAt(builder, 30, 20), ZLandscapeMark_Road); // the road ends on the respawn itself
}

TEST(LandscapeRoads, EntryRoadsRunThroughTheWidestGap) {
  ZLandscapeBuilder builder;
  WhPrepareGrid(builder, 100);
  // Gaps 0-1 and 2-0 are about 42 units, 1-2 is 60: its midpoint is the grid centre, so the direction is (1, 0).
  builder.Respawns_v = {RespawnAt(50.0f, 80.0f), RespawnAt(80.0f, 50.0f), RespawnAt(20.0f, 50.0f)};
  builder.LayEntryRoads();
  EXPECT_EQ(builder.GapStart.x, 80.0f);
  EXPECT_EQ(builder.GapEnd.x, 20.0f);
  EXPECT_EQ(builder.EntryPoint.x, 95.0f);
  EXPECT_EQ(builder.EntryPoint.z, 50.0f);
  EXPECT_EQ(builder.InnerPoint.x, 80.0f);
  for (int x = 20; x <= 95; ++x) EXPECT_EQ(WhMarkAt(builder, x, 50), ZLandscapeMark_Road) << x;

  // Two respawns: both gaps are equally long and the first pair wins.
  WhPrepareGrid(builder, 100);
  builder.Respawns_v = {RespawnAt(50.0f, 70.0f), RespawnAt(60.0f, 80.0f)};
  builder.LayEntryRoads();
  EXPECT_EQ(builder.GapStart.z, 70.0f);
  EXPECT_EQ(builder.GapEnd.z, 80.0f);
  const float ux = 5.0f / std::sqrt(650.0f), uz = 25.0f / std::sqrt(650.0f);
  EXPECT_NEAR(builder.EntryPoint.x, 50.0f + 45.0f * ux, 1e-4);
  EXPECT_NEAR(builder.EntryPoint.z, 50.0f + 45.0f * uz, 1e-4);
  EXPECT_NEAR(builder.InnerPoint.z, 50.0f + 30.0f * uz, 1e-4);

  // No respawns: every point is the grid centre and no road is laid.
  WhPrepareGrid(builder, 101);
  builder.Respawns_v.clear();
  builder.LayEntryRoads();
  for (const ZLandscapePoint2* p : {&builder.GapStart, &builder.GapEnd, &builder.EntryPoint, &builder.InnerPoint}) {
    EXPECT_EQ(p->x, 50.0f);
    EXPECT_EQ(p->z, 50.0f);
  }
  EXPECT_TRUE(builder.MarkedCells_v.empty());
}

TEST(LandscapeRoads, SplineAndNormalizeHelpers) {
  ZLandscapePoint2 q;
  CatmullRomPoint(q, {0.0f, 0.0f}, {1.0f, 2.0f}, {3.0f, 2.0f}, {4.0f, 0.0f}, 0.0f);
  EXPECT_EQ(q.x, 1.0f);
  EXPECT_EQ(q.z, 2.0f);
  CatmullRomPoint(q, {0.0f, 0.0f}, {1.0f, 2.0f}, {3.0f, 2.0f}, {4.0f, 0.0f}, 1.0f);
  EXPECT_EQ(q.x, 3.0f);
  CatmullRomPoint(q, {0.0f, 0.0f}, {1.0f, 2.0f}, {3.0f, 2.0f}, {4.0f, 0.0f}, 0.5f);
  EXPECT_FLOAT_EQ(q.x, 2.0f);
  EXPECT_FLOAT_EQ(q.z, 2.25f); // 0.5 (4 + 0 + (-6) 0.25 + (6 - 6) 0.125)
  ZLandscapePoint2 u;
  Normalize2(u, {3.0f, -4.0f});
  EXPECT_FLOAT_EQ(u.x, 0.6f);
  EXPECT_FLOAT_EQ(u.z, -0.8f);
  Normalize2(u, {0.0f, 0.0f});
  EXPECT_EQ(u.x, 0.0f);
  EXPECT_EQ(u.z, 0.0f);
}

} // namespace
