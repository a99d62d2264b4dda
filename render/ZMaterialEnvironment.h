// What the material helpers (texture-coordinate generators, texture-matrix
// modifiers, vertex deformers, texture animation) read from the running game:
// the application's game time, the current scene's camera position and the
// system millisecond clock.
//
// The game side implements the interface and installs it with Set; without one
// the game time is 0 and the camera stands at the origin. Tests install their
// own environment with a time they choose.
#pragma once

#include "core/ZVector3.h"
#include "platform/WhTypes.h"

class ZMaterialEnvironment {
public:
  virtual ~ZMaterialEnvironment() = default;
  virtual DWORD GetGameTimeMs() const = 0; // game time in milliseconds; stands still while paused
  virtual bool
  GetCameraPosition(ZVector3& position) const = 0; // the current scene's camera position; false without scene or camera

  static const ZMaterialEnvironment*
  Set(const ZMaterialEnvironment* environment); // installs one (null: none), returns the previous one
  static const ZMaterialEnvironment* Get();     // the installed one, or null

  static DWORD GameTimeMs();        // the installed game time, 0 without an environment
  static ZVector3 CameraPosition(); // the installed camera position, the origin without one
  static DWORD SystemTimeMs();      // the system millisecond clock (timeGetTime): real time, runs while paused

  static int GetFlipBookFrame(
      float framesPerSecond,
      int frameCount); // frame of a texture flip-book at the system clock, 0 to frameCount - 1; 0 without frames
  static int GetFlipBookFrame(float framesPerSecond, int frameCount,
                              DWORD timeMs); // the same at the given clock reading
};
