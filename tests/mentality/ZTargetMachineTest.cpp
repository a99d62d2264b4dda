// The target machine on a small world: arrival without a search, touching
// units, crowded points, keeping a found path, the waiting mode with its
// orders, the progress check on node changes and the retargeting reactions;
// a chased unit that moves, a blocked unit's free point, and the step message.
#include "core/ZMessageDispatcher.h"
#include "mentality/ZBehaviourState.h"
#include "mentality/ZEventReaction.h"
#include "mentality/ZMentalityGameObject.h"
#include "platform/WhDebugOutput.h"
#include "tests/mentality/ZMentalityTestHost.h"
#include "tests/mentality/ZUnitTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

class MachineTest : public testing::Test {
protected:
  MachineTest() : World(16, 8) {
    World.FlatGround(0.0f);
    Unit = World.AddUnit(2.0f, 2.0f);
  }
  const ZMentalityEvent* Last() const { return Unit->GetEvents().empty() ? nullptr : &Unit->GetEvents().back(); }
  int CountOrders(std::int32_t mask) const {
    int n = 0;
    for (const ZMentalityEvent& e : Unit->GetEvents()) n += e.Type == ORDER_EVENT && e.Mask == mask ? 1 : 0;
    return n;
  }
  void GiveState() { Unit->SetCurrentBehaviourState(Unit->CreateNewBehaviourState(ZString("walk"))); }

  ZUnitWorld World;
  ZMentalityGameObject* Unit = nullptr;
};

TEST_F(MachineTest, APointWithinReachIsReachedWithoutASearch) {
  Unit->DirectTo(2.6f, 0.0f, 2.3f);
  ASSERT_NE(Last(), nullptr);
  EXPECT_EQ(Last()->Type, TARGET_REACHED);
  EXPECT_EQ(Last()->NewTarget.Flag, POINT_TARGET);
  EXPECT_FALSE(Unit->PathFinder.HasRequest());
}

TEST_F(MachineTest, ATouchingUnitIsNearAttackDistance) {
  ZMentalityGameObject* other = World.AddUnit(2.5f, 2.0f);
  Unit->NearAttackDistance = -1.0f; // only the touch can tell
  ZMentalityTarget target;
  target.Flag = MO_TARGET;
  target.MentalityObject_p.Reset(other);
  Unit->SetTarget(target);
  EXPECT_FALSE(Unit->UpdateTarget(true, 0));
  ASSERT_NE(Last(), nullptr);
  EXPECT_EQ(Last()->Type, NEAR_ATTACK_DISTANCE);
}

TEST_F(MachineTest, ACrowdedPointNearbyIsUnreachable) {
  World.AddUnit(4.0f, 2.0f);
  WhDebugCapture capture;
  Unit->Notifications_b = 1;
  Unit->DirectTo(4.0f, 0.0f, 2.0f);
  EXPECT_EQ(CountOrders(ZMentalityGameObject::OrderUnreachable), 1);
  EXPECT_FALSE(Unit->PathFinder.HasRequest());
  EXPECT_NE(capture.Text().find("unit0GetTarget().Flag != MO_TARGET && GetTarget().Flag != NONE_TARGET  TARGET_UNREACHABLE\n"),
            std::string::npos);
}

TEST_F(MachineTest, TheSamePointTwiceSearchesOnce) {
  Unit->DirectTo(12.5f, 0.0f, 2.5f);
  ASSERT_EQ(Unit->PathFinder.GetResult(), PF_FOUND);
  ASSERT_GT(Unit->PathFinder.GetPathRecord().GetPointCount(), 1);
  const std::size_t expanded = Unit->PathFinder.GetExpandedCount();
  std::int32_t resumed = 0;
  EXPECT_TRUE(Unit->UpdateTarget(true, 0, &resumed));
  EXPECT_EQ(resumed, 1);
  EXPECT_EQ(Unit->PathFinder.GetExpandedCount(), expanded);
}

TEST_F(MachineTest, WithoutAMapTheTargetIsUnreachable) {
  Unit->Scene_p = nullptr;
  Unit->DirectTo(12.5f, 0.0f, 2.5f);
  EXPECT_EQ(CountOrders(ZMentalityGameObject::OrderUnreachable), 1);
}

