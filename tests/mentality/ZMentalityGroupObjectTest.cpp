// Unit groups and the processor and group script types through the real
// interpreter: forwarding, membership, the merged vision, the scene's list of
// groups, the script-object cycle, target decoding and refused arguments.
#include "core/ZResource.h"
#include "mentality/ZBehaviourState.h"
#include "mentality/ZEventReaction.h"
#include "mentality/ZMentalityGameObject.h"
#include "mentality/ZMentalityGroupObject.h"
#include "mentality/ZPyMentalityCommandProcessor.h"
#include "mentality/ZPyMentalityGroupObject.h"
#include "mentality/ZTargetCharSelectionRule.h"
#include "platform/WhMessageBox.h"
#include "tests/mentality/ZMentalityTestHost.h"
#include "tests/mentality/ZUnitTestWorld.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

using ZMentalityTest::Eval;
using ZMentalityTest::EvalInt;
using ZMentalityTest::Publish;
using ZMentalityTest::Script;

class GroupTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    Script("import mentality_init\nmentality_init.inits.clear()\n"); // the recording module keeps what it saw
    A = World.AddUnit(1.5f, 1.5f);
    B = World.AddUnit(3.5f, 1.5f);
    C = World.AddUnit(5.5f, 1.5f);
    Publish("a", A->GetPyObject());
    Publish("b", B->GetPyObject());
    Publish("c", C->GetPyObject());
  }
  void TearDown() override { Script("a = b = c = g = q = p = s = st = t = None\n"); }
  static ZMentalityGroupObject* Group(const char* name) { return ZPyMentalityGroupObject::GetGroup(Eval(name).GetObject()); }

  ZUnitWorld World{8, 4};
  ZMentalityGameObject* A = nullptr;
  ZMentalityGameObject* B = nullptr;
  ZMentalityGameObject* C = nullptr;
};

TEST_F(GroupTest, CreateGroupObjectJoinsListsAndForwardsWithTheFlagOnly) {
  ASSERT_TRUE(Script("g = a.CreateGroupObject('knight')\n"
                     "ok = b.AttachToGroup(g)\n"
                     "st = g.CreateNewBehaviourState('s')\n"
                     "g.SetCurrentBehaviourState(st)\n"));
  ZMentalityGroupObject* group = Group("g");
  ASSERT_NE(group, nullptr);
  ZBehaviourState* state = group->GetCurrentBehaviourState();
  ASSERT_NE(state, nullptr);
  ASSERT_TRUE(Script("assert st.AddEventReaction(5, [1], 0x10000, {}) == 1\n"
                     "assert st.AddEventReaction(5, [2], 0, {}) == 1\n"
                     "assert st.AddEventReaction('x', [2], 0, {}) == 0\n"
                     "assert st.SetOrderTransparencyMask(4) == 1\n"
                     "assert st.SetRuleOfTargetCharSelection(0, {}) == 1\n" // the short form
                     "assert st.DeleteInnerData() == 1\n")); // owned: left to the group
  ASSERT_EQ(state->Reactions_v.size(), 2u);
  EXPECT_EQ(state->OrderTransparencyMask, 4);
  EXPECT_EQ(EvalInt("g.GetCurrentBehaviourState() is st"), 1);
  EXPECT_EQ(EvalInt("ok"), 1);
  EXPECT_EQ(EvalInt("g.GetChildsCount()"), 2);
  EXPECT_EQ(EvalInt("g.GetChild(0) is a and g.GetChild(1) is b"), 1);
  EXPECT_EQ(EvalInt("g.GetChild(2)"), 0);
  EXPECT_EQ(EvalInt("g.GetChild(-1)"), 0);
  EXPECT_EQ(EvalInt("a.GetParentGroup() is g"), 1);
  EXPECT_EQ(EvalInt("c.GetParentGroup() is None"), 1);
  EXPECT_FALSE(Eval("g.GetPythonCharacter()").IsNone()); // the knight module's character
  ASSERT_EQ(World.Scene.CommandProcessors_vp.size(), 1u);
  EXPECT_EQ(World.Scene.CommandProcessors_vp[0], group);
  EXPECT_EQ(group->Scene_p, &World.Scene);

  // The group's position is its first member's.
  const ZVector3 where = group->GetPosition();
  EXPECT_FLOAT_EQ(where.x, 1.5f);
  EXPECT_FLOAT_EQ(where.z, 1.5f);

  // Order 2 is answered without the flag: the members see nothing.
  World.Environment.TimeMs = 1000;
  ASSERT_TRUE(Script("g.SendOrder(2, None)\n"));
  group->ProcessCommands();
  EXPECT_TRUE(A->GetEvents().empty());
  EXPECT_TRUE(B->GetEvents().empty());

  // Order 1 carries 0x10000: each member gets a fresh, unhandled copy stamped now.
  ASSERT_TRUE(Script("g.SendOrder(1, 'go')\n"));
  World.Environment.TimeMs = 2500;
  World.Scene.Update(); // the scene runs the group's command step
  for (ZMentalityGameObject* member : {A, B}) {
    ASSERT_EQ(member->GetEvents().size(), 1u);
    EXPECT_EQ(member->GetEvents()[0].Mask, 1);
    EXPECT_FALSE(member->GetEvents()[0].Handled_b);
    EXPECT_FLOAT_EQ(member->GetEvents()[0].Time, 2.5f);
    EXPECT_STREQ(member->GetEvents()[0].Object.AsString(), "go");
  }
  EXPECT_TRUE(C->GetEvents().empty());
}

