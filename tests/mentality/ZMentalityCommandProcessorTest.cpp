// The command processor through the real interpreter: the command step (pass
// down, order transparency, restarts, re-entrant scripts), targets with their
// death handlers, InitByName and Shutdown with the script-object cycle, the
// state stack and the queue tools.
#include "core/ZAssert.h"
#include "core/ZMessageDispatcher.h"
#include "mentality/ZBehaviourState.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "mentality/ZPyMentalityCommandProcessor.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhMessageBox.h"
#include "tests/mentality/ZMentalityTestHost.h"
#include "tests/mentality/ZMentalityTestObjects.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <Python.h>
#include <gtest/gtest.h>
#include <string>

namespace {

using ZMentalityTest::Eval;
using ZMentalityTest::EvalInt;
using ZMentalityTest::Publish;
using ZMentalityTest::Script;

// Runs script reactions against a fresh processor and reads back what they did. Each call of
// rec(tag) yields a script function that takes whatever arguments it is given and appends its tag
// to the script list log, so the joined log shows which reactions ran and in what order. Scripts
// that import hooks act on the processor set as hook target.
class ProcessorTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    ASSERT_TRUE(Script("log = []\n"
                    "def rec(tag):\n"
                    "    def f(*args):\n"
                    "        log.append(tag)\n"
                    "    return f\n"));
    Processor = new ZMentalityCommandProcessor();
    ZMentalityTest::SetHookTarget(Processor);
  }
  void TearDown() override {
    ZMentalityTest::SetHookTarget(nullptr);
    // Shutdown comes before the count check because the states, the queue and the script object go
    // with it. What remains must be the one reference from SetUp; a higher count means something
    // still holds the processor.
    Processor->Shutdown();
    EXPECT_EQ(Processor->GetRefCount(), 1);
    Processor->Release();
    Script("log = []\n");
  }
  // A reaction from script text: kind, list, flags, dict.
  static void React(ZBehaviourState* state, int kind, const char* list, int flags, const char* dict = "{}") {
    // The dict holds one argument per action, keyed by the value of its flag: 32 for the call, 16
    // for the state to push, 32768 for the note. The list starts with what the event must match,
    // such as the order mask.
    state->AddEventReaction(kind, Eval(list), flags, Eval(dict));
  }
  // Creating a state only registers it under its name; making it current puts it on top of the
  // stack. States pushed later are therefore asked first. The processor owns the returned pointer,
  // which must not be used after ClearBehaviour or Shutdown.
  ZBehaviourState* Push(const char* name) {
    ZBehaviourState* state = Processor->CreateNewBehaviourState(ZString(name));
    Processor->SetCurrentBehaviourState(state);
    return state;
  }
  std::string Log() { return Eval("','.join(log)").AsString(); }

  ZTestSceneEnvironment Environment;
  ZMentalityCommandProcessor* Processor = nullptr;
};

TEST_F(ProcessorTest, PassDownKeepsTheEventUntilAStateBelowConsumesIt) {
  // Pushed from the bottom up, so a step asks top, then middle, then bottom.
  ZBehaviourState* bottom = Push("bottom");
  ZBehaviourState* middle = Push("middle");
  ZBehaviourState* top = Push("top");
  top->SetOrderTransparencyMask(1);
  React(top, ORDER_EVENT, "[1]", REACTION_CALL | REACTION_PASS_DOWN, "{32: rec('top')}");
  React(bottom, ORDER_EVENT, "[1]", REACTION_CALL, "{32: rec('bottom')}");

  // No reaction in the middle and no transparency there: the last reaction found
  // carried 0x2000, so the event stays queued and comes back at the next step.
  Processor->PostOrder(1, ZPythonObject());
  // Both steps go the same way: top runs its script and passes the order on, middle neither reacts
  // nor is transparent, and the walk ends there. That gives one "top" per step and still one event
  // in the queue.
  Processor->ProcessCommands();
  Processor->ProcessCommands();
  EXPECT_EQ(Log(), "top,top");
  EXPECT_EQ(Processor->GetEvents().size(), 1u);

  // A transparent middle lets it reach the bottom, whose reaction consumes it.
  middle->SetOrderTransparencyMask(1);
  // Top runs a third time, the order now crosses middle, and bottom answers it. Bottom's reaction
  // has no pass-down flag, so the event leaves the queue.
  Processor->ProcessCommands();
  EXPECT_EQ(Log(), "top,top,top,bottom");
  EXPECT_TRUE(Processor->GetEvents().empty());

  // A handled event is dropped unseen.
  Processor->PostOrder(1, ZPythonObject());
  // Mask 0 with mode 1 marks every queued event as handled but leaves it in the queue. The next
  // step is what removes it, without asking any state.
  Processor->ClearEventsQueue(0, 1);
  Processor->ProcessCommands();
  EXPECT_EQ(Log(), "top,top,top,bottom");
  EXPECT_TRUE(Processor->GetEvents().empty());
}

