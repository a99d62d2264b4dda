// Script timers and the frame messages of UpdateScene, with the application's
// clocks stepped by hand.
#include "tests/game/ZGameTestHost.h"

#include "game/ZApplication.h"
#include "game/ZGameManager.h"
#include "render/ZFont.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

using namespace ZGameTest;

namespace {

class ScriptTimerTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Start());
    while (!Game().GetTimers().empty()) {
      for (const ZScriptTimer& t : Game().GetTimers()) Game().KillTimer(t.Id);
      Frame(0);
    }
    RunScript("import gamemodule\n"
              "def Fire(id):\n"
              "    gamemodule.Record('fire %d' % id)\n"
              "def SelfKill(id):\n"
              "    gamemodule.Record('selfkill %d' % id)\n"
              "    gamemodule.KillTimer(id)\n");
    ClearRecords();
  }

  // One frame with the given real and game time steps in milliseconds.
  static void Frame(std::uint32_t realMs, std::uint32_t gameMs) {
    ZApplication& app = App();
    app.PrevRealTime_ui = app.RealTime_ui;
    app.RealTime_ui += realMs;
    app.PrevGameTime_ui = app.GameTime_ui;
    app.GameTime_ui += gameMs;
    Game().UpdateScene();
  }
  static void Frame(std::uint32_t ms) { Frame(ms, ms); }
  static int Set(float period, const char* callable) { return Game().SetTimer(period, Eval(callable)); }
};

TEST_F(ScriptTimerTest, IdsAreTheSmallestFreeOnes) {
  EXPECT_EQ(Set(1.0f, "Fire"), 1);
  EXPECT_EQ(Set(1.0f, "Fire"), 2);
  Game().KillTimer(1);
  EXPECT_EQ(Set(1.0f, "Fire"), 3); // the killed record still holds 1
  Game().KillTimer(42);            // unknown: nothing
  Frame(0);
  EXPECT_EQ(Set(1.0f, "Fire"), 1);
  EXPECT_EQ(Game().GetTimers().size(), 3u);
}

// Over a long run of sets, kills and frames in random order, each new id is the
// smallest that no timer present holds (killed ones included until a frame
// erases them), whichever ids went and in what order.
TEST_F(ScriptTimerTest, IdsStayTheSmallestFreeOnesOverManySetsAndKills) {
  auto smallestFree = [] {
    std::set<int> held;
    for (const ZScriptTimer& t : Game().GetTimers()) held.insert(t.Id);
    int id = 1;
    while (held.count(id) != 0) ++id;
    return id;
  };
  std::mt19937 random(46);
  int sets = 0, kills = 0, frames = 0;
  for (int step = 0; step < 4000; ++step) {
    const unsigned what = random() % 10;
    const std::vector<ZScriptTimer>& timers = Game().GetTimers();
    if (what < 5 || timers.empty()) {
      const int expected = smallestFree();
      ASSERT_EQ(Set(100.0f, "Fire"), expected) << "step " << step;
      ++sets;
    } else if (what < 9) {
      Game().KillTimer(timers[random() % timers.size()].Id);
      ++kills;
    } else {
      Frame(0);
      ++frames;
    }
    ASSERT_EQ(Game().GetFreeTimerId(), smallestFree()) << "step " << step;
  }
  EXPECT_GT(frames, 100);
  EXPECT_GT(kills, 1000);
  EXPECT_GT(Game().GetTimers().size(), 50u);
  // All killed and erased: the ids start from 1 again.
  for (const ZScriptTimer& t : Game().GetTimers()) Game().KillTimer(t.Id);
  Frame(0);
  EXPECT_TRUE(Game().GetTimers().empty());
  EXPECT_EQ(Set(1.0f, "Fire"), 1);
  EXPECT_TRUE(RecordsStartingWith("fire").empty());
}

TEST_F(ScriptTimerTest, ASelfKillingTimerFiresOnceAndGoesInTheSameFrame) {
  const int id = Set(0.1f, "SelfKill");
  Frame(200);
  EXPECT_EQ(RecordsStartingWith("selfkill"), std::vector<std::string>{"selfkill " + std::to_string(id)});
  EXPECT_TRUE(Game().GetTimers().empty());
  Frame(200);
  EXPECT_EQ(RecordsStartingWith("selfkill").size(), 1u);
}

TEST_F(ScriptTimerTest, PeriodsFireOncePerFrameAtMost) {
  Set(2.0f, "Fire"); // id 1
  Set(0.0f, "Fire"); // id 2: every frame
  for (int frame = 1; frame <= 8; ++frame) Frame(500);
  EXPECT_EQ(RecordsStartingWith("fire 1").size(), 2u); // frames 4 and 8
  EXPECT_EQ(RecordsStartingWith("fire 2").size(), 8u);
  EXPECT_FLOAT_EQ(Game().GetTimers()[0].Remaining, 2.0f);
  // One huge step still fires each timer only once.
  ClearRecords();
  Frame(60000);
  EXPECT_EQ(RecordsStartingWith("fire 1").size(), 0u); // capped at 0.5 s: 1.5 s remain
  EXPECT_EQ(RecordsStartingWith("fire 2").size(), 1u);
}

