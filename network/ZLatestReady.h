// Which of a player's queued readies is the latest. A queue that a slow frame
// drains (a script's ready handler that takes long, a window in the
// background, which sleeps every frame) would fall ever further behind a
// player who readies faster than it drains; only a player's latest choice
// counts, so the drain skips a ready that a later one of the same player
// overtook while it waited. The queue's owner calls both under its lock.
#pragma once

#include <cstdint>
#include <map>

class ZLatestReady {
public:
  std::uint64_t Queued(std::uint32_t player);             // a ready of that player joined the queue: its number (never 0)
  bool Take(std::uint32_t player, std::uint64_t number);  // the drain reached that ready: true to handle it (the player's latest), false when a later one overtook it
  void Clear();                                           // the queue was emptied

private:
  std::map<std::uint32_t, std::uint64_t> Latest_v; // per player, the number of its latest queued ready
  std::uint64_t Next = 0;
};