TEST_F(ProcessorTest, OnlyOrdersWithTheWholeMaskCrossATransparentState) {
  ZBehaviourState* bottom = Push("bottom");
  // An order crosses when it contains all bits of the mask: 3 & 3 and 7 & 3 both give 3, while 1 &
  // 3 gives 1 and stops at the top.
  Push("top")->SetOrderTransparencyMask(3);
  React(bottom, ORDER_EVENT, "[3]", REACTION_CALL, "{32: rec('3')}");
  React(bottom, ORDER_EVENT, "[1]", REACTION_CALL, "{32: rec('1')}");
  React(bottom, ORDER_EVENT, "[7]", REACTION_CALL, "{32: rec('7')}");
  // The transparency mask applies to orders alone. This reaction would match the selection event,
  // but the event never gets below the top state.
  React(bottom, TARGET_SELECTED, "[1]", REACTION_CALL, "{32: rec('selected')}");
  for (int mask : {3, 1, 7}) Processor->PostOrder(mask, ZPythonObject());
  ZMentalityEvent selected;
  selected.Type = TARGET_SELECTED;
  selected.NewTarget.Flag = POINT_TARGET;
  Processor->PostEvent(selected);
  Processor->ProcessCommands();
  EXPECT_EQ(Log(), "3,7");
  EXPECT_TRUE(Processor->GetEvents().empty()); // events without a reaction are consumed too
}

TEST_F(ProcessorTest, AStateSwitchRestartsTheStepOverTheNewStack) {
  ZBehaviourState* first = Push("first");
  ZBehaviourState* second = Processor->CreateNewBehaviourState(ZString("second"));
  // Order 3 goes first and finds no reaction here. Order 1 then logs "switch" and pushes the
  // second state, so order 2, still waiting, is answered by the new top. "kept" stays out of the
  // log because order 3 was gone before the second state arrived.
  React(first, ORDER_EVENT, "[1]", REACTION_PUSH_STATE | REACTION_CALL, "{16: 'second', 32: rec('switch')}");
  React(second, ORDER_EVENT, "[2]", REACTION_CALL, "{32: rec('second')}");
  React(second, ORDER_EVENT, "[3]", REACTION_CALL | REACTION_PASS_DOWN, "{32: rec('kept')}");
  Processor->PostOrder(3, ZPythonObject()); // no reaction in the first state: consumed before the switch
  Processor->PostOrder(1, ZPythonObject());
  Processor->PostOrder(2, ZPythonObject());
  Processor->ProcessCommands();
  EXPECT_EQ(Log(), "switch,second");
  EXPECT_EQ(Processor->GetCurrentBehaviourState(), second);
  EXPECT_TRUE(Processor->GetEvents().empty());
  // An event kept by 0x2000 is offered to the new stack within the same step.
  Processor->ClearBehaviour();
  Script("log = []\n");
  // ClearBehaviour has dropped the earlier states, so both pointers must be set anew before they
  // are used.
  first = Push("first");
  second = Processor->CreateNewBehaviourState(ZString("second"));
  // Order 5 runs here and stays queued, then order 6 switches the state. The restart begins again
  // at the front of the queue, so 5 reaches the second state, whose reaction consumes it.
  React(first, ORDER_EVENT, "[5]", REACTION_CALL | REACTION_PASS_DOWN, "{32: rec('5 first')}");
  React(first, ORDER_EVENT, "[6]", REACTION_PUSH_STATE, "{16: 'second'}");
  React(second, ORDER_EVENT, "[5]", REACTION_CALL, "{32: rec('5 second')}");
  Processor->PostOrder(5, ZPythonObject());
  Processor->PostOrder(6, ZPythonObject());
  Processor->ProcessCommands();
  EXPECT_EQ(Log(), "5 first,5 second");
  EXPECT_TRUE(Processor->GetEvents().empty());
}

