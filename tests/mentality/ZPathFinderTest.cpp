// The path finder on hand-built nodes maps: corridors and walls, targets it
// cannot use, the budget and the continued search, the order it takes nodes
// in, crowded starts, the footprint at the border, headroom, flyers' heights
// and the free-point search.
#include "mentality/ZPathFinder.h"
#include "platform/WhRandom.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/mentality/ZUnitTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

namespace {

class FinderTest : public testing::Test {
protected:
  std::int32_t Find(ZMentalityGameObject* unit, ZMap* map, float x, float z, std::int32_t flags = 0xE3, float budget = 1.0f) {
    Target.Point = ZVector3(x, 0.0f, z);
    ZPathFinderParam param;
    param.Flags = flags;
    param.Object = unit;
    param.Map = map;
    param.Point_To = &Target;
    param.Budget = budget;
    return unit->PathFinder.FindPath(&param);
  }
  static std::vector<std::pair<int, int>> Cells(ZMentalityGameObject* unit) {
    std::vector<std::pair<int, int>> cells;
    ZPath& path = unit->PathFinder.GetPathRecord();
    for (int k = 0; k < path.GetPointCount(); ++k) cells.emplace_back(path.GetPoint(k).Node_p->I, path.GetPoint(k).Node_p->J);
    return cells;
  }
  static bool Neighbours(const std::vector<std::pair<int, int>>& cells) {
    for (std::size_t k = 1; k < cells.size(); ++k)
      if (std::max(std::abs(cells[k].first - cells[k - 1].first), std::abs(cells[k].second - cells[k - 1].second)) != 1) return false;
    return true;
  }
  // The map as its writer saves it, with a tail choosing surfaces, unit and
  // cells, kept as a seed of the path-finder fuzz target.
  static void KeepSeed(ZMap* map, const char* name, std::string tail) {
    WhTempFolder folder;
    const std::string path = folder.File("seed.ndm");
    ASSERT_TRUE(map->SaveToFile(path.c_str()));
    WhWriteFuzzSeed("path_finder", name, WhTempFolder::Read(path) + tail);
  }
  ZPathTarget Target;
};

TEST_F(FinderTest, ACorridorIsWalkedCellByCell) {
  ZUnitWorld world(10, 3);
  world.FlatGround(0.0f);
  ZMentalityGameObject* unit = world.AddUnit(0.5f, 1.5f);
  EXPECT_EQ(Find(unit, world.Map, 8.5f, 1.5f), PF_FOUND);
  const std::vector<std::pair<int, int>> expected = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}};
  EXPECT_EQ(Cells(unit), expected);
  // The first point carries the unit's place in its cell, the others none.
  const ZPath& path = unit->PathFinder.GetPathRecord();
  EXPECT_FLOAT_EQ(path.GetPoint(0).XOffset, 0.5f);
  EXPECT_FLOAT_EQ(path.GetPoint(0).ZOffset, 0.5f);
  EXPECT_FLOAT_EQ(path.GetPoint(3).XOffset, 0.0f);
  EXPECT_FLOAT_EQ(path.GetPoint(8).Steps, 8.0f);
  EXPECT_NE(unit->PathFinder.GetPath(), nullptr);
  // Without 0x40 the path is kept and the new search's chain goes before it.
  EXPECT_EQ(Find(unit, world.Map, 3.5f, 1.5f, 0xA3), PF_FOUND);
  std::vector<std::pair<int, int>> joined = {{0, 1}, {1, 1}, {2, 1}, {3, 1}};
  joined.insert(joined.end(), expected.begin(), expected.end());
  EXPECT_EQ(Cells(unit), joined);
  EXPECT_FLOAT_EQ(path.GetPoint(3).Steps, 3.0f);
  EXPECT_FLOAT_EQ(path.GetPoint(12).Steps, 8.0f);
  EXPECT_FLOAT_EQ(path.GetPoint(4).XOffset, 0.5f); // the held first point keeps its offsets
}

