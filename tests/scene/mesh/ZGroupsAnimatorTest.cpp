// The chain player: stepping a chain's frame, the play stack with its
// callbacks in order on an injected clock and a seeded generator, the bit 0x2
// and priority rules, key frames, the next animation, and callbacks that
// change the animator or let go of its object while they run.
#include "core/ZAssert.h"
#include "core/ZMessageDispatcher.h"
#include "platform/WhMessageBox.h"
#include "platform/WhRandom.h"
#include "scene/mesh/ZGraphObject.h"
#include "scene/mesh/ZGroupsAnimator.h"
#include "scene/script/ZPyScene.h"
#include "tests/scene/ZSceneScriptFixture.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using WhScriptEval::Eval;
using WhScriptEval::RunScript;

// A namespace-scope variable, so its initialiser registers the scene-script environment without
// any test calling for it; the pointer itself is not read again.
const auto* g_Environment = WhSceneScript::AddEnvironment();

using Chain = ZGroupsAnimator::Chain;

// The last frame is exclusive: MakeChain(0, 10, ...) has FrameCount 10 and shows offsets 0 to 9.
// Frame is left at the Chain default, so a caller that needs a certain start sets it afterwards.
Chain MakeChain(int first, int last, float rate, bool forward = true) {
  Chain c;
  c.FirstFrame = first;
  c.LastFrame = last;
  c.FrameCount = last - first;
  c.Rate = rate;
  c.Forward = forward;
  return c;
}

TEST(ZGroupsAnimatorStepTest, StepsWrapAndStayInsideTheRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    int count;
    bool forward;
    float start, rate, seconds;
    // A frame of -1 means that the exact result is not compared. The steps are start plus or minus
    // rate times seconds, folded back into the range: 3.5 s at rate 10 is 35 frames, so 3 wraps
    // and frame 5; backward from 1 by 3 gives -2, plus 8 is 6 with one wrap.
    int frame, wraps;
  } cases[] = {
      {"one second of 0..10 at rate 10 is back at 0", 10, true, 0.0f, 10.0f, 1.0f, 0, 1},
      {"not started starts at 0", 10, true, -1.0f, 10.0f, 0.25f, 2, 0},
      {"three and a half loops", 10, true, 0.0f, 10.0f, 3.5f, 5, 3},
      {"backward not started starts at count - 1", 8, false, -1.0f, 10.0f, 0.0f, 7, 0},
      {"backward from 7 down to 0", 8, false, 7.0f, 10.0f, 0.7f, 0, 0},
      {"backward wraps below 0", 8, false, 1.0f, 10.0f, 0.3f, 6, 1},
      {"negative time goes back", 10, true, 2.0f, 10.0f, -0.5f, 7, 1},
      {"a huge step stays inside", 10, true, 0.0f, 1e30f, 1.0f, -1, ZGroupsAnimator::MaxWrapCount},
      {"an infinite rate moves nothing", 10, true, 4.0f, inf, 1.0f, 4, 0},
      {"a rate and time overflowing to infinity move nothing", 10, true, 4.0f, 1e30f, 1e30f, 4, 0},
      {"a not-a-number time moves nothing", 10, true, 4.0f, 10.0f, nan, 4, 0},
      {"an empty chain moves nothing", 0, true, -1.0f, 10.0f, 1.0f, 0, 0},
  };
  for (const Case& c : cases) {
    Chain chain = MakeChain(0, c.count, c.rate, c.forward);
    chain.Frame = c.start;
    const int frame = ZGroupsAnimator::StepChainFrame(chain, c.seconds);
    // After a step of 1e30 frames the remainder says nothing useful, so that row leaves the frame
    // open and relies on the range and wrap checks below.
    if (c.frame >= 0) {
      EXPECT_EQ(frame, c.frame) << c.name;
    }
    // Frame counts from the start of the chain and -1 marks one that has not started. An empty
    // chain has no valid offset and may keep that mark, while a chain with frames must have left
    // it.
    EXPECT_GE(chain.Frame, c.count > 0 ? 0.0f : -1.0f) << c.name;
    if (c.count > 0) {
      EXPECT_LT(chain.Frame, static_cast<float>(c.count)) << c.name;
    }
    EXPECT_EQ(chain.WrapCount, c.wraps) << c.name;
  }
}

