// The path: distances to its segments, the direction test, the remaining
// length, and Advance as root motion drives it (overshoot, reached points, the
// step taken back when it pushes the unit into another).
#include "mentality/ZPath.h"
#include "platform/WhRandom.h"
#include "tests/mentality/ZUnitTestWorld.h"

#include <gtest/gtest.h>

namespace {

ZPathPoint At(ZUnitWorld& world, int i, int j, float xOffset = 0.0f, float zOffset = 0.0f) {
  ZPathPoint point;
  point.Node_p = world.Cell(i, j);
  point.XOffset = xOffset;
  point.ZOffset = zOffset;
  point.Height = point.Node_p->Top;
  return point;
}

TEST(PathTest, DistanceSquaredDirectionAndLengthTables) {
  ZUnitWorld world(8, 8);
  world.FlatGround(0.0f);
  ZPath path;
  EXPECT_FLOAT_EQ(path.GetDistanceSquared(1.0f, 0.0f, 1.0f), 100.0f); // no segment
  path.GetPoints() = {At(world, 0, 0), At(world, 0, 4), At(world, 4, 4), At(world, 6, 6)};
  struct Case {
    float x, z, expected;
  } cases[] = {
      {1.0f, 2.0f, 1.0f},   // beside the segment along z
      {0.0f, 4.0f, 0.0f},   // the corner belongs to the segment along x (half-open ranges)
      {2.0f, 5.0f, 1.0f},   // above the segment along x
      {5.0f, 5.0f, 0.0f},   // on the diagonal
      {5.0f, 4.0f, 0.5f},   // beside the diagonal: the perpendicular foot
      {7.0f, 0.0f, 49.0f},  // only the segment along z has a foot
      {20.0f, 20.0f, 100.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(path.GetDistanceSquared(c.x, 0.0f, c.z), c.expected, 1e-5f) << c.x << "," << c.z;

  // Corner to corner plus the way from the position to the first corner.
  EXPECT_NEAR(path.GetRemainingLength(0.0f, 9.0f, -3.0f), 3.0f + 4.0f + 4.0f + std::sqrt(8.0f), 1e-5f);

  // The direction test reads the product of the raw differences: only just
  // below 1 passes, and a point on the path itself (0) does not.
  ZPath line;
  line.GetPoints() = {At(world, 1, 0), At(world, 0, 0)};
  EXPECT_TRUE(line.IsAlongPath(0.05f, 0.0f, 0.0f));   // d = 0.95
  EXPECT_TRUE(line.IsAlongPath(0.0f, 0.0f, 0.0f));    // d = 1
  EXPECT_FALSE(line.IsAlongPath(1.0f, 0.0f, 0.0f));   // d = 0
  EXPECT_FALSE(line.IsAlongPath(-1.0f, 0.0f, 0.0f));  // d = 2
  EXPECT_FALSE(line.IsAlongPath(0.5f, 0.0f, 0.0f));   // d = 0.5
  ZPath single;
  single.GetPoints() = {At(world, 1, 0)};
  EXPECT_FALSE(single.IsAlongPath(0.95f, 0.0f, 0.0f));
}

class AdvanceTest : public testing::Test {
protected:
  AdvanceTest() : World(10, 10) {
    World.FlatGround(0.0f);
    Unit = World.AddUnit(1.0f, 1.0f);
    Path = &Unit->PathFinder.GetPathRecord();
  }
  ZUnitWorld World;
  ZMentalityGameObject* Unit = nullptr;
  ZPath* Path = nullptr;
};

TEST_F(AdvanceTest, AnOvershootEndsOnThePointAndGoesOnWithTheRest) {
  Path->GetPoints() = {At(World, 2, 1), At(World, 3, 1), At(World, 3, 5)};
  // The body faces +z; the step is 1.5 forward in its own frame.
  ZMapNode* reached = Path->Advance(Unit->GetGraphObject(), ZVector3(0.0f, 0.0f, 1.5f), World.Cell(1, 1));
  EXPECT_EQ(reached, World.Cell(2, 1)); // the last point reached
  ASSERT_EQ(Path->GetPointCount(), 2);
  const ZVector3 p = ZUnitWorld::Where(Unit);
  EXPECT_NEAR(p.x, 2.5f, 1e-4f);
  EXPECT_NEAR(p.z, 1.0f, 1e-4f);
  EXPECT_NEAR(p.y, 0.0f, 1e-4f);
  // It now faces +x, where it walks.
  const ZMatrix4& m = Unit->GetGraphObject()->GetLocalMatrix();
  EXPECT_NEAR(m.m[8], 1.0f, 1e-4f);
  EXPECT_NEAR(m.m[10], 0.0f, 1e-4f);
}

TEST_F(AdvanceTest, APointWithinReachIsConsumedWithoutMoving) {
  Path->GetPoints() = {At(World, 1, 1, 0.005f, 0.0f)};
  const ZMatrix4 before = Unit->GetGraphObject()->GetLocalMatrix();
  EXPECT_EQ(Path->Advance(Unit->GetGraphObject(), ZVector3(0.0f, 0.0f, 0.5f), nullptr), nullptr); // nothing left
  EXPECT_EQ(Path->GetPointCount(), 0);
  EXPECT_TRUE(Unit->GetGraphObject()->GetLocalMatrix() == before);
}

TEST_F(AdvanceTest, AStepIntoAnotherUnitIsTakenBackAndTheUnitWaits) {
  ZMentalityGameObject* other = World.AddUnit(1.9f, 1.0f); // just ahead, not yet touching
  (void)other;
  Path->GetPoints() = {At(World, 4, 1)};
  const ZMatrix4 before = Unit->GetGraphObject()->GetLocalMatrix();
  EXPECT_EQ(Path->Advance(Unit->GetGraphObject(), ZVector3(0.0f, 0.0f, 0.5f), World.Cell(1, 1)), nullptr);
  EXPECT_TRUE(Unit->GetGraphObject()->GetLocalMatrix() == before);
  EXPECT_EQ(Unit->Blocked_b, 1);
  EXPECT_FLOAT_EQ(Unit->WaitTime, 0.2f); // the neighbour is not walking
  EXPECT_EQ(Path->GetPointCount(), 1);

  // A free step stands and answers the node it was given.
  Unit->WaitTime = 0.0f;
  ZPath away;
  away.GetPoints() = {At(World, 1, 6)};
  EXPECT_EQ(away.Advance(Unit->GetGraphObject(), ZVector3(0.0f, 0.0f, 0.5f), World.Cell(1, 1)), World.Cell(1, 1));
  EXPECT_NEAR(ZUnitWorld::Where(Unit).z, 1.5f, 1e-4f);
}

} // namespace