TEST_F(MachineTest, WaitingCountsDownPlansAgainAndResumes) {
  ZMentalityTarget target;
  target.Flag = POINT_TARGET;
  target.Point = ZVector3(12.5f, 0.0f, 2.5f);
  Unit->SetTarget(target);
  Unit->SetWaiting(true);
  EXPECT_FLOAT_EQ(Unit->WaitTime, 1.0f);
  ASSERT_EQ(CountOrders(ZMentalityGameObject::OrderWaiting), 1);
  EXPECT_EQ(Unit->GetEvents().back().Object.GetListItem(0).AsInt(), POINT_TARGET); // the target's list
  EXPECT_EQ(Unit->WaitTarget.Flag, POINT_TARGET);
  int updates = 0;
  while (CountOrders(ZMentalityGameObject::OrderResumed) == 0 && updates < 100) {
    Unit->UpdateBehaviourState(); // 20 ms a frame; no state, so the queue keeps what is posted
    ++updates;
  }
  EXPECT_GE(updates, 49);
  EXPECT_LE(updates, 51);
  EXPECT_EQ(Unit->WaitTime, 0.0f);
  EXPECT_EQ(Unit->WaitTarget.Flag, NONE_TARGET);
  const ZPythonObject told = Unit->GetEvents().back().Object;
  EXPECT_TRUE(told.GetListItem(0).IsNone());
  EXPECT_FLOAT_EQ(static_cast<float>(told.GetListItem(1).GetListItem(0).AsFloat()), 12.5f);
  EXPECT_GT(Unit->PathFinder.GetPathRecord().GetPointCount(), 1);
}

TEST_F(MachineTest, TheWaitTargetKeepsTheWaitingAndAnotherTargetEndsIt) {
  ZMentalityTarget target;
  target.Flag = POINT_TARGET;
  target.Point = ZVector3(12.5f, 0.0f, 2.5f);
  Unit->SetTarget(target);
  Unit->SetWaiting(true);
  Unit->SetTarget(target);
  EXPECT_GT(Unit->WaitTime, 0.0f);
  EXPECT_EQ(CountOrders(ZMentalityGameObject::OrderResumed), 0);
  target.Point = ZVector3(10.5f, 0.0f, 5.5f);
  Unit->SetTarget(target);
  EXPECT_EQ(Unit->WaitTime, 0.0f);
  EXPECT_EQ(CountOrders(ZMentalityGameObject::OrderResumed), 1);
}

TEST_F(MachineTest, CheckTargetReportsTheDistanceWhileFollowing) {
  GiveState();
  Unit->DirectTo(12.5f, 0.0f, 2.5f);
  ASSERT_GT(Unit->PathFinder.GetPathRecord().GetPointCount(), 1);
  const std::size_t before = Unit->GetEvents().size();
  Unit->CheckTarget(nullptr);
  ASSERT_EQ(Unit->GetEvents().size(), before + 1);
  EXPECT_EQ(Last()->Type, TARGET_REACHED);
  EXPECT_NEAR(Last()->Value, Unit->GetTargetDistance(), 1e-5f);
  EXPECT_GT(Last()->Value, 9.0f);
  // While waiting, nothing is checked.
  Unit->SetWaiting(true);
  const std::size_t waiting = Unit->GetEvents().size();
  Unit->CheckTarget(nullptr);
  EXPECT_EQ(Unit->GetEvents().size(), waiting);
}

