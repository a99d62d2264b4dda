// Behaviour states through the real interpreter: the reaction lookup over kinds,
// target flags, filters, ranges and order objects; the vision timer; the random
// target point; plain and callable rules; and the target selection posted to
// the owner.
#include "mentality/ZBehaviourState.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "platform/WhRandom.h"
#include "tests/fixtures/WhTempFolder.h"
#include "tests/mentality/ZMentalityTestHost.h"
#include "tests/mentality/ZMentalityTestObjects.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using ZMentalityTest::Eval;
using ZMentalityTest::EvalInt;
using ZMentalityTest::Script;

class StateTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    ASSERT_TRUE(Script("calls = []\n"
                    "def yes(*a):\n    calls.append(a)\n    return 1\n"
                    "def no(*a):\n    calls.append(a)\n    return 0\n"
                    "def none(*a):\n    calls.append(a)\n"
                    "def boom(*a):\n    calls.append(a)\n    raise ValueError('filter')\n"));
    Unit = new ZTestMentalityUnit("owner");
    State = Unit->CreateNewBehaviourState(ZString("s"));
  }
  void TearDown() override {
    Script("calls.clear()\n"); // the script objects the callables were given
    Unit->Shutdown();
    Unit->Kill();
    EXPECT_EQ(Unit->GetRefCount(), 1);
    Unit->Release();
  }
  static ZMentalityEvent Event(int type, int flag, float value = 0.0f) {
    ZMentalityEvent e;
    e.Type = type;
    e.NewTarget.Flag = flag;
    e.Value = value;
    return e;
  }
  static ZMentalityEvent Order(int mask, const char* object = "None") {
    ZMentalityEvent e;
    e.Type = ORDER_EVENT;
    e.Mask = mask;
    e.Object = Eval(object);
    return e;
  }
  bool Answers(const char* list, int kind, const ZMentalityEvent& event) {
    ZBehaviourState state(Unit, ZString("t"));
    state.AddEventReaction(kind, Eval(list), 0, Eval("{}"));
    return state.FindReaction(event) != nullptr;
  }

  ZTestSceneEnvironment Environment;
  ZTestMentalityUnit* Unit = nullptr;
  ZBehaviourState* State = nullptr;
};

TEST_F(StateTest, ReactionLookupTable) {
  struct Case {
    const char* List;
    int Kind;
    ZMentalityEvent Event;
    bool Answers;
  };
  const Case cases[] = {
      {"[1]", TARGET_SELECTED, Event(TARGET_SELECTED, 1), true},
      {"[3]", TARGET_SELECTED, Event(TARGET_SELECTED, 1), false},          // target flag differs
      {"[1]", TARGET_LOST, Event(TARGET_SELECTED, 1), false},              // kind differs
      {"[1, None, yes]", TARGET_LOST, Event(TARGET_LOST, 1), true},
      {"[1, None, no]", TARGET_LOST, Event(TARGET_LOST, 1), false},
      {"[1, None, none]", TARGET_LOST, Event(TARGET_LOST, 1), true},       // None reads as -10000: accepted
      {"[1, None, boom]", TARGET_LOST, Event(TARGET_LOST, 1), true},       // a raising filter too
      {"[1, None, yes]", TARGET_LOST, Event(TARGET_LOST, 2), false},
      {"[1]", TARGET_REACHED, Event(TARGET_REACHED, 1, 0.0f), true},       // default range: exactly 0 or -1
      {"[1]", TARGET_REACHED, Event(TARGET_REACHED, 1, -1.0f), true},
      {"[1]", TARGET_REACHED, Event(TARGET_REACHED, 1, 0.5f), false},
      {"[1, [1.0, 2.0]]", TARGET_REACHED, Event(TARGET_REACHED, 1, 2.0f), true}, // bounds included
      {"[1, [1.0, 2.0]]", TARGET_REACHED, Event(TARGET_REACHED, 1, 2.5f), false},
      {"[1, [1.0, 2.0]]", TARGET_REACHED, Event(TARGET_REACHED, 1, -1.0f), true},
      {"[1]", TARGET_MOVED, Event(TARGET_MOVED, 1, 99.0f), true},
      {"[1, [0.0, 4.0]]", TARGET_MOVED, Event(TARGET_MOVED, 1, 99.0f), true}, // the owner's distance (0), not the value
      {"[1, [1.0, 4.0]]", TARGET_MOVED, Event(TARGET_MOVED, 1, 2.0f), false},
      {"[]", ANY_EVENT, Event(EVENT_INVALIDATED, 0), true},
      {"[0]", TARGET_SELECTED, Event(EVENT_INVALIDATED, 0), false},
      {"[10, None]", ORDER_EVENT, Order(10, "'x'"), true},
      {"[10, 0]", ORDER_EVENT, Order(10), true},                            // int 0 is no object
      {"[10]", ORDER_EVENT, Order(11), false},
      {"[10, 10]", ORDER_EVENT, Order(10), true},
      {"[10, 7]", ORDER_EVENT, Order(10), false},
      {"[10, yes]", ORDER_EVENT, Order(10, "'x'"), true},
      {"[10, no]", ORDER_EVENT, Order(10), false},
      {"[4]", 9, Event(4, 4), false},                                       // an unknown kind never answers
  };
  for (const Case& c : cases) EXPECT_EQ(Answers(c.List, c.Kind, c.Event), c.Answers) << c.List << " kind " << c.Kind;
  // Filters see the target list; order callables the mask and the object.
  ASSERT_TRUE(Script("calls.clear()\n"));
  EXPECT_TRUE(Answers("[1, None, yes]", TARGET_LOST, Event(TARGET_LOST, 1)));
  EXPECT_TRUE(Answers("[10, yes]", ORDER_EVENT, Order(10, "'obj'")));
  EXPECT_EQ(EvalInt("int(calls == [([1, None, None, [0.0, 0.0, 0.0]],), (10, 'obj')])"), 1);
}