// Giving the larger number first turns the chain round: 10, 2 is stored as first frame 2 with 8
// frames, played backward. The larger bound stays exclusive, so the first frame shown is 9, not
// 10.
TEST(ZGroupsAnimatorStepTest, AReversedRangePlaysBackwardFromItsLastShownFrame) {
  ZGroupsAnimator animator(nullptr);
  ASSERT_EQ(animator.AddAnimationChain(3, 10, 2), 0);
  const Chain* chain = animator.GetChain(3, 0);
  ASSERT_NE(chain, nullptr);
  EXPECT_FALSE(chain->Forward);
  EXPECT_EQ(chain->FirstFrame, 2);
  EXPECT_EQ(chain->FrameCount, 8);
  EXPECT_EQ(chain->Rate, 10.0f);
  EXPECT_TRUE(chain->Dynamic);
  animator.PlayChain(3, 0);
  // A step of no length still moves a chain that has not started onto its starting offset, here 7,
  // which the animator reports as 2 + 7.
  animator.RunTime(0.0f);
  EXPECT_EQ(animator.GetCurrentFrame(), 2 + 7);
  // 0.7 s at the default rate of 10 is 7 frames, which brings offset 7 down to 0 without a wrap.
  animator.RunTime(0.7f);
  EXPECT_EQ(animator.GetCurrentFrame(), 2);
  // Chains are numbered within their animation id, so the second chain of id 3 gets index 1. A
  // missing index or id then answers null, or -1 for the rate.
  EXPECT_EQ(animator.AddAnimationChain(3, 0, 4), 1);
  EXPECT_EQ(animator.GetChain(3, 2), nullptr);
  EXPECT_EQ(animator.GetChain(4, 0), nullptr);
  EXPECT_EQ(animator.GetChainFrameRate(4, 0), -1.0f);
}

// Callbacks append (kind name, animation id) to the script list "log".
class ZGroupsAnimatorPlayTest : public testing::Test {
protected:
  void SetUp() override {
    WhSetMessageBoxBatch(true);
    ZSRand(1);
    // The lambda looks up "log" by name when it runs, so callbacks already attached keep working
    // whether a test empties the list or this line binds a new one.
    ASSERT_TRUE(RunScript("log = []\n"
                          "def cb(name):\n"
                          "    return lambda i: log.append('%s%d' % (name, i))\n"));
  }
  void TearDown() override { RunScript("log = []\n"); }
  // Each call builds a new lambda, so two results for the same name are different objects. A test
  // that removes a callback must hold on to the one it added.
  static ZPythonObject Cb(const std::string& name) { return Eval("cb('" + name + "')"); }
  // The mask 7 is 1 + 2 + 4, and the dictionary holds one callable under each of those bits:
  // start, end and stop.
  static void AddAll(ZGroupsAnimator& a, int id, int index) {
    ZPythonObject d = Eval("{1: cb('start'), 2: cb('end'), 4: cb('stop')}");
    a.AddCallbacksByMask(id, index, 7, d);
  }
  static std::string Log() {
    ZPythonObject s = Eval("','.join(log)");
    return s.AsString() != nullptr ? s.AsString() : "";
  }
  // StepMs is the time that one Update sees pass: 300 ms at rate 10 moves a chain by 3 frames. It
  // keeps its value until a test sets it again.
  ZTestSceneEnvironment Clock;
};

TEST_F(ZGroupsAnimatorPlayTest, AChainThatEndsStopsResumesTheOneBelowThenEnds) {
  ZGroupsAnimator a(nullptr);
  a.AddAnimationChain(1, 0, 10);
  a.AddAnimationChain(5, 0, 10);
  AddAll(a, 1, 0);
  AddAll(a, 5, 0);
  a.SetChainLooped(5, 0, false);
  // The play calls answer the id that was playing before, or -1 when there was none, which is why
  // the push below answers 1.
  EXPECT_EQ(a.PlayChain(1, 0), -1);
  Clock.StepMs = 300;
  a.Update(nullptr);
  EXPECT_EQ(a.GetCurrentFrame(), 3);
  EXPECT_EQ(a.PushAnimation(5), 1);
  // The interrupted chain is told to stop before the new one is told to start.
  EXPECT_EQ(Log(), "start1,stop1,start5");
  RunScript("log[:] = []\n");
  Clock.StepMs = 800;
  a.Update(nullptr);
  EXPECT_EQ(a.GetCurrentFrame(), 8);
  Clock.StepMs = 500; // 8 + 5 wraps: the once-playing chain ends
  a.Update(nullptr);
  // The ended chain leaves the stack and the one below is started again before the end callback
  // runs, so an end callback already sees animation 1 as the current one.
  EXPECT_EQ(Log(), "stop5,start1,end5");
  EXPECT_EQ(a.GetCurrentAnimationId(), 1);
  EXPECT_EQ(a.GetCurrentFrame(), 3); // resumed where it was
  // Ending puts the chain back to not started, so a later play begins at its first offset and not
  // at the leftover 3.
  EXPECT_EQ(a.GetChain(5, 0)->Frame, -1.0f);
  EXPECT_EQ(a.GetPlayStackSize(), 1u);
}

