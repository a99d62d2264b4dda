// What units see: the visible set refreshed from the terrain's circle query,
// the seen-by counters moved by units of the local player's side (read from
// the chosen character, a script object), the set's release, the fog-of-war
// test over the same counters, and the state's vision step reached by the timer.
#include "mentality/ZBehaviourState.h"
#include "mentality/ZMentalityGameObject.h"
#include "mentality/ZTargetCharSelectionRule.h"
#include "platform/WhMessageBox.h"
#include "scene/terrain/ZQuadTreeNode.h"
#include "tests/mentality/ZMentalityTestHost.h"
#include "tests/mentality/ZUnitTestWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using ZMentalityTest::Eval;
using ZMentalityTest::Script;

class VisionTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    World.FlatGround(0.0f);
    // A terrain without geometry answers no query: an empty root node (the tree's) makes it a terrain.
    ZQuadTree* tree = World.Scene.LandscapeQuadTree_p;
    tree->Root_p = new ZQuadTreeNode(tree, tree);
    ASSERT_TRUE(Script("class Chosen:\n    GroupID = 1\nchosen = Chosen()\n"));
    World.Environment.Character = Eval("chosen");
  }
  void TearDown() override { World.Environment.Character = ZPythonObject(); }

  // A unit of the side at (x, z), filed in the terrain's plain list so the circle query finds it.
  ZMentalityGameObject* Unit(float x, float z, std::int32_t side) {
    ZMentalityGameObject* unit = World.AddUnit(x, z);
    unit->GetGraphObject()->GroupID = side;
    World.Scene.LandscapeQuadTree_p->InsertObject(unit->GetGraphObject());
    return unit;
  }
  // A filed object without a mentality part.
  ZGraphObjectBase* Thing(float x, float z, std::int32_t side) {
    ZUnitBox* box = new ZUnitBox(0.3f, 1.0f);
    box->SetLocalPosition(x, 0.0f, z);
    box->GroupID = side;
    World.Scene.LandscapeQuadTree_p->InsertObject(box);
    box->Release(); // the tree's reference keeps it
    return box;
  }
  static bool Sees(ZMentalityGameObject* unit, ZGraphObjectBase* object) {
    const auto& set = unit->VisibleObjects_vp;
    return std::find(set.begin(), set.end(), object) != set.end();
  }

  ZUnitWorld World{40, 40};
};