TEST_F(StateTest, AMalformedRangeIsReportedAndTheReactionKept) {
  WhDebugCapture capture;
  State->AddEventReaction(TARGET_REACHED, Eval("[1, 5]"), 0, Eval("{}"));
  EXPECT_NE(capture.Text().find("Error in Event Reaction TARGET_REACHED or TARGET_MOVED. Second param must be a list."),
            std::string::npos)
      << capture.Text();
  ASSERT_EQ(State->Reactions_v.size(), 1u);
  EXPECT_TRUE(State->Reactions_v[0].HasDefaultRange());
  // Short lists and wrong types read as None and -10000.
  State->AddEventReaction(TARGET_SELECTED, Eval("None"), 0x10, Eval("7"));
  EXPECT_EQ(State->Reactions_v[1].TargetFlag, -10000);
  EXPECT_STREQ(State->Reactions_v[1].StateName.c_str(), "");
}

TEST_F(StateTest, OrderRuleTwoStopsTheLookupAtTheFirstOrderReaction) {
  State->AddEventReaction(ORDER_EVENT, Eval("[0x801]"), 0, Eval("{}"));
  State->AddEventReaction(ANY_EVENT, Eval("[]"), 0, Eval("{}"));
  EXPECT_EQ(State->FindReaction(Order(0x801)), &State->Reactions_v[0]);
  State->SetOrderPerformingRule(2);
  EXPECT_EQ(State->FindReaction(Order(0x801)), nullptr);
  EXPECT_EQ(State->FindReaction(Order(1)), &State->Reactions_v[1]); // without the bit: on to ANY_EVENT
  ZBehaviourState before(Unit, ZString("b"));
  before.SetOrderPerformingRule(2);
  before.AddEventReaction(ANY_EVENT, Eval("[]"), 0, Eval("{}"));
  before.AddEventReaction(ORDER_EVENT, Eval("[0x801]"), 0, Eval("{}"));
  EXPECT_EQ(before.FindReaction(Order(0x801)), &before.Reactions_v[0]);
}

TEST_F(StateTest, TheFirstTickRefreshesTheVisionAtOnce) {
  Unit->SetCurrentBehaviourState(State);
  Environment.StepMs = 400;
  Unit->UpdateBehaviourState();
  EXPECT_EQ(Unit->VisionUpdates, 1);
  for (int i = 0; i < 2; ++i) Unit->UpdateBehaviourState(); // 1.2 s gathered after the next one
  EXPECT_EQ(Unit->VisionUpdates, 1);
  Unit->UpdateBehaviourState();
  EXPECT_EQ(Unit->VisionUpdates, 2);
}