TEST_F(GroupTest, AnEarlierGroupKeepsItsListAndTheLastMemberOutShutsItDown) {
  ASSERT_TRUE(Script("p = a.CreateGroupObject('knight')\n"
                     "p.AttachObject(b)\n"
                     "q = c.CreateGroupObject('knight')\n"
                     "q.AttachObject(b)\n"
                     "q.AttachObject(b)\n")); // twice: ignored
  EXPECT_EQ(EvalInt("p.GetChildsCount()"), 2); // b stays listed in p
  EXPECT_EQ(EvalInt("q.GetChildsCount()"), 2);
  EXPECT_EQ(EvalInt("b.GetParentGroup() is q"), 1);
  EXPECT_EQ(EvalInt("b.DetachFromCurrentGroup()"), 1);
  EXPECT_EQ(EvalInt("q.GetChildsCount()"), 1);
  EXPECT_EQ(EvalInt("p.GetChildsCount()"), 2);
  EXPECT_EQ(EvalInt("b.DetachFromCurrentGroup()"), 0); // no parent any more

  // A new group takes a out of p first.
  ASSERT_TRUE(Script("g = a.CreateGroupObject('knight')\n"));
  EXPECT_EQ(EvalInt("p.GetChildsCount()"), 1);
  EXPECT_EQ(EvalInt("p.GetChild(0) is b"), 1);

  // The last member leaving shuts q down: no states, no character.
  ASSERT_TRUE(Script("q.CreateNewBehaviourState('s')\n"
                     "q.SetCurrentBehaviourState('s')\n"
                     "q.DetachObject(c)\n"));
  EXPECT_EQ(EvalInt("q.GetChildsCount()"), 0);
  EXPECT_EQ(EvalInt("q.GetCurrentBehaviourState() is None"), 1);
  EXPECT_EQ(EvalInt("q.GetPythonCharacter() is None"), 1);
  EXPECT_EQ(EvalInt("c.GetParentGroup() is None"), 1);
  const ZVector3 origin = Group("q")->GetPosition();
  EXPECT_EQ(origin.x, 0.0f);
  // Attaching afterwards still works.
  EXPECT_EQ(EvalInt("q.AttachObject(c)"), 1);
  EXPECT_EQ(EvalInt("q.GetChildsCount()"), 1);
}