TEST_F(ProcessorTest, AShrunkQueueRestartsAndPostedEventsWait) {
  ZBehaviourState* state = Push("state");
  // The check for an empty log ends the recursion. Order 1 logs "nested" and starts an inner step,
  // which meets order 1 again; this time the function does nothing, and the inner step goes on to
  // order 2. Without the check each inner step would start another.
  ASSERT_TRUE(Script("import hooks\n"
                  "def nested(*args):\n"
                  "    if not log:\n"
                  "        log.append('nested')\n"
                  "        hooks.update()\n"
                  "def flood(*args):\n"
                  "    hooks.post(9, 1000)\n"));
  React(state, ORDER_EVENT, "[1]", REACTION_CALL, "{32: nested}");
  React(state, ORDER_EVENT, "[2]", REACTION_CALL, "{32: rec('2')}");
  Processor->PostOrder(1, ZPythonObject());
  Processor->PostOrder(2, ZPythonObject());
  Processor->ProcessCommands(); // the nested step takes both; the outer one starts again on nothing
  EXPECT_EQ(Log(), "nested,2");
  EXPECT_TRUE(Processor->GetEvents().empty());

  // The step covers only what was queued when it began. Order 8 is consumed and its thousand new
  // orders stay for the next call, so a script that posts on every call cannot keep one step
  // running forever.
  React(state, ORDER_EVENT, "[8]", REACTION_CALL, "{32: flood}");
  React(state, ORDER_EVENT, "[9]", REACTION_CALL, "{32: rec('9')}");
  Processor->PostOrder(8, ZPythonObject());
  Processor->ProcessCommands();
  EXPECT_EQ(Processor->GetEvents().size(), 1000u); // posted during the step: they wait
  EXPECT_EQ(Log(), "nested,2");
  Processor->ProcessCommands();
  EXPECT_TRUE(Processor->GetEvents().empty());
}

// A reaction that writes into its event after its scripts ran, as the unit body does.
class WritingProcessor : public ZMentalityCommandProcessor {
public:
  // The write comes after the scripts have run and posted, so it relies on the event reference
  // staying valid while the queue grows.
  void ProcessReaction(ZMentalityEvent& event, const ZEventReaction& reaction) override {
    ZMentalityCommandProcessor::ProcessReaction(event, reaction);
    event.Value = 5.0f;
    ++Written;
  }
  int Written = 0;
};

TEST_F(ProcessorTest, TheRunningEventStaysValidWhileItsReactionPostsAThousand) {
  WritingProcessor* writer = new WritingProcessor();
  // Without this, hooks.post would fill the fixture's processor and the writer's queue would not
  // grow at all.
  ZMentalityTest::SetHookTarget(writer);
  ASSERT_TRUE(Script("import hooks\ndef flood(*args):\n    hooks.post(9, 1000)\n"));
  ZBehaviourState* state = writer->CreateNewBehaviourState(ZString("s"));
  writer->SetCurrentBehaviourState(state);
  React(state, ORDER_EVENT, "[8]", REACTION_CALL | REACTION_PASS_DOWN, "{32: flood}");
  writer->PostOrder(8, ZPythonObject());
  writer->ProcessCommands();
  EXPECT_EQ(writer->Written, 1);
  // The thousand posted orders plus order 8, which the pass-down flag keeps at the front.
  ASSERT_EQ(writer->GetEvents().size(), 1001u);
  EXPECT_EQ(writer->GetEvents().front().Value, 5.0f); // kept by 0x2000, written in place
  writer->Shutdown();
  writer->Release();
}

