/*
 * Checks that the Win32 time calls all read the clock installed by WhScopedClock, which counts in
 * nanoseconds.
 */
#include "platform/WhClock.h"

#include <gtest/gtest.h>

TEST(WhClock, ManualClockDrivesEveryReading) {
  WhManualClock clock;
  clock.Now = 5'000'000'000LL; // 5 s
  WhScopedClock use(&clock);
  EXPECT_EQ(timeGetTime(), 5000u);
  EXPECT_EQ(GetTickCount(), 5000u);
  LONGLONG freq = 0, count = 0;
  ASSERT_TRUE(QueryPerformanceFrequency(&freq));
  ASSERT_TRUE(QueryPerformanceCounter(&count));
  EXPECT_EQ(freq, 1000000000LL);
  EXPECT_EQ(count, 5'000'000'000LL);
  Sleep(250); // a manual clock moves instead of waiting
  EXPECT_EQ(timeGetTime(), 5250u);
  EXPECT_EQ(GetTickCount(), 5250u);
  // 0x100000005 milliseconds is 2^32 + 5, so the 32-bit tick count keeps only the 5.
  clock.Now = 0x100000005LL * 1000000; // both wrap at 2^32 milliseconds
  EXPECT_EQ(GetTickCount(), 5u);
  EXPECT_FALSE(QueryPerformanceCounter(nullptr));
}

TEST(WhClock, ClockWithoutCounterReportsNone) {
  WhManualClock clock;
  clock.Counter_b = false;
  WhScopedClock use(&clock);
  // Starting at 7 shows that the failing call itself writes the 0.
  LONGLONG freq = 7, count = 0;
  EXPECT_FALSE(QueryPerformanceFrequency(&freq));
  EXPECT_EQ(freq, 0);
  EXPECT_FALSE(QueryPerformanceCounter(&count));
}

TEST(WhClock, RealClockIsMonotonic) {
  DWORD a = timeGetTime();
  Sleep(2);
  DWORD b = timeGetTime();
  // The unsigned difference stays right even if the millisecond count wraps between the two
  // readings.
  EXPECT_GE(b - a, 1u);
}