TEST_F(ScriptTimerTest, AStallSendsTheRealStepAndACappedGameStep) {
  Set(1.0f, "Fire");
  Frame(3000);
  EXPECT_EQ(RecordsStartingWith("real"), std::vector<std::string>{"real (3.000000142492354,)"});
  EXPECT_EQ(RecordsStartingWith("game"), std::vector<std::string>{"game (0.5,)"});
  EXPECT_TRUE(RecordsStartingWith("fire").empty());
  EXPECT_FLOAT_EQ(Game().GetTimers()[0].Remaining, 0.5f);
}

TEST_F(ScriptTimerTest, PausedGameTimeHoldsTimersButNotRealTime) {
  Set(1.0f, "Fire");
  Set(0.0f, "Fire");
  Frame(100, 0);
  EXPECT_EQ(RecordsStartingWith("real").size(), 1u);
  EXPECT_TRUE(RecordsStartingWith("game").empty());
  EXPECT_FLOAT_EQ(Game().GetTimers()[0].Remaining, 1.0f);
  EXPECT_EQ(RecordsStartingWith("fire 2").size(), 1u); // a period of 0 runs every frame even so
  ClearRecords();
  Frame(0, 0);
  EXPECT_TRUE(RecordsStartingWith("real").empty()); // no step, no message
}

TEST_F(ScriptTimerTest, TheGameStepIsTakenAfterTheRealTimeMessage) {
  RunScript("def Pauser(delta):\n"
            "    gamemodule.PauseGame(1)\n"
            "def GameStep(delta):\n"
            "    gamemodule.Record('step %r %r' % (delta, gamemodule.GetTimePassed()))\n"
            "gamemodule.AddMessageHandler(0, 10, Pauser, None)\n"
            "gamemodule.AddMessageHandler(0, 7, GameStep, None)\n");
  Set(0.1f, "Fire");
  // A code 10 handler pauses the game: this frame has no game step at all.
  Frame(200);
  EXPECT_EQ(RecordsStartingWith("real").size(), 1u);
  EXPECT_TRUE(RecordsStartingWith("game").empty());
  EXPECT_TRUE(RecordsStartingWith("step").empty());
  EXPECT_TRUE(RecordsStartingWith("fire").empty());
  EXPECT_FLOAT_EQ(Game().GetTimers()[0].Remaining, 0.1f);
  // Running again, code 7 carries what GetTimePassed says.
  RunScript("gamemodule.RemoveMessageHandler(0, 10, Pauser, None)\n"
            "gamemodule.PauseGame(0)\n");
  ClearRecords();
  Frame(250);
  EXPECT_EQ(RecordsStartingWith("step"), std::vector<std::string>{"step 0.25 0.25"});
  EXPECT_EQ(RecordsStartingWith("fire").size(), 1u);
}

TEST_F(ScriptTimerTest, ACallbackThatKillsOthersAndRunsNestedFramesIsSafe) {
  RunScript("import gamemodule\n"
            "Nested = [0]\n"
            "def Reentrant(id):\n"
            "    gamemodule.Record('reentrant %d' % id)\n"
            "    if Nested[0] == 0:\n"
            "        Nested[0] = 1\n"
            "        gamemodule.KillTimer(2)\n"
            "        gamemodule.KillTimer(3)\n"
            "        gamemodule.NestedFrame()\n"
            "        gamemodule.SetTimer(5.0, Fire)\n");
  Set(0.0f, "Fire");      // 1
  Set(0.0f, "Fire");      // 2, killed by the callback
  Set(0.0f, "Fire");      // 3, killed by the callback
  Set(0.0f, "Reentrant"); // 4
  Set(0.0f, "Fire");      // 5
  Frame(100);
  Frame(100);
  // Timers 2 and 3 fired only in the first frame before they were killed; the
  // nested frame erased them; 1, 4 and 5 keep firing; the timer added
  // meanwhile (id 2 again) waits its period.
  EXPECT_EQ(RecordsStartingWith("fire 3").size(), 1u);
  EXPECT_GE(RecordsStartingWith("fire 1").size(), 2u);
  EXPECT_GE(RecordsStartingWith("fire 5").size(), 2u);
  std::vector<int> ids;
  for (const ZScriptTimer& t : Game().GetTimers()) ids.push_back(t.Id);
  EXPECT_EQ(ids, (std::vector<int>{1, 4, 5, 2}));
  EXPECT_EQ(NestedFrames, 1);
}

TEST_F(ScriptTimerTest, TheTextPaletteTakesThirtyTwoEntries) {
  // ui.UI_TEXT_PALETTE of the test data has 40 entries, the first [1.0, 0.5, 0.0, 1.0].
  EXPECT_EQ(UITextPalette[0], 0xFF007FFFu);
  EXPECT_EQ(UITextPalette[31], 0xFFFF0000u);
}

} // namespace
