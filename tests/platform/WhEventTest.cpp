/*
 * Checks the Win32 event calls as the tests use them: creating, setting, resetting, waiting on and
 * closing handles. The cases go from one event to several, then to a signal from a second thread,
 * and last to arguments that must be refused. Each test creates its own events, and within a test
 * the order of calls matters, since a successful wait changes what the next one sees.
 */
#include "platform/WhEvent.h"

#include <gtest/gtest.h>

#include <thread>

TEST(WhEvent, AutoResetEventsAreConsumedByOneWait) {
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(e));
  EXPECT_TRUE(SetEvent(e)); // signals do not add up
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  // The nonzero timeout makes this wait run out its 5 ms, where the first one only polled.
  EXPECT_EQ(WaitForSingleObject(e, 5), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(e));

  HANDLE m = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); // manual reset: stays signalled
  EXPECT_TRUE(ResetEvent(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(CloseHandle(m));
}

TEST(WhEvent, WaitForSeveralEvents) {
  HANDLE e[3] = {CreateEventA(nullptr, FALSE, FALSE, nullptr), CreateEventA(nullptr, FALSE, FALSE, nullptr),
                 CreateEventA(nullptr, TRUE, FALSE, nullptr)};
  SetEvent(e[2]);
  SetEvent(e[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1); // the lowest signalled index
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_TIMEOUT);       // all: e[0] is missing, nothing consumed
  // The first wait took e[1]'s signal, so both auto-reset events need setting here; e[2] is
  // manual-reset and still signalled.
  SetEvent(e[0]);
  SetEvent(e[1]);
  EXPECT_EQ(WaitForMultipleObjects(3, e, TRUE, 0), WAIT_OBJECT_0);
  // A count of 2 leaves out e[2], which would satisfy the wait.
  EXPECT_EQ(WaitForMultipleObjects(2, e, FALSE, 0), WAIT_TIMEOUT);     // the auto-reset ones were consumed together
  EXPECT_EQ(WaitForSingleObject(e[2], 0), WAIT_OBJECT_0);
  for (HANDLE h : e) CloseHandle(h);
}

TEST(WhEvent, SignalFromAnotherThreadWakesTheWaiter) {
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread signaller([e] { SetEvent(e); });
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
  // The signal may come before or after the wait begins, as the event holds it. Joining first
  // keeps the handle open until SetEvent has returned.
  signaller.join();
  CloseHandle(e);
}

TEST(WhEvent, BadHandlesFailCleanly) {
  int notAnEvent = 0;
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "named"), nullptr);
  // A non-null pointer to something else, so a null check alone would not refuse it.
  EXPECT_FALSE(SetEvent(&notAnEvent));
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_FALSE(ResetEvent(&notAnEvent));
  EXPECT_EQ(WaitForSingleObject(&notAnEvent, 0), WAIT_FAILED);
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE mixed[2] = {e, &notAnEvent};
  // One bad handle fails the whole wait, though e is valid and merely unsignalled.
  EXPECT_EQ(WaitForMultipleObjects(2, mixed, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(0, mixed, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
  EXPECT_TRUE(CloseHandle(e));
  EXPECT_FALSE(CloseHandle(e)); // already closed
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
}