TEST_F(StateTest, TheTargetPointRule) {
  Unit->Body()->MoveTo(10.0f, 3.0f, 20.0f);
  Unit->SetCurrentBehaviourState(State);
  State->VisionStep({}, {}, {});
  EXPECT_TRUE(Unit->GetEvents().empty()); // rule off and no rules: nothing
  EXPECT_EQ(State->GetTargetPoint(), ZVector3(-1.0f, -1.0f, -1.0f));

  State->SetRuleOfTargetPointSelection(ZBehaviourState::TargetPointSquare, Eval("{2: 8.0}"));
  Unit->Body()->MoveTo(0.0f, 0.0f, 0.0f);
  State->Start(); // the corner follows the owner
  ZSRand(5);
  const float r1 = static_cast<float>(ZRand()) / 32767.0f, r2 = static_cast<float>(ZRand()) / 32767.0f;
  ZSRand(5);
  for (int i = 0; i < 2; ++i) State->VisionStep({}, {}, {});
  ASSERT_EQ(Unit->GetEvents().size(), 2u);
  const ZMentalityEvent& e = Unit->GetEvents().front();
  EXPECT_EQ(e.Type, TARGET_SELECTED);
  EXPECT_EQ(e.NewTarget.Flag, POINT_TARGET);
  EXPECT_EQ(e.NewTarget.Point, ZVector3(r1 * 8.0f, 0.0f, r2 * 8.0f));
  // With a target nothing is posted.
  Unit->Target.Flag = POINT_TARGET;
  State->VisionStep({}, {}, {});
  EXPECT_EQ(Unit->GetEvents().size(), 2u);
}

// A key of the rule's dict whose __eq__ sets another rule while the size is read:
// the call that ends last gives the whole rule (its square), never a mix.
TEST_F(StateTest, ATargetPointRuleSetFromInsideItsOwnReadIsOneCallsWhole) {
  Unit->Body()->MoveTo(0.0f, 0.0f, 0.0f);
  ZMentalityTest::Publish("st", State->GetPyObject());
  ASSERT_TRUE(Script("class Key(int):\n"
                     "    fired = False\n"
                     "    __hash__ = int.__hash__\n"
                     "    def __eq__(self, other):\n"
                     "        if not Key.fired:\n"
                     "            Key.fired = True\n"
                     "            assert st.SetRuleOfTargetPointSelection(0, {}) == 1\n"
                     "        return int.__eq__(self, other)\n"
                     "assert st.SetRuleOfTargetPointSelection(2, {Key(2): 8.0}) == 1 and Key.fired\n"
                     "st = None\n"));
  ZSRand(5);
  const float r1 = static_cast<float>(ZRand()) / 32767.0f, r2 = static_cast<float>(ZRand()) / 32767.0f;
  ZSRand(5);
  EXPECT_EQ(State->GetTargetPoint(), ZVector3(r1 * 8.0f, 0.0f, r2 * 8.0f));
}

class StateRuleTest : public StateTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StateTest::SetUp());
    for (ZTestMentalityUnit*& o : Others) o = new ZTestMentalityUnit("other", 2);
    Others[0]->Body()->MoveTo(5.0f, 0.0f, 0.0f);
    Others[1]->Body()->MoveTo(2.0f, 0.0f, 0.0f);
    for (ZTestMentalityUnit* o : Others) Visible.push_back(o->GetGraphObject());
    Unit->SetCurrentBehaviourState(State);
  }
  void TearDown() override {
    Script("calls.clear()\n");
    for (ZTestMentalityUnit* o : Others) {
      o->Shutdown();
      o->Kill();
      o->Release();
    }
    StateTest::TearDown();
  }
  ZTestMentalityUnit* Others[2] = {};
  std::vector<ZGraphObjectBase*> Visible;
};