TEST_F(VisionTest, CountersFollowTheLocalSidesViewers) {
  ZMentalityGameObject* guard1 = Unit(5, 5, 1);
  ZMentalityGameObject* guard2 = Unit(7, 5, 1);
  ZMentalityGameObject* foreign = Unit(5, 9, 2);
  ZGraphObjectBase* enemy = foreign->GetGraphObject();
  ZGraphObjectBase* neutral = Thing(6, 6, -1);
  ZGraphObjectBase* crate = Thing(4, 6, 3); // no mentality part: seen all the same
  ZMentalityGameObject* far = Unit(35, 35, 2);

  guard1->UpdateVision();
  EXPECT_EQ(enemy->SeenCount, 1u);
  guard1->UpdateVision(); // still in sight: one entry, no second count
  EXPECT_EQ(enemy->SeenCount, 1u);
  EXPECT_EQ(std::count(guard1->VisibleObjects_vp.begin(), guard1->VisibleObjects_vp.end(), enemy), 1);
  guard2->UpdateVision();
  foreign->UpdateVision(); // another side's viewer moves nothing
  struct Expect {
    const char* What;
    ZGraphObjectBase* Object;
    std::uint32_t Count;
  } expects[] = {{"enemy seen by two", enemy, 2},
                 {"own side", guard1->GetGraphObject(), 0},
                 {"own side", guard2->GetGraphObject(), 0},
                 {"group -1", neutral, 0},
                 {"no mentality part", crate, 2},
                 {"out of range", far->GetGraphObject(), 0}};
  for (const Expect& e : expects) EXPECT_EQ(e.Object->SeenCount, e.Count) << e.What;
  EXPECT_TRUE(Sees(guard1, guard1->GetGraphObject())); // a unit sees itself
  EXPECT_TRUE(Sees(guard1, neutral));
  EXPECT_TRUE(Sees(guard1, crate));
  EXPECT_TRUE(Sees(foreign, guard1->GetGraphObject()));
  EXPECT_FALSE(Sees(guard1, far->GetGraphObject()));

  // The fog of war over the same counters: the other side shows only while seen.
  World.Environment.FogOn = true;
  EXPECT_TRUE(enemy->IsVisibleInFogOfWar());
  EXPECT_FALSE(far->GetGraphObject()->IsVisibleInFogOfWar());
  EXPECT_TRUE(guard1->GetGraphObject()->IsVisibleInFogOfWar());

  // The enemy walks off: each viewer that loses it lowers the counter once.
  enemy->SetLocalPosition(20, 0, 30);
  guard1->UpdateVision();
  EXPECT_FALSE(Sees(guard1, enemy));
  EXPECT_EQ(enemy->SeenCount, 1u);
  EXPECT_TRUE(enemy->IsVisibleInFogOfWar()); // the other guard still sees it
  guard2->UpdateVision();
  EXPECT_EQ(enemy->SeenCount, 0u);
  EXPECT_FALSE(enemy->IsVisibleInFogOfWar());
  EXPECT_EQ(crate->SeenCount, 2u);

  // Shutdown and ClearBehaviour lower what the unit saw.
  guard1->Shutdown();
  EXPECT_EQ(crate->SeenCount, 1u);
  EXPECT_TRUE(guard1->VisibleObjects_vp.empty());
  guard2->ClearBehaviour();
  EXPECT_EQ(crate->SeenCount, 0u);
  EXPECT_TRUE(guard2->VisibleObjects_vp.empty());
}

TEST_F(VisionTest, TheLocalSideIsReadEachTimeAndNoClientCountsNothing) {
  ZMentalityGameObject* guard = Unit(5, 5, 1);
  ZGraphObjectBase* enemy = Thing(6, 5, 2);
  const int held = enemy->GetRefCount();
  World.Environment.HasLocalPlayer = false; // no network client
  guard->UpdateVision();
  EXPECT_TRUE(Sees(guard, enemy));
  EXPECT_EQ(enemy->SeenCount, 0u);
  guard->ClearBehaviour();
  EXPECT_EQ(enemy->SeenCount, 0u);

  World.Environment.HasLocalPlayer = true;
  World.Environment.Character = ZPythonObject(); // no character chosen yet: -10000
  guard->UpdateVision();
  EXPECT_EQ(enemy->SeenCount, 0u);
  guard->ClearBehaviour();

  // The chosen character's side changes under the unit: each refresh counts
  // what the unit sees by the sides as they are then, what it saw before too.
  World.Environment.Character = Eval("chosen");
  ASSERT_TRUE(Script("chosen.GroupID = 2\n"));
  ZGraphObjectBase* stranger = Thing(5, 6, 1);
  struct Step {
    std::int32_t Chosen; // the chosen character's side at this refresh
    std::uint32_t Enemy, Stranger;
  } const steps[] = {{2, 0, 0}, {1, 1, 0}, {1, 1, 0}, {2, 0, 0}, {1, 1, 0}};
  for (const Step& s : steps) {
    ASSERT_TRUE(Script("chosen.GroupID = " + std::to_string(s.Chosen) + "\n"));
    guard->UpdateVision();
    EXPECT_EQ(enemy->SeenCount, s.Enemy) << "side " << s.Chosen;
    EXPECT_EQ(stranger->SeenCount, s.Stranger) << "side " << s.Chosen;
  }
  // The unit lowers what it raised, whoever plays by then: Shutdown with no
  // character chosen lets the set and its counts go.
  World.Environment.Character = ZPythonObject();
  guard->Shutdown();
  EXPECT_EQ(enemy->SeenCount, 0u);
  EXPECT_EQ(enemy->GetRefCount(), held); // the set's references went
}