TEST_F(ZGroupsAnimatorPlayTest, KeepRunningBitPriorityAndPushOfThePlayingId) {
  ZGroupsAnimator a(nullptr);
  for (int id : {2, 6, 5, 7}) a.AddAnimationChain(id, 0, 10);
  AddAll(a, 2, 0);
  AddAll(a, 5, 0);
  EXPECT_EQ(a.SetAnimation(2), -1);
  EXPECT_EQ(a.SetAnimation(6), 2); // both carry 0x2: id 2 keeps running
  EXPECT_EQ(a.PushAnimation(6), 2);
  EXPECT_EQ(a.GetCurrentAnimationId(), 2);
  // 5 is binary 101 and lacks the bit 0x2, so it takes over. Animation 2 stays below it on the
  // stack, which the pop that follows depends on.
  EXPECT_EQ(a.SetAnimation(5), 2);
  EXPECT_EQ(a.GetCurrentAnimationId(), 5);
  a.PopChain();
  EXPECT_EQ(a.GetCurrentAnimationId(), 2);
  EXPECT_EQ(Log(), "start2,stop2,start5,stop5,start2");

  // Priority: a lower chain does not interrupt.
  a.SetAnimationPriority(2, 2);
  a.SetAnimationPriority(7, 1);
  // Priority 1 against the playing 2: the request is refused, and the answer is still the id that
  // goes on playing.
  EXPECT_EQ(a.PlayChain(7, 0), 2);
  EXPECT_EQ(a.GetCurrentAnimationId(), 2);
  EXPECT_EQ(a.PlayChain(9, 0), -1); // absent
  EXPECT_EQ(a.PlayChain(2, 3), 2);  // no such chain
  EXPECT_EQ(a.SetAnimation(9), 2);

  // A push of the playing id plays on from its frame without callbacks (and
  // one of id 2 over id 2 is refused by the shared bit).
  EXPECT_EQ(a.PushAnimation(2), 2);
  EXPECT_EQ(a.GetPlayStackSize(), 1u);
  EXPECT_EQ(a.PushAnimation(5), 2); // pushes take no priority into account
  Clock.StepMs = 400;
  a.Update(nullptr);
  EXPECT_EQ(a.GetCurrentFrame(), 4);
  RunScript("log[:] = []\n");
  // The repeated push adds a stack entry, the third after 2 and 5, although no callback runs and
  // the frame stays at 4.
  EXPECT_EQ(a.PushAnimation(5), 5);
  EXPECT_EQ(Log(), "");
  EXPECT_EQ(a.GetCurrentFrame(), 4);
  EXPECT_EQ(a.GetPlayStackSize(), 3u);
  a.StopAll();
  // Three entries are dropped but just the playing one is told to stop; animation 2 had its stop
  // when 5 was pushed over it.
  EXPECT_EQ(Log(), "stop5");
  EXPECT_EQ(a.GetCurrentAnimationId(), -1);
  EXPECT_EQ(a.GetCurrentChain(), nullptr);
  EXPECT_EQ(a.GetCurrentFrame(), 0);
}

TEST_F(ZGroupsAnimatorPlayTest, TheRandomChainIsChosenOnTheSharedGenerator) {
  ZGroupsAnimator a(nullptr);
  for (int i = 0; i < 3; ++i) a.AddAnimationChain(1, 0, 10);
  // The first draw after seed 7 is read here, then the seed is set again so that SetAnimation gets
  // the same number. An extra draw inside the animator would change the chosen index.
  ZSRand(7);
  const int r = ZRand();
  ZSRand(7);
  a.SetAnimation(1);
  int index = -1;
  EXPECT_EQ(a.GetCurrentAnimationId(&index), 1);
  // With three chains the draw is scaled by the last index, 2, in whole-number division: a draw of
  // 16383 gives 0 and 16384 gives 1.
  EXPECT_EQ(index, r * 2 / 32767);
}