// Grids one cell across and grids whose sides are not whole tiles of the
// finder's cell index, with start and goal on the border, placed so that a
// step off one edge that came back in at the other would look like a shortcut.
TEST_F(FinderTest, PathsAlongTheGridsBorderStayInIt) {
  struct Case {
    int X, Z, Si, Sj, Gi, Gj;
  };
  const Case cases[] = {
      {1, 7, 0, 0, 0, 6}, {7, 1, 6, 0, 0, 0}, {6, 4, 0, 3, 5, 0}, {6, 4, 5, 0, 0, 3},
      {5, 9, 4, 8, 0, 0}, {9, 5, 8, 0, 0, 4}, {3, 3, 2, 2, 0, 0}, {5, 6, 0, 5, 4, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.X << "x" << c.Z << " (" << c.Si << "," << c.Sj << ") to (" << c.Gi << "," << c.Gj << ")");
    ZUnitWorld world(c.X, c.Z);
    world.FlatGround(0.0f);
    ZMentalityGameObject* unit = world.AddUnit(c.Si + 0.5f, c.Sj + 0.5f);
    ASSERT_EQ(Find(unit, world.Map, c.Gi + 0.5f, c.Gj + 0.5f), PF_FOUND);
    const std::vector<std::pair<int, int>> cells = Cells(unit);
    const std::size_t steps = static_cast<std::size_t>(std::max(std::abs(c.Gi - c.Si), std::abs(c.Gj - c.Sj)));
    EXPECT_EQ(cells.size(), steps + 1);
    EXPECT_TRUE(Neighbours(cells));
    EXPECT_EQ(cells.back(), std::make_pair(c.Gi, c.Gj));
    EXPECT_LE(unit->PathFinder.GetSearchNodeCount(), static_cast<std::size_t>(c.X * c.Z));
  }
}

TEST_F(FinderTest, AWallIsPassedThroughItsGap) {
  ZUnitWorld world(10, 10);
  world.FlatGround(0.0f);
  for (int j = 0; j < 10; ++j)
    if (j != 7) world.Block(5, j, 0.0f, 3.0f);
  ZMentalityGameObject* unit = world.AddUnit(1.5f, 1.5f);
  EXPECT_EQ(Find(unit, world.Map, 8.5f, 1.5f), PF_FOUND);
  const std::vector<std::pair<int, int>> cells = Cells(unit);
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells.back(), std::make_pair(8, 1));
  EXPECT_TRUE(Neighbours(cells));
  bool throughGap = false;
  for (const auto& cell : cells) {
    EXPECT_FALSE(cell.first == 5 && cell.second != 7);
    throughGap = throughGap || cell == std::make_pair(5, 7);
  }
  EXPECT_TRUE(throughGap);
  KeepSeed(world.Map, "wall-gap", std::string("\x06\x03\x00\x01\x01\x08\x01\x00", 8));
}

TEST_F(FinderTest, TargetsWithoutANodeAreNotSearched) {
  ZUnitWorld world(6, 6);
  world.FlatGround(0.0f);
  ZUnitWorld holes(6, 6);
  for (int i = 0; i < 6; ++i) holes.Floor(i, 0, 0.0f); // only the first row has nodes
  ZMentalityGameObject* unit = world.AddUnit(0.5f, 0.5f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const auto& point : std::vector<std::pair<float, float>>{{-3.0f, 1.0f}, {2.0f, 40.0f}, {nan, 1.0f}, {1.0f, inf}, {1e30f, 2.0f}}) {
    EXPECT_EQ(Find(unit, world.Map, point.first, point.second), PF_NOT_FOUND);
    EXPECT_EQ(unit->PathFinder.GetSearchNodeCount(), 0u);
  }
  ZMentalityGameObject* walker = holes.AddUnit(0.5f, 0.5f);
  EXPECT_EQ(Find(walker, holes.Map, 3.5f, 3.5f), PF_NOT_FOUND); // an empty cell
  EXPECT_EQ(walker->PathFinder.GetSearchNodeCount(), 0u);
  // No map at all, or no current node: nothing either.
  EXPECT_EQ(Find(unit, nullptr, 2.0f, 2.0f), PF_NOT_FOUND);
  unit->CurrentNode_p = nullptr;
  EXPECT_EQ(Find(unit, world.Map, 2.0f, 2.0f), PF_NOT_FOUND);
}

