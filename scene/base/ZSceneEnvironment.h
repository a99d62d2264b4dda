// What scene objects read from the running game: the frame's game-time step,
// the fog-of-war switch, the local player's side and chosen character, the game time, and where console lines go. The game
// shell implements
// the interface and installs it with Set; without one the step is 0 (as while
// paused), the fog of war is off and there is no local player.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"

#include <cstdint>

class ZSceneEnvironment {
public:
  virtual ~ZSceneEnvironment() = default;
  virtual std::uint32_t GetGameTimeStepMs() const = 0; // current minus previous game milliseconds (unsigned); 0 while paused
  virtual bool IsFogOfWarOn() const = 0;               // the game manager's fog-of-war switch
  virtual bool GetLocalPlayerGroup(std::int32_t& group) const = 0; // the side of the game's first network client; false without one
  virtual bool GetLocalPlayerCharacter(ZPythonObject&) const { return false; } // the first network client's chosen character; false without a client
  virtual void PrintConsole(const ZString&) const {}   // a line on the game's console; dropped without one
  virtual std::uint32_t GetGameTimeMs() const { return 0; } // the current game time in milliseconds
  virtual std::uint32_t GetRealTimeStepMs() const { return GetGameTimeStepMs(); } // current minus previous real milliseconds (unsigned)

  static const ZSceneEnvironment* Set(const ZSceneEnvironment* environment); // installs one (null: none), returns the previous one
  static const ZSceneEnvironment* Get();                                   // the installed one, or null

  static float GameTimeStep();  // the game-time step in seconds (milliseconds x 0.001), 0 without an environment
  static std::uint32_t TimeStepMs(bool realTime); // the real-time or game-time step in milliseconds, 0 without an environment
  static bool FogOfWarOn();     // the installed switch, off without an environment
  static void PrintConsoleLine(const ZString& line); // the installed environment's console line (nothing without one)
  static float GameTime();      // the current game time in seconds (milliseconds x 0.001), 0 without an environment
};
