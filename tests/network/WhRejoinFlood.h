// Raw sockets that join a session on 127.0.0.1, ready and chat past their
// shares, leave and join again from the same sockets, over and over, on a
// thread of their own until stopped. A join the host refuses is waited out
// (its goodbye taken) and tried again.
#pragma once

#include "platform/WhDirectPlayTypes.h"

#include <atomic>
#include <cstdint>
#include <thread>

class WhRejoinFlood {
public:
  static constexpr int Sockets = 3;
  static constexpr int ReadiesPerJoin = 16; // a share's burst, taken afresh by each join were shares by player id
  static constexpr int ChatPerJoin = 64;

  WhRejoinFlood(std::uint16_t port, const WhGuid& application, const WhGuid& instance); // starts at once
  ~WhRejoinFlood();                                   // stops
  WhRejoinFlood(const WhRejoinFlood&) = delete;
  WhRejoinFlood& operator=(const WhRejoinFlood&) = delete;

  void Stop();                                        // the sockets leave; returns once the thread ended
  int GetJoins() const { return Joins.load(); }       // joins the host answered with a seat
  std::uint64_t GetSent() const { return Sent.load(); } // readies and chat lines sent

private:
  void Run(std::uint16_t port, WhGuid application, WhGuid instance);

  std::atomic<bool> Stop_b{false};
  std::atomic<int> Joins{0};
  std::atomic<std::uint64_t> Sent{0};
  std::thread Thread;
};