TEST_F(MachineTest, AReactionListRetargetsAPointAndAnEmptyObjectAbandonsAUnitTarget) {
  ZMentalityEvent event;
  event.Type = ORDER_EVENT;
  event.Mask = 99;
  event.Object = ZMentalityTest::Eval("[None, [12.5, 0.0, 5.5]]");
  ZEventReaction reaction;
  reaction.Kind = ORDER_EVENT;
  reaction.Flags = 1; // a point target
  Unit->ProcessReaction(event, reaction);
  EXPECT_EQ(Unit->Target.Flag, POINT_TARGET);
  EXPECT_FLOAT_EQ(Unit->Target.Point.z, 5.5f);
  EXPECT_GT(Unit->PathFinder.GetPathRecord().GetPointCount(), 1);

  // Bit 2 with no object gives up the retargeting; the reaction's other flags
  // stay as they are, so a path is not cleared by a flag it never had.
  const int points = Unit->PathFinder.GetPathRecord().GetPointCount();
  ZMentalityEvent second = event;
  reaction.Flags = 2;
  Unit->ProcessReaction(second, reaction);
  EXPECT_EQ(Unit->Target.Flag, POINT_TARGET);
  EXPECT_EQ(Unit->PathFinder.GetPathRecord().GetPointCount(), points);
  reaction.Flags = 2 | 0x40;
  ZMentalityEvent third = event;
  Unit->ProcessReaction(third, reaction);
  EXPECT_EQ(Unit->PathFinder.GetPathRecord().GetPointCount(), 0);
}

// A chaser and a second unit it chases round a wall. The first plan runs to
// the end (found) or stops on its budget (unfinished, a part of the way).
class ChaseWorld {
public:
  explicit ChaseWorld(bool finish) : World(30, 30) {
    World.FlatGround(0.0f);
    for (int i = 5; i < 30; ++i) World.Block(i, 15, 0.0f, 3.0f);
    Chaser = World.AddUnit(15.5f, 10.5f);
    Quarry = World.AddUnit(15.5f, 20.5f);
    Chaser->NewSearchTime = finish ? 10.0f : 0.005f;
    ZMentalityTarget target;
    target.Flag = MO_TARGET;
    target.MentalityObject_p.Reset(Quarry);
    Chaser->SetTarget(target);
    Chaser->UpdateTarget(true, 0);
  }
  ZPath& Path() { return Chaser->PathFinder.GetPathRecord(); }
  // The first point of the map's inside whose squared distance to the path is
  // within (low, high] and that is not along it.
  bool PointNearPath(float low, float high, float& x, float& z) {
    for (float a = 1.05f; a < 29.0f; a += 0.1f)
      for (float b = 1.05f; b < 29.0f; b += 0.1f) {
        const float d = Path().GetDistanceSquared(a, 0.0f, b);
        if (d > low && d <= high && !Path().IsAlongPath(a, 0.0f, b)) {
          x = a;
          z = b;
          return true;
        }
      }
    return false;
  }
  // A point along the path (its direction product 0.97 from the first point),
  // off to the side until it is further than the squared distance from it.
  bool PointAlongPath(float beyond, float& x, float& z) {
    float fx, fz, lx, lz;
    Path().GetPoints().front().GetWorldXZ(fx, fz);
    Path().GetPoints().back().GetWorldXZ(lx, lz);
    const float length = std::sqrt((fx - lx) * (fx - lx) + (fz - lz) * (fz - lz));
    if (!(length > 0.0f)) return false;
    const float ux = (fx - lx) / length, uz = (fz - lz) / length;
    for (float side : {2.5f, -2.5f, 3.5f, -3.5f, 5.0f, -5.0f, 7.0f, -7.0f}) {
      const float a = fx - ux * 0.97f / length - uz * side;
      const float b = fz - uz * 0.97f / length + ux * side;
      if (a < 1.0f || b < 1.0f || a > 29.0f || b > 29.0f) continue;
      if (Path().GetDistanceSquared(a, 0.0f, b) > beyond && Path().IsAlongPath(a, 0.0f, b)) {
        x = a;
        z = b;
        return true;
      }
    }
    return false;
  }
  // The quarry steps to (x, z); the chaser's next update sees it move.
  void MoveQuarry(float x, float z) {
    Quarry->GetGraphObject()->SetLocalPosition(x, 0.0f, z);
    Quarry->RefreshTargetDistance_b = 1;
    Chaser->UpdateBehaviourState();
    Quarry->RefreshTargetDistance_b = 0;
  }

  ZUnitWorld World;
  ZMentalityGameObject* Chaser = nullptr;
  ZMentalityGameObject* Quarry = nullptr;
};