TEST_F(StateRuleTest, ThePlainRulePostsAUnitAndCallableRulesAreCalled) {
  State->AddTargetCharSelectionRule(RULE_NEAREST_FIRST, Eval("{}"), Eval("yes"));
  State->AddTargetCharSelectionRule(RULE_FARTHEST_FIRST, Eval("{}"), ZPythonObject());
  ASSERT_TRUE(Script("calls.clear()\n"));
  State->VisionStep(Visible, Visible, {});
  EXPECT_EQ(EvalInt("len(calls) == 1 and len(calls[0][0]) == 2"), 1);
  ASSERT_EQ(Unit->GetEvents().size(), 1u);
  const ZMentalityTarget& t = Unit->GetEvents().front().NewTarget;
  EXPECT_EQ(t.Flag, MO_TARGET);
  EXPECT_EQ(t.MentalityObject_p.Get(), Others[0]); // farthest first
  EXPECT_EQ(t.GraphObject_p.Get(), Others[0]->GetGraphObject());
  EXPECT_EQ(t.Point, ZVector3(5.0f, 0.0f, 0.0f));

  // A second plain rule replaces the first; callable rules accumulate.
  State->AddTargetCharSelectionRule(RULE_NEAREST_FIRST, Eval("{}"), ZPythonObject());
  State->AddTargetCharSelectionRule(RULE_NEAREST_FIRST, Eval("{}"), Eval("none"));
  EXPECT_EQ(State->Rules_v.size(), 3u);
  Unit->ClearEventsQueue(0, 1);
  Unit->ProcessCommands();
  State->VisionStep(Visible, Visible, {});
  ASSERT_EQ(Unit->GetEvents().size(), 1u);
  EXPECT_EQ(Unit->GetEvents().front().NewTarget.MentalityObject_p.Get(), Others[1]);

  // Already aiming at the chosen unit, or at a graph object: nothing posted.
  Unit->SetTarget(Unit->GetEvents().front().NewTarget);
  Unit->ClearEventsQueue(0, 1);
  Unit->ProcessCommands();
  State->VisionStep(Visible, Visible, {});
  EXPECT_TRUE(Unit->GetEvents().empty());
  // The unit target out of sight: TARGET_LOST with a copy of the target.
  State->VisionStep({Others[0]->GetGraphObject()}, {}, {Others[1]->GetGraphObject()});
  ASSERT_EQ(Unit->GetEvents().size(), 1u);
  EXPECT_EQ(Unit->GetEvents().front().Type, TARGET_LOST);
  EXPECT_EQ(Unit->GetEvents().front().NewTarget.MentalityObject_p.Get(), Others[1]);
}

TEST_F(StateRuleTest, AReplacedPlainRuleLetsGoOfItsObjects) {
  ZTestBody* marked = new ZTestBody("marked");
  ZMentalityTest::Publish("m", marked->GetPyObject());
  const int before = marked->GetRefCount();
  State->AddTargetCharSelectionRule(RULE_OBJECTS, Eval("{32: [m]}"), ZPythonObject());
  EXPECT_EQ(marked->GetRefCount(), before + 1);
  State->AddTargetCharSelectionRule(RULE_OBJECTS, Eval("{32: []}"), ZPythonObject());
  EXPECT_EQ(marked->GetRefCount(), before);
  State->AddTargetCharSelectionRule(RULE_OBJECTS, Eval("{32: [m]}"), Eval("yes"));
  Unit->ClearBehaviour(); // the state goes with its rules' references
  EXPECT_EQ(marked->GetRefCount(), before);
  Script("m = None\n");
  marked->Release();
}

// The plain rule a new one replaces is released once the rule list is whole again:
// its char function's __del__ adds ten rules, which moves the list.
TEST_F(StateRuleTest, AReplacedPlainRuleIsReleasedAfterItsPlaceIsFilled) {
  ZMentalityTest::Publish("st", State->GetPyObject());
  ASSERT_TRUE(Script("class Grows:\n"
                     "    def __call__(self, units):\n        return units\n"
                     "    def __del__(self):\n"
                     "        for i in range(10):\n            st.SetRuleOfTargetCharSelection(0, {}, yes)\n"
                     "assert st.SetRuleOfTargetCharSelection(16, {16: Grows()}) == 1\n"));
  ASSERT_EQ(State->Rules_v.size(), 1u);
  ASSERT_TRUE(Script("assert st.SetRuleOfTargetCharSelection(0, {}) == 1\n"));
  ASSERT_EQ(State->Rules_v.size(), 11u);
  EXPECT_EQ(State->Rules_v[0].Flags, 0); // the new plain rule in the old one's place
  EXPECT_TRUE(State->Rules_v[0].CharFunction.IsNone());
  for (std::size_t i = 1; i < State->Rules_v.size(); ++i) EXPECT_FALSE(State->Rules_v[i].Callable.IsNone());
  Script("del st, Grows\n");
}