TEST_F(ProcessorTest, ClearingTheBehaviourInsideAReactionOrAFilter) {
  Push("a");
  ZBehaviourState* state = Push("b");
  // Returning 1 lets the same function serve as a reaction's call and, further down, as a filter
  // that accepts.
  ASSERT_TRUE(Script("import hooks\n"
                  "def wipe(*args):\n"
                  "    log.append('wipe')\n"
                  "    hooks.clear()\n"
                  "    return 1\n"));
  // The call runs before the push and the end of the state. By then the script has removed every
  // state, 'a' included, so the remaining actions must find nothing to work on and leave no
  // current state.
  React(state, ORDER_EVENT, "[1]", REACTION_CALL | REACTION_PUSH_STATE | REACTION_END_STATE, "{32: wipe, 16: 'a'}");
  Processor->PostOrder(1, ZPythonObject());
  // A second order shows that the step does not go on with events the clear has removed: "wipe" is
  // logged once, not twice.
  Processor->PostOrder(1, ZPythonObject());
  Processor->UpdateBehaviourState();
  EXPECT_EQ(Log(), "wipe");
  EXPECT_EQ(Processor->GetCurrentBehaviourState(), nullptr);
  EXPECT_TRUE(Processor->StatesByName.empty());
  EXPECT_TRUE(Processor->GetEvents().empty());

  // The same from a reaction's filter, while the state is still asking its reactions.
  state = Push("c");
  // The third list entry is the filter, called while the state is still searching its reactions.
  // It removes that very state, so neither the state nor its reactions may be touched once it
  // returns, even though it accepted.
  React(state, TARGET_REACHED, "[1, None, wipe]", REACTION_CALL, "{32: rec('reached')}");
  ZMentalityEvent reached;
  reached.Type = TARGET_REACHED;
  reached.NewTarget.Flag = POINT_TARGET;
  Processor->PostEvent(reached);
  Processor->ProcessCommands();
  EXPECT_EQ(Log(), "wipe,wipe"); // the filter accepted, but its event went with the behaviour
  EXPECT_TRUE(Processor->StatesByName.empty());
}

TEST_F(ProcessorTest, AnEmptyStackUpdatesNothingButTheStepDropsEvents) {
  // UpdateBehaviourState returns early without a state and leaves the order queued. Calling
  // ProcessCommands directly has no such check: no state can answer, so the order is consumed.
  Processor->PostOrder(1, ZPythonObject());
  Processor->UpdateBehaviourState();
  EXPECT_EQ(Processor->GetEvents().size(), 1u);
  Processor->ProcessCommands();
  EXPECT_TRUE(Processor->GetEvents().empty());
  // Frozen: the update does nothing; ClearBehaviour unfreezes.
  ZBehaviourState* state = Push("s");
  React(state, ORDER_EVENT, "[1]", REACTION_CALL, "{32: rec('1')}");
  Processor->Frozen_b = 1;
  Processor->PostOrder(1, ZPythonObject());
  Processor->UpdateBehaviourState();
  EXPECT_EQ(Log(), "");
  Processor->ClearBehaviour();
  EXPECT_EQ(Processor->Frozen_b, 0);
}

TEST_F(ProcessorTest, ReactionFlagsRunInOrder) {
  ZBehaviourState* base = Push("base");
  Processor->CreateNewBehaviourState(ZString("next"));
  base->SetEndFunction(Eval("rec('end base')"));
  ZBehaviourState* top = Push("top");
  top->SetEndFunction(Eval("rec('end top')"));
  WhDebugCapture debug;
  // The flags' actions follow a fixed order: the call comes before the end of the state, hence
  // "call,end top".
  React(top, ORDER_EVENT, "[1]", REACTION_NOTIFY | REACTION_CALL | REACTION_DROP_TARGET | REACTION_END_STATE,
        "{32768: 'noted', 32: rec('call')}");
  Processor->Target.Flag = POINT_TARGET;
  Processor->PostOrder(1, ZPythonObject());
  Processor->ProcessCommands(); // notifications off: no note
  EXPECT_EQ(Log(), "call,end top");
  EXPECT_EQ(Processor->Target.Flag, NONE_TARGET);
  EXPECT_EQ(Processor->GetCurrentBehaviourState(), base); // not started again
  EXPECT_EQ(debug.Text().find("noted"), std::string::npos);

  Processor->Notifications_b = 1;
  React(base, ORDER_EVENT, "[2]", REACTION_NOTIFY | REACTION_PUSH_STATE, "{32768: 'noted', 16: 'next'}");
  // A note may be text or a function. Text goes to the debug output with a line break, while a
  // function is called, which is why "note" turns up in the log.
  React(base, ORDER_EVENT, "[3]", REACTION_NOTIFY, "{32768: rec('note')}");
  Processor->PostOrder(2, ZPythonObject());
  Processor->ProcessCommands();
  EXPECT_NE(debug.Text().find("noted\n"), std::string::npos);
  EXPECT_EQ(Processor->GetCurrentBehaviourState(), Processor->GetBehaviourState(ZString("next")));
  // Takes "next" off the stack so that base is on top again and can answer order 3.
  Processor->EndCurrentBehaviourState();
  Processor->PostOrder(3, Eval("'obj'"));
  Processor->ProcessCommands();
  EXPECT_EQ(Log(), "call,end top,note");
}

