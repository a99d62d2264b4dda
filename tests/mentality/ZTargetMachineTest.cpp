// The target machine on a small world: arrival without a search, touching
// units, crowded points, keeping a found path, the waiting mode with its
// orders, the progress check on node changes and the retargeting reactions.
#include "mentality/ZBehaviourState.h"
#include "mentality/ZEventReaction.h"
#include "mentality/ZMentalityGameObject.h"
#include "platform/WhDebugOutput.h"
#include "tests/mentality/ZMentalityTestHost.h"
#include "tests/mentality/ZUnitTestWorld.h"

#include <gtest/gtest.h>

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

} // namespace