TEST_F(ZGroupsAnimatorPlayTest, KeyFramesFireForwardOnlyAndNotAcrossWraps) {
  ZGroupsAnimator a(nullptr);
  a.AddAnimationChain(1, 0, 10);
  a.AddAnimationChain(3, 10, 0); // backward
  for (int id : {1, 3}) {
    // A key frame entry is a pair of frame and callable under bit 8. The bare 5 further down is
    // not such a pair and must leave the callback list at one entry.
    ZPythonObject d = Eval("{8: [5, cb('key')]}");
    a.AddCallbacksByMask(id, 0, 8, d);
    ZPythonObject bad = Eval("{8: 5}"); // malformed: nothing added
    a.AddCallbacksByMask(id, 0, 8, bad);
    EXPECT_EQ(a.GetChain(id, 0)->Callbacks_v.size(), 1u);
  }
  a.PlayChain(1, 0);
  Clock.StepMs = 400;
  a.Update(nullptr); // -1 .. 4
  EXPECT_EQ(Log(), "");
  a.Update(nullptr); // 4 .. 8: passes 5
  EXPECT_EQ(Log(), "key1");
  // The step from 8 to 12 wraps to 2 and adds nothing to the log. The second "key1" comes from the
  // next step, which passes 5 on the way from 2 to 6.
  a.Update(nullptr); // 8 .. 2 over a wrap
  a.Update(nullptr); // 2 .. 6
  EXPECT_EQ(Log(), "key1,key1");
  a.RunTime(0.8f); // explicit steps fire no key frames
  EXPECT_EQ(Log(), "key1,key1");

  RunScript("log[:] = []\n");
  a.PlayChain(3, 0);
  // Starting at offset 9, four steps of 4 land on 5, 1, 7 (after a wrap) and 3, so the chain both
  // reaches and passes 5 without a call.
  for (int i = 0; i < 4; ++i) a.Update(nullptr);
  EXPECT_EQ(Log(), ""); // backward: (old, new] is empty
}

TEST_F(ZGroupsAnimatorPlayTest, TheNextAnimationIsPosedAtOnceAndFreezeStops) {
  ZGroupsAnimator a(nullptr);
  a.AddAnimationChain(1, 0, 4);
  a.AddAnimationChain(8, 20, 30);
  a.SetChainLooped(1, 0, false);
  a.SetChainNextChain(1, 0, 8);
  a.PlayChain(1, 0);
  Clock.StepMs = 200;
  a.Update(nullptr);
  EXPECT_EQ(a.GetCurrentFrame(), 2);
  a.Freeze(true);
  EXPECT_FALSE(a.IsDynamicPlaying());
  a.Update(nullptr);
  a.RunTime(1.0f);
  EXPECT_EQ(a.GetCurrentFrame(), 2);
  a.Freeze(false);
  EXPECT_TRUE(a.IsDynamicPlaying());
  a.Update(nullptr); // 2 + 2 wraps: ends, animation 8 starts posed at its frame 0
  EXPECT_EQ(a.GetCurrentAnimationId(), 8);
  // The overshoot of the ended chain is not carried over: animation 8 stands at offset 0, shown as
  // 20 + 0, until the next Update moves it by 2.
  EXPECT_EQ(a.GetCurrentFrame(), 20);
  EXPECT_EQ(a.GetCurrentFrameCount(), 10);
  EXPECT_EQ(a.GetCurrentFirstFrame(), 20);

  // The real-time flag reads the other clock (the same here without one of its own).
  a.SetRealTime(true);
  a.Update(nullptr);
  EXPECT_EQ(a.GetCurrentFrame(), 22);
}