TEST_F(ProcessorTest, TheStateStack) {
  const int asserts = ZAssertionCount();
  Processor->SetCurrentBehaviourState(nullptr);
  EXPECT_EQ(ZAssertionCount(), asserts + 1);
  EXPECT_EQ(Processor->GetCurrentBehaviourState(), nullptr);
  EXPECT_EQ(Processor->SetCurrentBehaviourStateByName(ZString("none")), nullptr);
  // A state that loses its name to a newer one stays on the stack and is freed with the behaviour.
  ZBehaviourState* old = Push("s");
  // Set after the first push, so that push logs nothing. "start old" comes from pushing the same
  // state again below.
  old->SetStartFunction(Eval("rec('start old')"));
  ZBehaviourState* fresh = Processor->CreateNewBehaviourState(ZString("s"));
  fresh->SetStartFunction(Eval("rec('start new')"));
  EXPECT_EQ(Processor->GetBehaviourState(ZString("s")), fresh);
  EXPECT_EQ(Processor->GetCurrentBehaviourState(), old);
  Processor->SetCurrentBehaviourState(old); // a state may stand twice
  Processor->SetCurrentBehaviourStateByName(ZString("s"));
  EXPECT_EQ(Processor->States_vp.size(), 3u);
  EXPECT_EQ(Log(), "start old,start new");
  // Another processor's state is refused.
  ZMentalityCommandProcessor* other = new ZMentalityCommandProcessor();
  // A state belongs to the processor that created it. Accepting a foreign one would leave a
  // dangling pointer on this stack once its owner is released, so the size stays 3: old twice and
  // fresh once.
  Processor->SetCurrentBehaviourState(other->CreateNewBehaviourState(ZString("x")));
  EXPECT_EQ(Processor->States_vp.size(), 3u);
  other->Release();
  Processor->ClearBehaviour();
  EXPECT_TRUE(Processor->States_vp.empty());
}

TEST_F(ProcessorTest, ClearEventsQueueByMaskAndMode) {
  struct Case {
    int Mask, Mode;
    const char* Handled; // for the orders 3 and 1 and a TARGET_REACHED event
  };
  // Mode 1 marks the orders that contain the whole mask, mode 0 those that do not; the
  // TARGET_REACHED event is marked in all four cases. Every order contains mask 0, so mode 0
  // spares both orders and mode 1 marks both. With mask 3, order 1 fails the test because 1 & 3 is
  // 1.
  for (const Case& c : {Case{0, 0, "001"}, Case{0, 1, "111"}, Case{3, 0, "011"}, Case{3, 1, "101"}}) {
    Processor->ClearBehaviour();
    Processor->PostOrder(3, ZPythonObject());
    Processor->PostOrder(1, ZPythonObject());
    ZMentalityEvent reached;
    reached.Type = TARGET_REACHED;
    Processor->PostEvent(reached);
    Processor->ClearEventsQueue(c.Mask, c.Mode);
    std::string handled;
    for (const ZMentalityEvent& e : Processor->GetEvents()) handled += e.Handled_b ? '1' : '0';
    EXPECT_EQ(handled, c.Handled) << c.Mask << "," << c.Mode;
  }
  Processor->ClearBehaviour();
  // Events are stamped in milliseconds and printed in seconds, followed by the order and its
  // handled mark. Order 3 stays unmarked because 3 & 10 is 2, not 10.
  Environment.TimeMs = 1500;
  Processor->PostOrder(3, ZPythonObject());
  Environment.TimeMs = 2250;
  Processor->PostOrder(10, ZPythonObject());
  Processor->ClearEventsQueue(10, 1);
  EXPECT_STREQ(Processor->PrintMessageQueue().c_str(), "    [1.500000, 3, 0]\n    [2.250000, 10, 1]\n");
}

class TargetTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    Attacker = new ZTestMentalityUnit("attacker");
    Attacker->InitByName("knight");
    ASSERT_FALSE(Attacker->Character.IsNone());
    for (ZTestMentalityUnit*& u : Units) {
      u = new ZTestMentalityUnit("target");
      u->GetDispatcher()->RegisterMessageType(3, ZPythonObject());
    }
    Publish("ch", Attacker->Character);
  }
  void TearDown() override {
    // The script's references to the character go first, both ch and the recorded inits, so that
    // they cannot keep anything alive past the count check below.
    Script("ch = None\n__import__('mentality_init').inits.clear()\n");
    Attacker->Shutdown();
    for (ZTestMentalityUnit* u : Units) u->Shutdown();
    for (ZTestMentalityUnit* u : Units) u->Kill();
    Attacker->Kill();
    EXPECT_EQ(Attacker->GetRefCount(), 1);
    Attacker->Release();
    for (ZTestMentalityUnit* u : Units) u->Release();
  }
  static ZMentalityTarget UnitTarget(ZMentalityCommandProcessor* unit) {
    ZMentalityTarget t;
    t.Flag = MO_TARGET;
    t.MentalityObject_p = unit;
    return t;
  }
  // Only sends the message with a one-number tuple; the unit itself lives on. One unit can
  // therefore "die" several times, and the code tells which message a handler received.
  static void Die(ZMentalityCommandProcessor* unit, int code) {
    ZPythonObject args;
    args.BuildTuple("i", code);
    unit->GetDispatcher()->SendMessageByName("GT_MENTALITY", "GM_DIED", ZPythonObject(), args);
  }
  ZMentalityEvent EventAbout(ZMentalityCommandProcessor* unit) {
    ZMentalityEvent e;
    e.Type = TARGET_REACHED;
    e.NewTarget = UnitTarget(unit);
    return e;
  }

  ZTestSceneEnvironment Environment;
  ZTestMentalityUnit* Attacker = nullptr;
  ZTestMentalityUnit* Units[3] = {};
};

