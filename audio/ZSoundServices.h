// What sounds, music and the 3D listener ask of the game: whether sound is on,
// the sound device and its primary buffer. The game manager owns the device and
// implements the interface; sound code reads it through Get. Sound resources
// derive from ZSoundResource, and the sound code installs the creators the
// resource table calls for the kinds "sound" and "sound3d".
#pragma once

#include "core/ZResource.h"

#include <cstdint>

class IDirectSound;
class IDirectSoundBuffer;

class ZSoundServices {
public:
  virtual ~ZSoundServices() = default;
  virtual bool IsSoundEnabled() const = 0;                // sound is on (every sound operation does nothing while it is off)
  virtual IDirectSound* GetDirectSound() const = 0;       // the sound device, null while sound is off
  virtual IDirectSoundBuffer* GetPrimaryBuffer() const = 0; // the primary buffer (3D listener, master volume), null while sound is off

  static const ZSoundServices* Set(const ZSoundServices* services); // installs them (null: none), returns the previous ones
  static const ZSoundServices* Get();                              // the installed ones, or null
  static bool SoundEnabled();                                      // the installed switch, off without services
};

// A loaded-on-demand sound resource (2D or 3D).
class ZSoundResource : public ZResource {
public:
  using Creator = ZSoundResource* (*)(); // a new, unloaded sound (one reference), or null

  static void SetSoundCreator(Creator creator);     // the creator of the kind "sound" (null: none)
  static void SetSound3DCreator(Creator creator);   // the creator of the kind "sound3d" (null: none)
  static ZResource* CreateSound(std::uint32_t extra);   // the resource table's creator of "sound"; null without one
  static ZResource* CreateSound3D(std::uint32_t extra); // the resource table's creator of "sound3d"; null without one

  virtual bool IsLoaded() const = 0;            // true once Load was asked for
  virtual void Load(const char* name) = 0;      // marks the sound loaded and, while sound is on, reads its wave file
};