TEST_F(StateRuleTest, HideRulesSeeTheLostObjectsWithoutTheAliveTest) {
  const ZResourceHold<ZGraphObjectBase> body(Visible[1]); // outlives its unit's hold
  Others[1]->Kill();
  State->AddHideTargetCharSelectionRule(RULE_NEAREST_FIRST, Eval("{}"), Eval("yes"));
  State->AddHideTargetCharSelectionRule(RULE_PARAMETERMAX, Eval("{4: 3}"), Eval("yes")); // malformed: dropped
  EXPECT_EQ(State->HideRules_v.size(), 1u);
  ASSERT_TRUE(Script("calls.clear()\n"));
  State->ApplyHideRules({body.Get()});
  EXPECT_EQ(EvalInt("len(calls) == 1 and len(calls[0][0]) == 1"), 1);
}

// A script that clears the behaviour from inside a state's or the unit's own
// binding (a dictionary key whose hash collides with the one looked up, or a
// replaced rule's callable going) leaves the binding working on memory that
// stays until the call ends; the states are dead for scripts from then on.
TEST_F(StateTest, ClearingTheBehaviourFromInsideASetterLeavesTheSetterWhole) {
  ZMentalityTest::Publish("u", Unit->GetPyObject());
  ASSERT_TRUE(Script("class Collide:\n"
                     "    def __init__(self, key):\n"
                     "        self.key = key\n"
                     "        self.armed = False\n"
                     "    def __hash__(self):\n"
                     "        return hash(self.key)\n"
                     "    def __eq__(self, other):\n"
                     "        if self.armed:\n"
                     "            self.armed = False\n"
                     "            u.ClearBehaviour()\n"
                     "        return False\n"
                     "def colliding(key, value):\n"
                     "    c = Collide(key)\n"
                     "    d = {c: None}\n"
                     "    d[key] = value\n"
                     "    c.armed = True\n"
                     "    return d\n"
                     "class Dying:\n"
                     "    def __call__(self, *a):\n"
                     "        return 1\n"
                     "    def __del__(self):\n"
                     "        u.ClearBehaviour()\n"));
  struct Case {
    const char* Name;
    const char* Before; // run first, with the states s and t made
    const char* Call;
  };
  const Case cases[] = {
      {"state rule", "", "s.SetRuleOfTargetCharSelection(16, colliding(16, yes), None)"},
      {"state rule with callable", "", "s.SetRuleOfTargetCharSelection(16, colliding(16, yes), yes)"},
      {"state target point", "", "s.SetRuleOfTargetPointSelection(2, colliding(2, 5.0))"},
      {"state reaction", "", "s.AddEventReaction(6, [], 0x20, colliding(32, yes))"},
      {"unit rule", "", "u.SetRuleOfTargetCharSelection(16, colliding(16, yes), None)"},
      {"unit hide rule", "", "u.SetHideTargetCharSelection(16, colliding(16, yes), yes)"},
      {"replaced rule's callable", "u.SetRuleOfTargetCharSelection(16, {16: Dying()}, None)",
       "u.SetRuleOfTargetCharSelection(16, {16: yes}, None)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(Script(std::string("u.ClearBehaviour()\n"
                                   "s = u.CreateNewBehaviourState('s')\n"
                                   "t = u.CreateNewBehaviourState('t')\n") +
                       c.Before + "\n"));
    ASSERT_TRUE(Script(std::string("r = ") + c.Call + "\n"));
    EXPECT_EQ(EvalInt("u.GetBehaviourState('s') is None and u.GetBehaviourState('t') is None"), 1);
    EXPECT_EQ(EvalInt("s.SetOrderPerformingRule(1) == 0 and t.SetOrderPerformingRule(1) == 0"), 1); // unbound
  }
  ASSERT_TRUE(Script("u = s = t = r = None\n"));
}

} // namespace