TEST_F(FinderTest, ABudgetRunsOutAndTheSearchGoesOn) {
  ZUnitWorld world(30, 30);
  world.FlatGround(0.0f);
  for (int i = 5; i < 30; ++i) world.Block(i, 15, 0.0f, 3.0f); // a long wall to go round
  ZMentalityGameObject* unit = world.AddUnit(15.5f, 10.5f);
  // The clock moves a millisecond per reading: a budget of 5 ms stops early.
  EXPECT_EQ(Find(unit, world.Map, 15.5f, 20.5f, 0xE3, 0.005f), PF_TIME_OUT);
  std::vector<std::pair<int, int>> cells = Cells(unit);
  ASSERT_GE(cells.size(), 2u);
  EXPECT_EQ(cells.front(), std::make_pair(15, 10));
  EXPECT_TRUE(Neighbours(cells));
  // Continued calls (no 0x80) keep the nodes of the earlier ones and split
  // the budget between both passes; their paths still start at the unit.
  std::size_t kept = unit->PathFinder.GetSearchNodeCount();
  for (int call = 0; call < 5; ++call) {
    const std::int32_t result = Find(unit, world.Map, 15.5f, 20.5f, 0x63, 0.005f);
    EXPECT_GE(unit->PathFinder.GetSearchNodeCount(), kept);
    kept = unit->PathFinder.GetSearchNodeCount();
    if (result != PF_TIME_OUT && result != PF_HALF_FOUND) break;
    cells = Cells(unit);
    ASSERT_FALSE(cells.empty());
    EXPECT_EQ(cells.front(), std::make_pair(15, 10));
    EXPECT_TRUE(Neighbours(cells));
  }
  // A new search with room enough gets there.
  EXPECT_EQ(Find(unit, world.Map, 15.5f, 20.5f, 0xE3, 10.0f), PF_FOUND);
  EXPECT_EQ(Cells(unit).back(), std::make_pair(15, 20));
  EXPECT_TRUE(Neighbours(Cells(unit)));
}

TEST_F(FinderTest, TheOpenSetAgreesWithALiteralScanOnRandomMaps) {
  ZSRand(7);
  for (int round = 0; round < 6; ++round) {
    ZUnitWorld world(24, 24);
    for (int i = 0; i < 24; ++i)
      for (int j = 0; j < 24; ++j) {
        world.Floor(i, j, static_cast<float>(ZRand() % 3) * 0.2f);
        if (ZRand() % 5 == 0) world.Block(i, j, 0.0f, 2.0f);
      }
    ZMentalityGameObject* unit = world.AddUnit(1.5f, 1.5f);
    std::int32_t result = Find(unit, world.Map, 22.5f, 21.5f, 0xE3, 0.002f);
    for (int calls = 0; calls < 100; ++calls) {
      for (std::int32_t state : {1, 2}) EXPECT_EQ(unit->PathFinder.PeekBestOpenNode(state), unit->PathFinder.ScanBestOpenNode(state));
      if (result != PF_TIME_OUT) break;
      result = Find(unit, world.Map, 22.5f, 21.5f, 0x63, 0.002f);
    }
    EXPECT_TRUE(Neighbours(Cells(unit)));
  }
}

TEST_F(FinderTest, EqualCostsGoToTheLowerNodeId) {
  // Round a blocked middle cell, (1, 0) and (1, 2) tie at f = 3: the lower node id wins.
  ZUnitWorld world(3, 3);
  world.FlatGround(0.0f);
  world.Block(1, 1, 0.0f, 2.0f);
  ZMentalityGameObject* unit = world.AddUnit(0.5f, 1.5f);
  ASSERT_LT(world.Cell(1, 0)->Id, world.Cell(1, 2)->Id);
  EXPECT_EQ(Find(unit, world.Map, 2.5f, 1.5f), PF_FOUND);
  const std::vector<std::pair<int, int>> expected = {{0, 1}, {1, 0}, {2, 1}};
  EXPECT_EQ(Cells(unit), expected);
}

TEST_F(FinderTest, AStartTakenByAnotherUnitIsNeverExpanded) {
  ZUnitWorld world(8, 8);
  world.FlatGround(0.0f);
  ZMentalityGameObject* unit = world.AddUnit(2.5f, 2.5f);
  world.AddUnit(2.5f, 2.5f); // exactly there
  EXPECT_EQ(Find(unit, world.Map, 6.5f, 6.5f, 0xE3 | PFF_COLLISION), PF_NOT_FOUND);
  EXPECT_EQ(unit->PathFinder.GetSearchNodeCount(), 1u);
  EXPECT_EQ(Find(unit, world.Map, 6.5f, 6.5f, 0xE3), PF_FOUND); // without crowding costs
}

