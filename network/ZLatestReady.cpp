/*
 * Numbers queued readies in rising order and remembers each player's newest: after 1 and 2, Take
 * refuses 1 and accepts 2.
 */
#include "network/ZLatestReady.h"

std::uint64_t ZLatestReady::Queued(std::uint32_t player) {
  const std::uint64_t number = ++Next;
  Latest_v[player] = number;
  return number;
}

bool ZLatestReady::Take(std::uint32_t player, std::uint64_t number) {
  const auto it = Latest_v.find(player);
  if (it == Latest_v.end()) return true; // queued before a Clear: nothing overtook it
  if (it->second != number) return false;
  Latest_v.erase(it);
  return true;
}

// Next keeps counting, so a number from before the Clear cannot equal a later one.
void ZLatestReady::Clear() { Latest_v.clear(); }