TEST_F(TargetTest, AUnitTargetHooksItsDeathOnceAndARefusedOneKeepsIt) {
  ZTestMentalityUnit* b = Units[0];
  // From the origin this is 5 in the plane, the root of 9 + 16. Counting the height of 5 as well
  // would give about 7.07.
  b->Body()->MoveTo(3.0f, 5.0f, 4.0f);
  Attacker->SetTarget(UnitTarget(b));
  EXPECT_EQ(Attacker->Target.GraphObject_p.Get(), b->GetGraphObject());
  EXPECT_FLOAT_EQ(Attacker->GetTargetDistance(), 5.0f); // horizontal: y left out
  EXPECT_EQ(Attacker->Target.DistanceStale_b, 0);
  Attacker->SetTarget(UnitTarget(b)); // unchanged: no second handler, the distance stays measured
  EXPECT_EQ(Attacker->Target.DistanceStale_b, 0);
  EXPECT_EQ(b->GetDispatcher()->GetHandlerCount(), 1);
  Die(b, 7);
  EXPECT_EQ(EvalInt("int(ch.died == [(7,)])"), 1);

  // A unit without a body is refused: the kept target keeps its handler and events (F3).
  Attacker->PostEvent(EventAbout(b));
  Units[1]->Kill();
  Attacker->SetTarget(UnitTarget(Units[1]));
  EXPECT_EQ(Attacker->Target.MentalityObject_p.Get(), b);
  EXPECT_EQ(Attacker->GetEvents().back().Type, TARGET_REACHED);
  Die(b, 8);
  EXPECT_EQ(EvalInt("len(ch.died)"), 2);

  // Another unit: the old one's handler goes and its queued events are invalidated.
  ZTestMentalityUnit* c = Units[2];
  Attacker->SetTarget(UnitTarget(c));
  Die(b, 9);
  EXPECT_EQ(EvalInt("len(ch.died)"), 2);
  EXPECT_EQ(Attacker->GetEvents().back().Type, EVENT_INVALIDATED);
  // This state stands outside the processor's stack and is asked directly. The queued event
  // changed its type, so the TARGET_REACHED reaction no longer matches it while the one for
  // ANY_EVENT does.
  ZBehaviourState state(Attacker, ZString("s"));
  state.AddEventReaction(TARGET_REACHED, Eval("[3]"), 0, Eval("{}"));
  EXPECT_EQ(state.FindReaction(Attacker->GetEvents().back()), nullptr);
  state.AddEventReaction(ANY_EVENT, Eval("[]"), 0, Eval("{}"));
  EXPECT_EQ(state.FindReaction(Attacker->GetEvents().back()), &state.Reactions_v[1]);
  Die(c, 10);
  EXPECT_EQ(EvalInt("ch.died[-1] == (10,)"), 1);

  // Dropping the target unhooks it; the wait target has its own handler.
  Attacker->SetTarget(ZMentalityTarget());
  // The count stays at 3, from codes 7, 8 and 10; codes 9 and 11 were sent after their handlers
  // had been removed.
  Die(c, 11);
  EXPECT_EQ(EvalInt("len(ch.died)"), 3);
  Attacker->SetWaitTarget(UnitTarget(c));
  Die(c, 12);
  EXPECT_EQ(EvalInt("ch.waitdied == [(12,)]"), 1);
  Attacker->Shutdown(); // removes the wait handler and calls Dest
  Die(c, 13);
  EXPECT_EQ(EvalInt("len(ch.waitdied)"), 1);
  EXPECT_EQ(EvalInt("ch.dests"), 1);
  EXPECT_TRUE(Attacker->Character.IsNone());
}

