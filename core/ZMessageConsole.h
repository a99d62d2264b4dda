// A console: a set of message types that the user interface swaps in and out.
#pragma once

#include <memory>
#include <vector>

struct ZMessageType;

struct ZMessageConsole {
  std::vector<std::shared_ptr<ZMessageType>> Types_vp; // in registration order; a walk keeps its type alive
  unsigned Serial;                                     // never reused: a walk knows whether its console still stands
};