TEST_F(GroupTest, NoGroupIsAttachedToAGroupItHoldsAtAnyDepth) {
  // g1 holds a; g2 holds g1; g3 holds g2; p holds b and stays outside.
  ASSERT_TRUE(Script("g1 = a.CreateGroupObject('knight')\n"
                     "g2 = g1.CreateGroupObject('knight')\n"
                     "g3 = g2.CreateGroupObject('knight')\n"
                     "p = b.CreateGroupObject('knight')\n"));
  struct Case {
    const char* call;
    int result;
  } cases[] = {
      {"g1.AttachObject(g2)", 0}, // g2 holds g1
      {"g2.AttachToGroup(g1)", 0},
      {"g1.AttachObject(g3)", 0}, // two levels down
      {"g2.AttachObject(g3)", 0},
      {"g1.AttachObject(g1)", 0}, // itself
      {"p.AttachObject(g3)", 1},  // no cycle: p now holds the whole chain
      {"g1.AttachObject(p)", 0},  // p holds g1 three levels down
      {"g1.AttachObject(c)", 1},  // units always join
  };
  for (const Case& c : cases) EXPECT_EQ(EvalInt(c.call), c.result) << c.call;
  EXPECT_EQ(EvalInt("g1.GetChildsCount()"), 2);
  EXPECT_EQ(EvalInt("g1.GetParentGroup() is g2 and g3.GetParentGroup() is p"), 1);

  // With its first member gone the group's position is c's, and every walk down the lists ends.
  ASSERT_TRUE(Script("g1.DetachObject(a)\n"));
  EXPECT_EQ(EvalInt("g1.GetChildsCount()"), 1);
  EXPECT_EQ(EvalInt("g1.GetPosition() == [5.5, 0.0, 1.5]"), 1);
  EXPECT_EQ(EvalInt("p.GetPosition() == b.GetPosition()"), 1);
  EXPECT_EQ(EvalInt("g3.GetPosition() == c.GetPosition()"), 1);

  // A group whose parent link is gone may still be listed in a group's members:
  // being listed, not the link, is what a cycle needs.
  const Case listed[] = {
      {"p.AttachObject(g1)", 1},     // g1 listed in g2 and in p, linked to p
      {"p.DetachObject(g1)", 1},     // no link now, still listed in g2
      {"g1.GetParentGroup() is None", 1},
      {"g1.AttachObject(g3)", 0},    // g3 holds g2, which holds g1
  };
  for (const Case& c : listed) EXPECT_EQ(EvalInt(c.call), c.result) << c.call;
  ASSERT_TRUE(Script("g1 = g2 = g3 = None\n"));
}

