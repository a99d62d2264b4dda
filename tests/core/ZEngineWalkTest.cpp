/*
 * Checks when work given to ZEngineWalk runs. With no walk open on the calling thread, freeings
 * and idle work run at once; otherwise they wait until the outermost walk there ends, freeings
 * first. A walk is a scope object, so the braces in each test decide when it closes, and checks
 * placed after a closing brace see what its end ran. Runs handed over from another thread wait
 * instead for the thread that claimed the engine role.
 */
#include "core/ZEngineWalk.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(ZEngineWalk, FreesAtOnceWithNoWalkAndAtTheOutermostEndOtherwise) {
  std::vector<std::string> log;
  ZEngineWalk::DeferFree([&] { log.push_back("now"); });
  EXPECT_EQ(log, std::vector<std::string>{"now"});
  EXPECT_FALSE(ZEngineWalk::IsActive());
  {
    ZEngineWalk outer;
    {
      ZEngineWalk inner;
      ZEngineWalk::DeferFree([&] { log.push_back("a"); });
    }
    EXPECT_EQ(log.size(), 1u) << "an inner walk's end is no safe point";
    // The freeing asked for under the inner walk still waits here, so it comes out ahead of "b"
    // when the outer walk drains.
    EXPECT_EQ(ZEngineWalk::GetPendingCount(), 1u);
    ZEngineWalk::DeferFree([&] { log.push_back("b"); });
  }
  EXPECT_EQ(log, (std::vector<std::string>{"now", "a", "b"}));
  EXPECT_EQ(ZEngineWalk::GetPendingCount(), 0u);
}

TEST(ZEngineWalk, AFreeingThatAsksForMoreRunsThemAfterItselfNotInsideIt) {
  std::vector<std::string> log;
  bool insideFirst = false;
  ZEngineWalk::DeferFree([&] {
    insideFirst = true;
    // The flag is captured by reference and read when this runs, not when it is asked for, so a
    // run inside the first freeing would log "second inside first".
    ZEngineWalk::DeferFree([&] { log.push_back(insideFirst ? "second inside first" : "second"); });
    {
      ZEngineWalk nested; // a walk the freeing opens ends with no drain of its own
    }
    log.push_back("first");
    insideFirst = false;
  });
  EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(ZEngineWalk::IsActive());
}

TEST(ZEngineWalk, ThrowingFreeingLeavesNoWalkOpen) {
  EXPECT_THROW(ZEngineWalk::DeferFree([] { throw 1; }), int);
  EXPECT_FALSE(ZEngineWalk::IsActive());
  int freed = 0;
  // Had the throw left a walk open, this freeing would be queued and the count would stay 0.
  ZEngineWalk::DeferFree([&] { ++freed; });
  EXPECT_EQ(freed, 1);
}

TEST(ZEngineWalk, EachThreadHasItsOwnWalks) {
  ZEngineWalk walk;
  int freedElsewhere = 0;
  std::thread other([&] { ZEngineWalk::DeferFree([&] { ++freedElsewhere; }); });
  // The join comes before the count is read, so the plain int needs no lock, and this thread's
  // walk stays open throughout.
  other.join();
  EXPECT_EQ(freedElsewhere, 1) << "a thread with no walk open frees at once";
  EXPECT_TRUE(ZEngineWalk::IsActive());
}

TEST(ZEngineWalk, WhatWaitsForIdleRunsAfterTheOutermostWalkAndItsFreeings) {
  std::vector<std::string> order;
  ZEngineWalk::WhenIdle([&] { order.push_back("idle at once"); });
  EXPECT_EQ(order, std::vector<std::string>{"idle at once"}) << "no walk open: at once";
  order.clear();
  {
    ZEngineWalk walk;
    {
      ZEngineWalk inner;
      // Asked for before the freeing below yet expected after it: the kind of work sets the order,
      // not the order of the requests.
      ZEngineWalk::WhenIdle([&] {
        EXPECT_FALSE(ZEngineWalk::IsActive());
        EXPECT_EQ(ZEngineWalk::GetPendingCount(), 0u);
        order.push_back("idle");
      });
      ZEngineWalk::DeferFree([&] { order.push_back("freed"); });
    }
    EXPECT_TRUE(order.empty()) << "an inner walk's end is not idle";
  }
  EXPECT_EQ(order, (std::vector<std::string>{"freed", "idle"}));
}

// What another thread hands over runs on the engine thread only, at its safe
// points: RunHanded with no walk open, or the drain of an outermost walk that has
// freeings of its own; never on the handing thread, never under an open walk.
TEST(ZEngineWalk, HandedRunsWaitForTheEngineThreadsSafePoint) {
  ZEngineWalk::ClaimEngineThread();
  ASSERT_TRUE(ZEngineWalk::IsEngineThread());
  const std::thread::id engine = std::this_thread::get_id();
  std::vector<std::thread::id> ranOn;
  bool otherIsEngine = true;
  std::thread other([&] {
    otherIsEngine = ZEngineWalk::IsEngineThread();
    ZEngineWalk::HandToEngineThread([&] { ranOn.push_back(std::this_thread::get_id()); });
    ZEngineWalk walk; // a walk closing on the handing thread runs nothing of it
  });
  other.join();
  EXPECT_FALSE(otherIsEngine);
  EXPECT_TRUE(ranOn.empty());
  EXPECT_EQ(ZEngineWalk::GetHandedCount(), 1u);
  {
    ZEngineWalk walk;
    ZEngineWalk::RunHanded(); // under an open walk: no safe point
    EXPECT_TRUE(ranOn.empty());
  }
  ZEngineWalk::RunHanded();
  EXPECT_EQ(ranOn, std::vector<std::thread::id>{engine});
  EXPECT_EQ(ZEngineWalk::GetHandedCount(), 0u);

  std::vector<std::string> order;
  // No RunHanded follows this hand-over, so only the end of the walk below can run it.
  std::thread again([&] { ZEngineWalk::HandToEngineThread([&] { order.push_back("handed"); }); });
  again.join();
  {
    ZEngineWalk walk;
    ZEngineWalk::DeferFree([&] { order.push_back("freed"); });
  }
  EXPECT_EQ(order, (std::vector<std::string>{"freed", "handed"})) << "an outermost drain takes the handed runs too, after its own";
}
