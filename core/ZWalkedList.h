// Walking an engine list while scripts run: every visit may call into scripts,
// and a script may add to the list or remove from it meanwhile (a property read
// for each child that attaches more children, a rule's __del__ that adds rules).
// The walk goes by index and reads the size again before each step, and each
// element is copied out before its visit, so no visit ever holds a reference or
// iterator into storage that a growth reallocated. Elements added meanwhile are
// visited by the same walk; one removed before the walk's position lets the walk
// skip the element that moved into its slot, which the next walk visits.
//
// Elements are handles (pointers, or values holding their own references): what
// they point to stays alive through the engine's walk (ZEngineWalk) and its
// deferred frees, not through this helper.
#pragma once

#include <cstddef>
#include <utility>

class ZWalkedList {
public:
  template <class List, class Visit> static void ForEach(List& list, Visit&& visit) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      auto element = list[i];
      visit(element);
    }
  }
  // The same from the index on.
  template <class List, class Visit> static void ForEachFrom(List& list, std::size_t first, Visit&& visit) {
    for (std::size_t i = first; i < list.size(); ++i) {
      auto element = list[i];
      visit(element);
    }
  }
};