TEST(ChaseTest, AMovingTargetKeepsThePathNearAndAlongItAndIsPlannedForBeyond) {
  enum Place { Near, Along };
  enum Outcome { Kept, Replanned, Continued };
  struct Case {
    const char* Name;
    bool Finish;
    Place Where;
    float Low, High; // squared distance to the path (Along: the distance it is beyond)
    Outcome Expected;
    const char* Trace;
  } cases[] = {
      {"found, within 3.0", true, Near, 0.5f, 2.9f, Kept, "если цель изменила положение, но лежит на уже найденном пути\n"},
      {"found, within 4.0", true, Near, 3.2f, 3.9f, Kept, "если цель изменила положение, но лежит на уже найденном пути\n"},
      {"found, beyond", true, Near, 6.0f, 99.0f, Replanned, nullptr},
      {"found, along", true, Along, 4.0f, 0.0f, Kept,
       "// если цель находится достаточно далеко, и удаляется, но все еще лежит на пути движения\n"},
      {"unfinished, within 3.0", false, Near, 0.5f, 2.9f, Kept, "если цель изменила положение, но лежит на уже найденном пути\n"},
      {"unfinished, within 4.0", false, Near, 3.2f, 3.9f, Continued, nullptr},
      {"unfinished, beyond", false, Near, 6.0f, 99.0f, Continued, nullptr},
      {"unfinished, along", false, Along, 3.0f, 0.0f, Kept,
       "если цель находится достаточно далеко, и удаляется, но все еще лежит на пути движения\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ChaseWorld chase(c.Finish);
    ZMentalityGameObject* chaser = chase.Chaser;
    ASSERT_EQ(chaser->PathFinder.GetResult(), c.Finish ? PF_FOUND : PF_TIME_OUT);
    ASSERT_GT(chase.Path().GetPointCount(), 1);
    float x = 0.0f, z = 0.0f;
    ASSERT_TRUE(c.Where == Near ? chase.PointNearPath(c.Low, c.High, x, z) : chase.PointAlongPath(c.Low, x, z));
    const ZVector3 planned = chaser->PathFinder.GetPointTo();
    const std::size_t expanded = chaser->PathFinder.GetExpandedCount();

    chase.MoveQuarry(x, z);
    ASSERT_FALSE(chaser->GetEvents().empty());
    const ZMentalityEvent& moved = chaser->GetEvents().back();
    EXPECT_EQ(moved.Type, TARGET_MOVED);
    EXPECT_EQ(moved.NewTarget.Point.x, x);
    EXPECT_EQ(moved.NewTarget.Point.z, z);
    EXPECT_EQ(chaser->Target.Point.x, x);

    WhDebugCapture capture;
    chaser->Notifications_b = 1;
    std::int32_t resumed = 5;
    const bool following = chaser->UpdateTarget(true, 0, &resumed);
    const ZVector3 asked = chaser->PathFinder.GetPointTo();
    switch (c.Expected) {
    case Kept:
      EXPECT_FALSE(following);
      EXPECT_EQ(resumed, 0);
      EXPECT_EQ(chaser->PathFinder.GetExpandedCount(), expanded);
      EXPECT_EQ(asked.x, planned.x);
      EXPECT_EQ(capture.Text(), std::string("unit0") + c.Trace);
      break;
    case Replanned: // a new search towards where the target is now
      EXPECT_GT(chaser->PathFinder.GetExpandedCount(), expanded);
      EXPECT_EQ(asked.x, x);
      EXPECT_EQ(asked.z, z);
      EXPECT_NE(chaser->PathFinder.GetRequestFlags() & PFF_RESET_SEARCH, 0);
      break;
    case Continued: // the unfinished search goes on towards its old point
      EXPECT_GT(chaser->PathFinder.GetExpandedCount(), expanded);
      EXPECT_EQ(asked.x, planned.x);
      EXPECT_EQ(asked.z, planned.z);
      EXPECT_EQ(chaser->PathFinder.GetRequestFlags() & PFF_RESET_SEARCH, 0);
      break;
    }
  }
}

TEST_F(MachineTest, ABlockedUnitPlansToAFreePoint) {
  Unit->Blocked_b = 1;
  // A free target point: the plan goes to the free point found about it.
  Unit->DirectTo(12.5f, 0.0f, 2.5f);
  EXPECT_NE(Unit->FreePoint.x, ZMentalityGameObject::NoFreePoint);
  EXPECT_NEAR(Unit->FreePoint.x, 12.5f, 1.0f);
  EXPECT_EQ(Unit->PathFinder.GetPointTo().x, Unit->FreePoint.x);
  EXPECT_EQ(Unit->PathFinder.GetPointTo().z, Unit->FreePoint.z);
  EXPECT_NE(Unit->PathFinder.GetRequestFlags() & PFF_NEAR_COLLISION, 0);
  EXPECT_GT(Unit->PathFinder.GetPathRecord().GetPointCount(), 1);

  // A point on another unit: the free point is off it, and reached when near enough.
  World.AddUnit(5.5f, 2.0f);
  Unit->NearAttackDistance = 3.2f; // the point itself is 3.5 away
  WhDebugCapture capture;
  Unit->Notifications_b = 1;
  std::int32_t resumed = 5;
  ZMentalityTarget crowded;
  crowded.Flag = POINT_TARGET;
  crowded.Point = ZVector3(5.5f, 0.0f, 2.0f);
  Unit->SetTarget(crowded);
  EXPECT_FALSE(Unit->UpdateTarget(true, 0, &resumed));
  EXPECT_EQ(resumed, 1);
  ASSERT_NE(Last(), nullptr);
  EXPECT_EQ(Last()->Type, TARGET_REACHED);
  EXPECT_NE(capture.Text().find("unit0Free   TARGET_REACHED\n"), std::string::npos) << capture.Text();
  EXPECT_GT(std::fabs(Unit->FreePoint.x - 5.5f) + std::fabs(Unit->FreePoint.z - 2.0f), 0.5f);
  EXPECT_FLOAT_EQ(Unit->Target.Point.x, 5.5f); // the target keeps its own point

  // A point with no node under it: unreachable, and resumed is left alone.
  const int unreachable = CountOrders(ZMentalityGameObject::OrderUnreachable);
  ZMentalityTarget outside;
  outside.Flag = POINT_TARGET;
  outside.Point = ZVector3(40.0f, 0.0f, 2.5f);
  Unit->SetTarget(outside);
  resumed = 5;
  EXPECT_FALSE(Unit->UpdateTarget(true, 0, &resumed));
  EXPECT_EQ(resumed, 5);
  EXPECT_EQ(CountOrders(ZMentalityGameObject::OrderUnreachable), unreachable + 1);
}

TEST_F(MachineTest, EachUpdateTellsTheUnitsDispatcherItsStep) {
  ASSERT_TRUE(ZMentalityTest::Script("ticks = []\n"
                                     "def tick(*args):\n"
                                     "    ticks.append(args)\n"));
  ZMessageDispatcher* dispatcher = Unit->GetDispatcher();
  dispatcher->RegisterMessageType(0, ZPythonObject());
  dispatcher->AddMessageHandler(0, 7, ZMentalityTest::Eval("tick"), ZPythonObject::PyNone);
  World.Environment.StepMs = 20;
  Unit->UpdateBehaviourState(); // no character: nothing sent
  EXPECT_EQ(ZMentalityTest::EvalInt("len(ticks)"), 0);
  Unit->Character = ZMentalityTest::Eval("object()");
  for (std::uint32_t step : {20u, 600u, 5000u}) { // not capped
    World.Environment.StepMs = step;
    Unit->UpdateBehaviourState();
  }
  ASSERT_EQ(ZMentalityTest::EvalInt("len(ticks)"), 3);
  EXPECT_EQ(ZMentalityTest::EvalInt("all(len(t) == 1 and type(t[0]) is float for t in ticks)"), 1);
  EXPECT_EQ(ZMentalityTest::EvalInt("[round(t[0], 6) for t in ticks] == [0.02, 0.6, 5.0]"), 1)
      << ZMentalityTest::Eval("repr(ticks)").AsString();
  Unit->Character = ZPythonObject();
}

} // namespace