TEST_F(GroupTest, AChainOfGroupsAsDeepAsScriptsMakeItWalksAndShutsDownOnABoundedStack) {
  // Each group made by the one below it: every new group attaches a member
  // without any cycle to look for, the position walks down the whole chain,
  // and the bottom unit leaving empties and shuts down every group above it.
  // Outside a scene: the scene's list of groups is not what this looks at.
  A->Scene_p = nullptr;
  ASSERT_TRUE(Script("g = a.CreateGroupObject('knight')\n"
                     "for i in range(50000):\n"
                     "    g = g.CreateGroupObject('knight')\n"
                     "chain = list(mentality_init.inits)\n"
                     "chars = [p.GetPythonCharacter() for p in chain]\n"
                     "mentality_init.inits.clear()\n"));
  EXPECT_EQ(EvalInt("len(chain)"), 50001);
  EXPECT_EQ(EvalInt("g.GetPosition() == a.GetPosition()"), 1);
  EXPECT_EQ(EvalInt("a.DetachFromCurrentGroup()"), 1);
  EXPECT_EQ(EvalInt("all(p.GetChildsCount() == 0 and p.GetPythonCharacter() is None for p in chain)"), 1);
  EXPECT_EQ(EvalInt("[c.dests for c in chars] == [1] * len(chars)"), 1);
  EXPECT_EQ(EvalInt("g.GetPosition() == [0.0, 0.0, 0.0]"), 1);
  const int live = ZResource::GetLiveCount();
  ASSERT_TRUE(Script("chain = chars = g = None\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live - 50001);
}

TEST_F(GroupTest, TheMergedVisibleSetNeverShrinksAndOffersTheUnseenAsLost) {
  ASSERT_TRUE(Script("g = a.CreateGroupObject('knight')\n"
                     "g.AttachObject(b)\n"));
  ZMentalityGroupObject* group = Group("g");
  ZGraphObjectBase* x = C->GetGraphObject();
  ZGraphObjectBase* y = B->GetGraphObject();
  x->AddRef();
  A->VisibleObjects_vp.push_back(x);
  y->AddRef();
  B->VisibleObjects_vp.push_back(y);
  x->AddRef();
  B->VisibleObjects_vp.push_back(x); // seen by both: listed once
  group->RefreshTargetDistance_b = 0;
  B->RefreshTargetDistance_b = 1;
  group->UpdateVision();
  ASSERT_EQ(group->VisibleObjects_vp.size(), 2u);
  EXPECT_EQ(group->VisibleObjects_vp[0], x);
  EXPECT_EQ(group->VisibleObjects_vp[1], y);
  EXPECT_EQ(group->RefreshTargetDistance_b, 1);

  // Nobody sees anything now: the set stays, both entries still counted.
  for (ZMentalityGameObject* member : {A, B}) {
    for (ZGraphObjectBase* object : member->VisibleObjects_vp) object->Release();
    member->VisibleObjects_vp.clear();
  }
  const int before = x->GetRefCount();
  group->UpdateVision();
  EXPECT_EQ(group->VisibleObjects_vp.size(), 2u);
  EXPECT_EQ(x->GetRefCount(), before);
}

TEST_F(GroupTest, AVisionStepWhoseRuleEmptiesTheGroupKeepsWhatItWalks) {
  ASSERT_TRUE(Script("g = a.CreateGroupObject('knight')\n"
                     "armed = False\n"
                     "hidden = []\n"
                     "def pick(objects):\n"
                     "    if armed:\n"
                     "        a.DetachFromCurrentGroup()\n" // the last member: the group shuts down
                     "def hide(objects):\n"
                     "    hidden.append(len(objects))\n"));
  ZMentalityGroupObject* group = Group("g");
  ZBehaviourState* state = group->CreateNewBehaviourState(ZString("watch"));
  ASSERT_NE(state, nullptr);
  state->AddTargetCharSelectionRule(RULE_NEAREST_FIRST, Eval("{}"), Eval("pick"));
  state->AddHideTargetCharSelectionRule(RULE_NEAREST_FIRST, Eval("{}"), Eval("hide"));
  group->SetCurrentBehaviourState(state);

  // A crate the member saw once: afterwards only the group's set holds it.
  ZGraphObjectBase* crate = new ZUnitBox(0.3f, 1.0f);
  A->VisibleObjects_vp.push_back(crate); // the creation reference
  group->UpdateVision();
  ASSERT_EQ(group->VisibleObjects_vp.size(), 1u);
  A->VisibleObjects_vp.clear();
  crate->Release();
  ASSERT_EQ(crate->GetRefCount(), 1);

  // The crate is lost now; the selection rule empties the group before the
  // hide rules are offered it.
  const int live = ZResource::GetLiveCount();
  ASSERT_TRUE(Script("armed = True\n"));
  group->UpdateVision();
  EXPECT_EQ(EvalInt("g.GetChildsCount()"), 0);
  EXPECT_TRUE(group->VisibleObjects_vp.empty());
  EXPECT_EQ(EvalInt("hidden == [1]"), 1) << Eval("repr(hidden)").AsString();
  EXPECT_EQ(ZResource::GetLiveCount(), live - 1); // the crate went with the step's hold
}

TEST_F(GroupTest, AFreedGroupLeavesTheScenesListAndAGoneSceneLeavesTheGroup) {
  const int live = ZResource::GetLiveCount();
  ASSERT_TRUE(Script("g = a.CreateGroupObject('knight')\nmentality_init.inits.clear()\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live + 1);
  // The last member out and the script object dropped: the group is freed
  // (its own holder let go of the script object at the shutdown).
  ASSERT_TRUE(Script("a.DetachFromCurrentGroup()\ng = None\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live);
  ASSERT_EQ(World.Scene.CommandProcessors_vp.size(), 1u);
  EXPECT_EQ(World.Scene.CommandProcessors_vp[0], nullptr);
  World.Scene.Update(); // steps nothing freed; the hole goes
  EXPECT_TRUE(World.Scene.CommandProcessors_vp.empty());

  // A scene deleted before its group: the group forgets it.
  ZMentalityGroupObject* group = nullptr;
  {
    ZScene scene;
    B->Scene_p = &scene; // the group is listed in the member's scene
    ASSERT_TRUE(Script("g = b.CreateGroupObject('knight')\nmentality_init.inits.clear()\n"));
    B->Scene_p = &World.Scene;
    group = Group("g");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Scene_p, &scene);
  }
  EXPECT_EQ(group->Scene_p, nullptr);
  ASSERT_TRUE(Script("b.DetachFromCurrentGroup()\ng = None\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live);
}

TEST_F(GroupTest, AScriptMadeProcessorBelongsToItsScriptObject) {
  const int live = ZResource::GetLiveCount();
  ASSERT_TRUE(Script("import gamemodule\n"
                     "s = gamemodule.MentalityCommandProcessor_CreateNew()\n"
                     "s.CreateInnerData()\n"
                     "s.CreateInnerData()\n")); // bound already: kept
  EXPECT_EQ(ZResource::GetLiveCount(), live + 1);
  EXPECT_EQ(EvalInt("s.GetPosition() == [0.0, 0.0, 0.0]"), 1);
  ASSERT_TRUE(Script("s = None\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live);
}

TEST_F(GroupTest, ObjectArgumentsOfTheWrongTypeAreRefused) {
  ASSERT_TRUE(Script("g = a.CreateGroupObject('knight')\n"
                     "st = g.CreateNewBehaviourState('s')\n"));
  struct Case {
    const char* call;
    int result;
  } cases[] = {
      {"b.AttachToGroup(c)", 0},        // a unit, not a group
      {"b.AttachToGroup(5)", 0},
      {"g.AttachObject('b')", 0},
      {"g.AttachObject(st)", 0},
      {"g.DetachObject(None)", 0},
      {"b.SetCurrentBehaviourState(st)", 0}, // a state of another processor
      {"b.SetCurrentBehaviourState(3)", 0},
      {"b.SetCurrentBehaviourState('unknown')", 1},
      {"b.SetHideTargetCharSelection('x')", 1},
      {"b.SetRuleOfTargetCharSelection('x')", 0},
      {"b.SendOrder('x', None)", 0},
      {"a.CreateInnerData()", 0},        // a unit object never takes a plain processor
  };
  for (const Case& c : cases) EXPECT_EQ(EvalInt(c.call), c.result) << c.call;
  EXPECT_EQ(EvalInt("g.GetChildsCount()"), 1);
  EXPECT_EQ(EvalInt("b.GetCurrentBehaviourState() is None"), 1);
  EXPECT_EQ(EvalInt("type(st).__name__ == 'BehaviourState'"), 1);
}

TEST_F(GroupTest, SetTargetDecodesTheListGetTargetGives) {
  ASSERT_TRUE(Script("a.SetTarget([3, 0, c, [0, 0, 0]])\n"
                     "t = a.GetTarget()\n"));
  EXPECT_EQ(A->Target.Flag, MO_TARGET);
  EXPECT_EQ(A->Target.MentalityObject_p.Get(), C);
  EXPECT_EQ(EvalInt("t[0] == 3 and t[2] is c"), 1);
  A->Target.DistanceStale_b = 0;
  ASSERT_TRUE(Script("a.SetTarget(a.GetTarget())\n")); // the same target: untouched
  EXPECT_EQ(A->Target.DistanceStale_b, 0);
  ASSERT_TRUE(Script("a.SetTarget([3, 0, 0, 0])\n")); // asserted, then refused: the target stays
  EXPECT_EQ(A->Target.MentalityObject_p.Get(), C);
  ASSERT_TRUE(Script("a.SetTarget([2, 'no', 0, 0])\n")); // not a graph object: refused
  EXPECT_EQ(A->Target.Flag, MO_TARGET);
  ASSERT_TRUE(Script("a.SetTarget([1, 0, 0, [2.0, 0.5, 3.0]])\n"));
  EXPECT_EQ(A->Target.Flag, POINT_TARGET);
  EXPECT_FLOAT_EQ(A->Target.Point.x, 2.0f);
  EXPECT_FLOAT_EQ(A->Target.Point.z, 3.0f);
  ASSERT_TRUE(Script("a.SetTarget(0)\n"));
  EXPECT_EQ(A->Target.Flag, NONE_TARGET);
  EXPECT_EQ(EvalInt("a.GetTarget() is None"), 1);

  // Frozen: GetTarget answers None and SendOrder posts nothing.
  ASSERT_TRUE(Script("a.SetTarget([1, 0, 0, [1.0, 0.0, 1.0]])\n"
                     "a.FreezeBehaviour(1)\n"));
  EXPECT_EQ(EvalInt("a.GetTarget() is None"), 1);
  EXPECT_EQ(EvalInt("a.SendOrder(1, None)"), 0);
  EXPECT_TRUE(A->GetEvents().empty());
  ASSERT_TRUE(Script("a.FreezeBehaviour(0)\n"));
  EXPECT_EQ(EvalInt("a.SendOrder(1, None)"), 1);
  EXPECT_EQ(A->GetEvents().size(), 1u);
}

TEST_F(GroupTest, AScriptMadeStateIsDeletedByItsScriptObject) {
  ASSERT_TRUE(Script("st = g = a.CreateGroupObject('knight')\n"
                     "st = g.CreateNewBehaviourState('s')\n"
                     "st.CreateInnerData()\n" // lets the owned state go, binds an ownerless one
                     "st.SetStartFunction(0)\n"));
  ZMentalityGroupObject* group = Group("g");
  ZBehaviourState* owned = group->GetBehaviourState(ZString("s"));
  ASSERT_NE(owned, nullptr);
  EXPECT_TRUE(owned->ScriptObject.IsNone());
  EXPECT_EQ(EvalInt("g.SetCurrentBehaviourState(st)"), 0); // ownerless: never on a stack
  EXPECT_EQ(EvalInt("st.DeleteInnerData()"), 1);
  EXPECT_EQ(EvalInt("st.SetOrderTransparencyMask(1)"), 0); // unbound now
}

TEST_F(GroupTest, TheUnitTypesSettersAndRefusedValues) {
  const std::map<int, int> before = A->Passability;
  ASSERT_TRUE(Script("assert a.SetPassabilityCorrespondence({3: 1}) == 1\n"
                     "assert a.SetAttackRanges(5.0, 9.0) == 1\n"
                     "assert a.AddCommandAnimation(0x40, 1, 7) == 1\n"
                     "assert a.AddCommandAnimation(0x40, 2, 9, len) == 1\n" // the same mask: replaced, the flags gain 8
                     "assert a.AddCommandAnimation(0x40, 'x', 9) == 0\n"
                     "assert a.SetGraphObject('x') == 0\n"
                     "assert a.CheckAttackDistance(b) == 0\n" // a unit, not a graph object
                     "assert a.SetStandingFlag(1) == 0\n"      // a box without a skeleton
                     "assert a.SetObjectType(6) == 1 and a.GetObjectType() == 6\n"
                     "assert a.SetFlyingHeight(2.5) == 1 and a.GetFlyingHeight() == 2.5\n"));
  EXPECT_EQ(A->Passability[3], 1);
  for (const auto& [type, value] : before)
    if (type != 3) {
      EXPECT_EQ(A->Passability[type], value) << type;
    }
  EXPECT_EQ(A->GetPassability(99), 0);
  EXPECT_EQ(A->Passability.count(99), 1u);
  EXPECT_FLOAT_EQ(A->NearAttackDistance, 0.5f);
  EXPECT_FLOAT_EQ(A->FarAttackDistance, 9.0f);
  ASSERT_EQ(A->CommandAnimations_v.size(), 1u);
  EXPECT_EQ(A->CommandAnimations_v[0].Flags, 2 | 8);
  EXPECT_EQ(A->CommandAnimations_v[0].AnimationId, 9);
  EXPECT_NE(A->GetGraphObject(), nullptr);
  // No path: the int 0, not a float.
  EXPECT_EQ(EvalInt("type(a.GetCurrentPathLength()) is int and a.GetCurrentPathLength() == 0"), 1);
  EXPECT_EQ(EvalInt("a.GetLookingDirection() == [0.0, 0.0, 1.0]"), 1);

  // A script-made unit belongs to its script object until it shuts down.
  const int live = ZResource::GetLiveCount();
  ASSERT_TRUE(Script("import gamemodule\n"
                     "s = gamemodule.MentalityGameObject_CreateNew()\n"
                     "assert s.GetObjectType() == 0\n" // unbound
                     "assert s.CreateInnerData() == 1 and s.CreateInnerData() == 0\n"
                     "assert s.GetObjectType() == 1\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live + 1);
  ZMentalityCommandProcessor* made = ZPyMentalityCommandProcessor::GetProcessor(Eval("s").GetObject());
  ASSERT_NE(made, nullptr);
  made->Shutdown();
  ASSERT_TRUE(Script("s = None\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live);
}

TEST_F(GroupTest, EveryMethodOfAnUnboundObjectAnswersZero) {
  ASSERT_TRUE(Script("import gamemodule\n"
                     "s = gamemodule.MentalityCommandProcessor_CreateNew()\n"
                     "bad = [n for n in s.__methods__ if n != 'CreateInnerData' and getattr(s, n)(*([0] * 4)) != 0 and\n"
                     "       getattr(s, n)() != 0]\n"));
  EXPECT_EQ(Eval("','.join(bad)").AsString(), std::string());
  EXPECT_GE(EvalInt("len(s.__methods__)"), 29);
}

} // namespace