TEST_F(TargetTest, PointGraphObjectAndFrozenTargets) {
  ZTestBody* ground = new ZTestBody("ground", ZGraphObjClassId_Terrain);
  ZTestBody* rock = new ZTestBody("rock");
  rock->MoveTo(1.0f, 2.0f, 3.0f);
  ZMentalityTarget point;
  point.Flag = POINT_TARGET;
  point.Point = ZVector3(4.0f, 0.0f, 6.0f);
  point.GraphObject_p = ground;
  Attacker->SetTarget(point);
  EXPECT_EQ(Attacker->Target.GraphObject_p.Get(), nullptr); // the terrain is no target object
  point.GraphObject_p = rock;
  point.Point = ZVector3(4.0f, 0.0f, 7.0f);
  Attacker->SetTarget(point);
  EXPECT_EQ(Attacker->Target.GraphObject_p.Get(), rock);

  ZMentalityTarget object;
  object.Flag = GO_TARGET;
  Attacker->SetTarget(object); // no graph object: refused
  EXPECT_EQ(Attacker->Target.Flag, POINT_TARGET);
  object.GraphObject_p = Units[0]->GetGraphObject();
  Attacker->SetTarget(object);
  EXPECT_EQ(Attacker->Target.MentalityObject_p.Get(), Units[0]); // its mentality part
  object.GraphObject_p = rock;
  // A graph object without a mentality part replaces the unit target: the point becomes the rock's
  // position and the earlier unit must not linger.
  Attacker->SetTarget(object);
  EXPECT_EQ(Attacker->Target.Point, ZVector3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(Attacker->Target.MentalityObject_p.Get(), nullptr);

  Attacker->SetTarget(UnitTarget(Units[0]));
  ZPythonObject list;
  Attacker->GetTarget(&list);
  Publish("t", list);
  Publish("b", Units[0]->GetPyObject());
  EXPECT_EQ(EvalInt("int(t[0] == 3 and t[2] is b and t[3] == [0.0, 0.0, 0.0])"), 1);
  Attacker->Frozen_b = 1;
  Attacker->GetTarget(&list);
  EXPECT_TRUE(list.IsNone());
  Attacker->Frozen_b = 0;
  Script("t = None\nb = None\n");
  ground->Release();
  rock->Release();
}

TEST_F(TargetTest, AQueuedEventKeepsItsUnitAlive) {
  ZTestMentalityUnit* passer = new ZTestMentalityUnit("passer");
  Attacker->PostEvent(EventAbout(passer));
  passer->Kill();
  EXPECT_EQ(passer->GetRefCount(), 2); // the caller's and the event's
  passer->Release();                   // the event's reference is now the last one
  ZBehaviourState state(Attacker, ZString("s"));
  ASSERT_TRUE(Script("seen = []\ndef look(t):\n    seen.append(t[2].GetClassId())\n    return 1\n"));
  state.AddEventReaction(TARGET_REACHED, Eval("[3, None, look]"), 0, Eval("{}"));
  EXPECT_NE(state.FindReaction(Attacker->GetEvents().back()), nullptr);
  EXPECT_EQ(EvalInt("int(seen == [6])"), 1);
  Script("seen = None\n");
  // Its script object, made for the filter, holds it too until it shuts down.
  const ZResourceHold<ZMentalityCommandProcessor> last(Attacker->GetEvents().back().NewTarget.MentalityObject_p);
  // Drops the event's reference. The two left are the local hold and the script object made for
  // the filter; Shutdown gives up the latter, and the hold frees the unit at the end of the scope.
  Attacker->ClearBehaviour();
  EXPECT_EQ(last->GetRefCount(), 2);
  last->Shutdown();
}

TEST(ProcessorScriptObject, TheEngineKeepsItsObjectUntilShutdownAndAScriptOwnsItsOwn) {
  ZMentalityCommandProcessor* engine = new ZMentalityCommandProcessor();
  const ZPythonObject first = engine->GetPyObject();
  EXPECT_EQ(engine->GetPyObject(), first); // made once and kept
  EXPECT_EQ(engine->GetRefCount(), 2);
  Publish("p", first);
  EXPECT_EQ(EvalInt("p.GetClassId()"), 6);
  Script("p = None\n");
  engine->InitByName("nomodule"); // no such module: no character, still initialised
  EXPECT_TRUE(engine->IsInitialized());
  EXPECT_TRUE(engine->Character.IsNone());
  EXPECT_EQ(EvalInt("int(__import__('mentality_init').inits[-1].GetName() == 'nomodule')"), 1);
  Script("__import__('mentality_init').inits.clear()\n");
  engine->Shutdown();
  EXPECT_EQ(engine->GetRefCount(), 2); // the test's holder still keeps the old object
  // Clearing the last script reference destroys the script object, which in turn gives back its
  // reference to the processor.
  const_cast<ZPythonObject&>(first).Clear();
  EXPECT_EQ(engine->GetRefCount(), 1);
  engine->Release();

  bool gone = false;
  struct Counted : ZMentalityCommandProcessor {
    explicit Counted(bool* gone) : Gone(gone) {}
    ~Counted() override { *Gone = true; }
    bool* Gone;
  };
  PyObject* self = ZPyMentalityCommandProcessor::NewUnbound();
  ASSERT_NE(self, nullptr);
  ZMentalityCommandProcessor* owned = new Counted(&gone);
  // Binding takes over the creator's reference instead of adding one, so the count stays 1 and the
  // test never calls Release. A refused second binding must leave that count alone.
  ASSERT_TRUE(ZPyMentalityCommandProcessor::BindNew(self, owned));
  EXPECT_FALSE(ZPyMentalityCommandProcessor::BindNew(self, owned)); // already bound
  EXPECT_EQ(owned->GetPyObject().GetObject(), self);
  EXPECT_EQ(owned->GetRefCount(), 1); // the script object's
  EXPECT_EQ(ZPyMentalityCommandProcessor::GetProcessor(self), owned);
  Py_DECREF(self);
  EXPECT_TRUE(gone); // the script object owned it
}

} // namespace
