#include "core/ZGameTimer.h"

#include "platform/WhClock.h"

#include <gtest/gtest.h>

namespace {
// Each test runs the timer on its own manual clock, from a fresh state.
class GameTimerTest : public testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    Clock.Counter_b = GetParam();
    Clock.Now = 10'000'000'000LL; // 10 s
    Use = new WhScopedClock(&Clock);
    ZGameTimerRestart();
  }
  void TearDown() override {
    delete Use;
    ZGameTimerRestart();
  }
  WhManualClock Clock;
  WhScopedClock* Use = nullptr;
};
} // namespace

TEST_P(GameTimerTest, ElapsedAndApplicationTime) {
  EXPECT_DOUBLE_EQ(GameTimer(ZTimer_GetElapsedTime), 10.0); // the first reading counts from the clock's origin
  EXPECT_DOUBLE_EQ(GameTimer(ZTimer_Reset), 0.0);
  Clock.AdvanceMilliseconds(250);
  EXPECT_NEAR(GameTimer(ZTimer_GetElapsedTime), 0.25, 1e-9);
  Clock.AdvanceMilliseconds(500);
  EXPECT_NEAR(GameTimer(ZTimer_GetElapsedTime), 0.5, 1e-9);
  EXPECT_NEAR(GameTimer(ZTimer_GetApplicationTime), 0.75, 1e-9);
  EXPECT_NEAR(GameTimer(ZTimer_GetAbsoluteTime), 10.75, 1e-9);
}

TEST_P(GameTimerTest, StopFreezesReadingsAndStartMovesTheBase) {
  GameTimer(ZTimer_Reset);
  Clock.AdvanceMilliseconds(1000);
  GameTimer(ZTimer_Stop);
  Clock.AdvanceMilliseconds(3000);
  EXPECT_NEAR(GameTimer(ZTimer_GetElapsedTime), 0.0, 1e-9); // measured against the stop time
  EXPECT_NEAR(GameTimer(ZTimer_GetElapsedTime), 0.0, 1e-9);
  EXPECT_NEAR(GameTimer(ZTimer_GetApplicationTime), 1.0, 1e-9);
  GameTimer(ZTimer_Advance); // moves the stop time by a tenth of a second
  EXPECT_NEAR(GameTimer(ZTimer_GetApplicationTime), 1.1, 1e-6);
  GameTimer(ZTimer_Start);
  Clock.AdvanceMilliseconds(500);
  // 1 s before the stop, the stopped 3 s (less the advance) do not count, then 0.5 s.
  EXPECT_NEAR(GameTimer(ZTimer_GetApplicationTime), 1.6, 1e-6);
  EXPECT_NEAR(GameTimer(ZTimer_GetElapsedTime), 0.5, 1e-9);
}

TEST_P(GameTimerTest, UnknownCommandReturnsMinusOneAndChangesNothing) {
  GameTimer(ZTimer_Reset);
  Clock.AdvanceMilliseconds(400);
  EXPECT_DOUBLE_EQ(GameTimer(7), -1.0);
  EXPECT_DOUBLE_EQ(GameTimer(-3), -1.0);
  EXPECT_NEAR(GameTimer(ZTimer_GetElapsedTime), 0.4, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(CounterAndFallback, GameTimerTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Counter" : "Milliseconds"; });
