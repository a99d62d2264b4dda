// The engine's list of open saves: every archive whose save is in progress,
// whoever holds it (a module, a handler, a script thread's frame that is never
// let go of). The end finishes each on the engine thread before the interpreter
// ends; a save that cannot be finished stays its old self.
#pragma once

#include <cstddef>

class ZArchive;

class ZOpenSaves {
public:
  static void Add(ZArchive* archive);    // its save started
  static void Remove(ZArchive* archive); // its save finished, was abandoned, or the archive went
  static std::size_t Count();
  static std::size_t FinishAll();        // finishes every open save, in the order they opened; answers how many
};