TEST_F(FinderTest, AnOccupiedGoalIsFoundThenUnattainable) {
  ZUnitWorld world(10, 4);
  world.FlatGround(0.0f);
  ZMentalityGameObject* unit = world.AddUnit(1.5f, 1.5f);
  world.AddUnit(6.0f, 1.0f); // standing on the goal cell's corner
  EXPECT_EQ(Find(unit, world.Map, 6.5f, 1.5f), PF_FOUND); // reached, but the goal is taken
  EXPECT_EQ(Find(unit, world.Map, 6.5f, 1.5f, 0x63), PF_UNATTAINABLE); // a continued search moves away from it
  EXPECT_LT(unit->PathFinder.GetPathRecord().GetPointCount(), 2);
}

TEST_F(FinderTest, TheFootprintKeepsAWideUnitOffTheBorder) {
  ZUnitWorld world(6, 6);
  world.FlatGround(0.0f);
  ZMentalityGameObject* unit = world.AddUnit(2.5f, 2.5f, 0.8f); // one cell around it
  Find(unit, world.Map, 2.5f, 0.5f); // a goal on the border
  EXPECT_NE(unit->PathFinder.GetResult(), PF_FOUND);
  for (const auto& cell : Cells(unit)) {
    EXPECT_GE(cell.first, 1);
    EXPECT_LE(cell.first, 4);
    EXPECT_GE(cell.second, 1);
    EXPECT_LE(cell.second, 4);
  }
  EXPECT_EQ(Find(unit, world.Map, 4.5f, 4.5f), PF_FOUND); // inside, the unit fits
}

TEST_F(FinderTest, HeadroomUnderABeam) {
  ZUnitWorld world(9, 1);
  world.FlatGround(0.0f);
  world.Block(4, 0, 1.0f, 1.2f); // a beam over the middle cell
  ZMentalityGameObject* tall = world.AddUnit(0.5f, 0.5f, 0.3f, 1.8f);
  EXPECT_NE(Find(tall, world.Map, 8.5f, 0.5f), PF_FOUND);
  ZMentalityGameObject* small = world.AddUnit(0.5f, 0.5f, 0.3f, 0.8f);
  EXPECT_EQ(Find(small, world.Map, 8.5f, 0.5f), PF_FOUND);
  EXPECT_EQ(Cells(small).size(), 9u);
  // A pass-through canopy above does not count as a ceiling.
  ZUnitWorld leafy(9, 1);
  leafy.FlatGround(0.0f);
  leafy.Map->AddNode(4, 0, 1.0f, ZString("canopy"), leafy.Canopy);
  ZMentalityGameObject* walker = leafy.AddUnit(0.5f, 0.5f, 0.3f, 1.8f);
  EXPECT_EQ(Find(walker, leafy.Map, 8.5f, 0.5f), PF_FOUND);
  KeepSeed(world.Map, "beam", std::string("\x06\x93\x00\x00\x00\x08\x00\x04", 8));
}