TEST_F(ZGroupsAnimatorPlayTest, SetOnlyAndReplaceKeepOrRestart) {
  ZGroupsAnimator a(nullptr);
  // None of 1, 4 and 5 carries the bit 0x2, so the keep-running rule cannot refuse a change in
  // this test.
  for (int id : {1, 4, 5}) a.AddAnimationChain(id, 0, 10);
  a.SetAnimation(1);
  a.PushAnimation(4);
  a.PushAnimation(5);
  // The playing animation is kept and the two entries below it go. For 4, which is no longer on
  // the stack, the same call clears the stack and plays it alone.
  a.SetOnlyAnimation(5);
  EXPECT_EQ(a.GetPlayStackSize(), 1u);
  EXPECT_EQ(a.GetCurrentAnimationId(), 5);
  a.SetOnlyAnimation(4);
  EXPECT_EQ(a.GetPlayStackSize(), 1u);
  EXPECT_EQ(a.GetCurrentAnimationId(), 4);
  a.PushAnimation(1);
  a.ReplaceAnimation(1);
  EXPECT_EQ(a.GetPlayStackSize(), 2u);
  a.ReplaceAnimation(5); // pops 1, then plays 5 over 4
  EXPECT_EQ(a.GetCurrentAnimationId(), 5);
  EXPECT_EQ(a.GetPlayStackSize(), 2u);
}

TEST_F(ZGroupsAnimatorPlayTest, EndCallbacksAndTheAssertionWhenNothingPlays) {
  ZGroupsAnimator a(nullptr);
  a.AddAnimationChain(1, 0, 10);
  const int before = ZAssertionCount();
  a.SetEndAnimationFunction(Cb("end"));
  // The assertion counter runs on across tests, so the difference is compared. With nothing
  // playing the callback is attached nowhere; the size of 2 further down would be 3 otherwise.
  EXPECT_EQ(ZAssertionCount(), before + 1);
  a.PlayChain(1, 0);
  ZPythonObject f = Cb("end");
  a.SetEndAnimationFunction(f);
  a.AddEndAnimationFunction(1, 0, f);
  a.AddEndAnimationFunction(1, 7, f); // absent chain: nothing
  // The same callable is held twice, once through the playing chain and once by id and index.
  // Removing it takes away one entry.
  EXPECT_EQ(a.GetChain(1, 0)->Callbacks_v.size(), 2u);
  a.RemoveEndAnimationFunction(1, 0, f);
  EXPECT_EQ(a.GetChain(1, 0)->Callbacks_v.size(), 1u);
  a.RemoveKeyAnimationFunction(1, 0, 4, f); // another kind: stays
  EXPECT_EQ(a.GetChain(1, 0)->Callbacks_v.size(), 1u);
}

// Callbacks that change what they run over, or let the object go.
TEST_F(ZGroupsAnimatorPlayTest, CallbacksMayChangeTheAnimatorOrDropTheObject) {
  Clock.StepMs = 300;
  ZGraphObject* mesh = new ZGraphObject();
  ZGroupsAnimator* a = mesh->GetGroupsAnimator(true);
  a->AddAnimationChain(1, 0, 10);
  a->AddAnimationChain(2, 0, 4);
  a->SetChainLooped(2, 0, false);
  ASSERT_TRUE(RunScript("import gamemodule\n"
                        "held = []\n"
                        "def clear(i):\n"
                        "    held[0].ClearAnimationChains()\n"
                        "    held[0].AddKeyAnimationFunction(2, 0, 2, {2: cb('added')})\n"
                        "    held[0].RemoveEndAnimationFunction(2, 0, clear)\n"
                        "def drop(i):\n"
                        "    log.append('drop')\n"
                        "    del held[:]\n"));
  ZPythonObject object = mesh->GetPyObject();
  RunScript("held.append(None)\n");
  // PyList_SetItem takes over the reference it is given, hence NewReference, and it needs an
  // existing slot, hence the None appended first.
  PyList_SetItem(Eval("held").GetObject(), 0, object.NewReference());
  // The order matters: clear reads held[0], which drop empties.
  a->AddEndAnimationFunction(2, 0, Eval("clear"));
  a->AddEndAnimationFunction(2, 0, Eval("drop"));
  a->PlayChain(1, 0);
  a->PushAnimation(2);
  // Without this the local variable would keep the mesh alive after drop has emptied the list.
  object.Clear();
  mesh->Release(); // the script list holds the last reference now
  a->Update(nullptr);  // chain 2 starts: frame 3
  // 3 + 3 passes the 4 frames of the chain. The callbacks run although clear has removed the chain
  // that owned them. The mesh and its animator are gone afterwards, so the checks below read
  // script values and touch neither pointer.
  a->Update(nullptr);  // ends chain 2: clear runs, then drop lets the mesh go
  EXPECT_EQ(Log(), "drop");
  EXPECT_EQ(Eval("len(held)").AsInt(), 0);
}

} // namespace