TEST_F(VisionTest, AUnitFreedWithoutShutdownShutsDownFirst) {
  ZGraphObjectBase* enemy = Thing(6, 5, 2);
  const int held = enemy->GetRefCount();
  // A unit whose body let go of it (as the scene does with an unbound unit):
  // its last count is the test's, and no Shutdown ran.
  ZMentalityGameObject* unit = new ZMentalityGameObject();
  ZUnitBox* body = new ZUnitBox(0.3f, 1.8f);
  body->SetLocalPosition(5, 0, 5);
  body->GroupID = 1;
  unit->SetGraphObject(body);
  body->Release();
  unit->UpdateVision();
  ASSERT_EQ(enemy->SeenCount, 1u);
  body->SetMentalityPart(nullptr);
  ASSERT_EQ(unit->GetRefCount(), 1);
  unit->Release(); // the set goes with the counters its sight raised
  EXPECT_EQ(enemy->SeenCount, 0u);
  EXPECT_EQ(enemy->GetRefCount(), held);
}

TEST_F(VisionTest, AnEmptyRefreshKeepsTheSet) {
  // Not filed in the terrain, so it does not see itself.
  ZMentalityGameObject* guard = World.AddUnitWithBody(5, 5, new ZUnitBox(0.3f, 1.8f));
  guard->GetGraphObject()->GroupID = 1;
  ZGraphObjectBase* enemy = Thing(6, 5, 2);
  guard->UpdateVision();
  ASSERT_TRUE(Sees(guard, enemy));
  enemy->SetLocalPosition(30, 0, 30);
  guard->UpdateVision(); // nothing in range: nothing lost
  EXPECT_TRUE(Sees(guard, enemy));
  EXPECT_EQ(enemy->SeenCount, 1u);
  Thing(5, 6, -1);
  guard->UpdateVision(); // something in range: the enemy is lost now
  EXPECT_FALSE(Sees(guard, enemy));
  EXPECT_EQ(enemy->SeenCount, 0u);

  // Without a current scene nothing is found and the set stays.
  ZRenderBackEnd::CurrentScene_p = nullptr;
  const std::size_t kept = guard->VisibleObjects_vp.size();
  guard->UpdateVision();
  EXPECT_EQ(guard->VisibleObjects_vp.size(), kept);
  ZRenderBackEnd::CurrentScene_p = &World.Scene;
}

TEST_F(VisionTest, TheTimerRunsTheStatesVisionStepWithWhatTheUnitSees) {
  ZMentalityGameObject* guard = Unit(5, 5, 1);
  Unit(8, 5, 2);
  ASSERT_TRUE(Script("picked = []\ndef pick(objects):\n    picked.append(len(objects))\n"));
  ZBehaviourState* state = guard->CreateNewBehaviourState(ZString("watch"));
  ASSERT_NE(state, nullptr);
  state->AddTargetCharSelectionRule(RULE_NEAREST_FIRST, Eval("{}"), Eval("pick"));
  guard->SetCurrentBehaviourState(state);
  World.Environment.StepMs = 600;
  guard->UpdateBehaviourState(); // a new state looks at once
  EXPECT_EQ(Eval("picked == [2]").AsInt(), 1) << Eval("repr(picked)").AsString(); // itself and the other side's unit
  guard->UpdateBehaviourState();
  EXPECT_EQ(Eval("len(picked)").AsInt(), 1); // 1.2 s gathered, looked at on the next tick
  guard->UpdateBehaviourState();
  EXPECT_EQ(Eval("len(picked)").AsInt(), 2);
  EXPECT_EQ(guard->VisibleObjects_vp.size(), 2u);
}

} // namespace