// Maps whose nodes name other cells than their own load with an assertion and
// are kept; a continued search from them must end, not lose its start.
TEST_F(FinderTest, NodesNamingOtherCellsNeverLoseTheContinuedSearchsStart) {
  struct Case {
    const char* What;
    int Ci, Cj; // the node relabelled
    int I, J;   // the cell it then names
  };
  const Case cases[] = {
      {"start outside the grid", 1, 1, -3, 1},
      {"start beyond the far side", 1, 1, 1, 40},
      {"neighbour naming the start's cell", 2, 1, 1, 1},
      {"a node farther off naming the start's cell", 3, 3, 1, 1},
      {"start naming the goal's cell", 1, 1, 6, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ZUnitWorld world(8, 8);
    world.FlatGround(0.0f);
    ZMentalityGameObject* unit = world.AddUnit(1.5f, 1.5f);
    ZMapNode* node = world.Cell(c.Ci, c.Cj);
    ASSERT_NE(node, nullptr);
    node->I = c.I;
    node->J = c.J;
    for (int call = 0; call < 12; ++call) {
      const std::int32_t result = Find(unit, world.Map, 6.5f, 6.5f, call == 0 ? 0xE3 : 0x63, 0.003f);
      EXPECT_TRUE(result == PF_FOUND || result == PF_HALF_FOUND || result == PF_NOT_FOUND || result == PF_TIME_OUT ||
                  result == PF_UNATTAINABLE)
          << result;
      const ZPath& path = unit->PathFinder.GetPathRecord();
      for (int k = 0; k < path.GetPointCount(); ++k) EXPECT_NE(path.GetPoint(k).Node_p, nullptr);
    }
  }
}

TEST_F(FinderTest, AGoalCellWithTwoWalkableNodesAtOneHeightIsReached) {
  // Two ground surfaces meeting in the goal's cell give it two nodes at one
  // height; the target's node (the lower) is not the one the search enters.
  ZUnitWorld world(6, 1);
  world.FlatGround(0.0f);
  ZMap* grass = world.Surface("grass", ZUnitWorld::Walkable);
  world.Map->AddNode(5, 0, 0.0f, ZString("grass"), grass);
  ZMentalityGameObject* unit = world.AddUnit(0.5f, 0.5f);
  ASSERT_EQ(Find(unit, world.Map, 5.5f, 0.5f), PF_FOUND);
  const std::vector<std::pair<int, int>> cells = Cells(unit);
  ASSERT_EQ(cells.size(), 6u);
  EXPECT_EQ(cells.back(), std::make_pair(5, 0));
  EXPECT_EQ(unit->PathFinder.GetPathRecord().GetPoint(5).Node_p, world.TopOf(5, 0));
}

TEST_F(FinderTest, FlyersGetSmoothedHeightsAndWalkersDoNot) {
  ZUnitWorld world(4, 1);
  const float tops[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  for (int i = 0; i < 4; ++i) world.Floor(i, 0, tops[i]);
  ZMentalityGameObject* flyer = world.AddUnit(0.0f, 0.0f, 0.3f, 1.8f);
  flyer->FlyingHeight = 2.0f;
  ASSERT_EQ(Find(flyer, world.Map, 3.5f, 0.5f), PF_FOUND);
  // Forward 2, 2.9, 2.9, 2.9; backward 2.9, 2.9, 2, 2; blended and averaged by three.
  const float expected[4] = {2.0f, (2.9f + 2.0f + 2.0f) * 0.33333334f, (2.45f + 2.9f + 2.0f) * 0.33333334f, 2.0f};
  const ZPath& path = flyer->PathFinder.GetPathRecord();
  ASSERT_EQ(path.GetPointCount(), 4);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(path.GetPoint(k).Height, expected[k], 1e-5f) << k;

  ZMentalityGameObject* walker = world.AddUnit(0.0f, 0.0f, 0.3f, 1.8f);
  ASSERT_EQ(Find(walker, world.Map, 3.5f, 0.5f), PF_FOUND);
  const ZPath& walked = walker->PathFinder.GetPathRecord();
  ASSERT_EQ(walked.GetPointCount(), 4);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(walked.GetPoint(k).Height, tops[k]) << k;
}

TEST_F(FinderTest, AHeightStepTooHighIsNotClimbed) {
  ZUnitWorld world(7, 5);
  for (int i = 0; i < 7; ++i)
    for (int j = 0; j < 5; ++j) world.Floor(i, j, i == 3 ? 4.0f : 0.0f); // a ridge across the map
  ZMentalityGameObject* unit = world.AddUnit(1.5f, 2.5f, 0.8f);
  EXPECT_NE(Find(unit, world.Map, 5.5f, 2.5f), PF_FOUND);
  unit->FlyingHeight = 0.5f; // a flyer has no step limit
  EXPECT_EQ(Find(unit, world.Map, 5.5f, 2.5f), PF_FOUND);
}

TEST_F(FinderTest, FreePointNearACrowdedTarget) {
  ZUnitWorld world(10, 10);
  world.FlatGround(0.0f);
  ZMentalityGameObject* unit = world.AddUnit(1.5f, 1.5f);
  auto freePoint = [&](float x, float z) {
    Target.Point = ZVector3(x, 0.0f, z);
    ZPathFinderParam param;
    param.Flags = ZMentalityGameObject::RequestFreePoint;
    param.Object = unit;
    param.Map = world.Map;
    param.Point_To = &Target;
    param.StartNode_p = world.Cell(static_cast<int>(x), static_cast<int>(z));
    ZPathFinder finder;
    return finder.FindFreePoint(&param);
  };
  ZVector3 p = freePoint(5.7f, 5.2f); // free: the cell's corner, not the point
  EXPECT_FLOAT_EQ(p.x, 5.0f);
  EXPECT_FLOAT_EQ(p.z, 5.0f);
  world.AddUnit(5.3f, 5.0f); // now the corner is crowded (not coincident)
  p = freePoint(5.7f, 5.2f);
  EXPECT_FLOAT_EQ(p.x, 4.0f); // the free neighbour nearest to the unit
  EXPECT_FLOAT_EQ(p.z, 4.0f);
  EXPECT_FLOAT_EQ(p.y, 0.0f);
}

// Finders share the memory a search works in: a unit whose budgeted search
// goes on after other units searched, found free points or tested positions
// must see its own search again, including a continuation from the other node
// of a cell it had already reached.
TEST_F(FinderTest, SearchesThatTakeTurnsKeepTheirOwnNodes) {
  struct Step {
    std::int32_t Result;
    std::vector<std::int32_t> Path; // node ids
    std::size_t Nodes;
    std::int32_t Best1, Best2;
    bool operator==(const Step&) const = default;
  };
  const auto build = [](ZUnitWorld& world) {
    world.FlatGround(0.0f);
    ZMap* grass = world.Surface("grass", ZUnitWorld::Walkable);
    for (int j = 0; j < 20; ++j)
      if (j != 13) world.Block(9, j, 0.0f, 3.0f);
    for (int i = 2; i <= 4; ++i) world.Map->AddNode(i, 3, 0.0f, ZString("grass"), grass); // cells with two nodes
  };
  const auto idOf = [](const ZPathNode* node) { return node != nullptr ? node->node->Id : -1; };
  const auto run = [&](bool others) {
    ZUnitWorld world(20, 20);
    build(world);
    ZMentalityGameObject* unit = world.AddUnit(2.5f, 2.5f);
    ZMentalityGameObject* other = world.AddUnit(15.5f, 4.5f, 0.8f);
    std::vector<Step> steps;
    for (int call = 0; call < 12; ++call) {
      if (others) {
        Find(other, world.Map, 12.5f + call % 3, 17.5f, call % 2 == 0 ? 0xE3 : 0x63, 0.003f);
        ZPathFinderParam param;
        param.Object = other;
        param.Map = world.Map;
        param.Point_To = &Target;
        float height = 0.0f;
        other->PathFinder.AnalizePosition(&param, world.Cell(14, 4), &height, true);
        if (call == 5) other->PathFinder.FindFreePoint(&param);
      }
      ZPathTarget target;
      target.Point = ZVector3(16.5f, 0.0f, 15.5f);
      ZPathFinderParam param;
      param.Flags = call == 0 ? 0xE3 : 0x63;
      param.Object = unit;
      param.Map = world.Map;
      param.Point_To = &target;
      param.Budget = 0.004f;
      if (call == 3) param.StartNode_p = world.Cell(3, 3); // not the node the search holds there
      Step step{unit->PathFinder.FindPath(&param), {}, unit->PathFinder.GetSearchNodeCount(), -1, -1};
      ZPath& path = unit->PathFinder.GetPathRecord();
      for (int k = 0; k < path.GetPointCount(); ++k) step.Path.push_back(path.GetPoint(k).Node_p->Id);
      if (others) Find(other, world.Map, 3.5f, 17.5f, 0xE3, 0.002f);
      step.Best1 = idOf(unit->PathFinder.PeekBestOpenNode(1));
      step.Best2 = idOf(unit->PathFinder.PeekBestOpenNode(2));
      steps.push_back(step);
    }
    EXPECT_NE(world.Cell(3, 3), world.TopOf(3, 3));
    return steps;
  };
  const std::vector<Step> alone = run(false);
  ASSERT_EQ(alone.size(), 12u);
  EXPECT_EQ(alone[0].Result, PF_TIME_OUT);
  EXPECT_GT(alone.back().Nodes, alone[0].Nodes);
  const std::vector<Step> taking = run(true);
  for (std::size_t k = 0; k < alone.size(); ++k) EXPECT_TRUE(alone[k] == taking[k]) << "call " << k;
}

} // namespace
