// What sounds, music and the 3D listener ask of the game: whether sound is on,
// the sound device and its primary buffer, and where console lines go. The game
// manager owns the device and implements the interface; sound code reads it
// through Get. Sound resources derive from ZSoundResource, whose creators the
// resource table calls for the kinds "sound" and "sound3d".
#pragma once

#include "core/ZResource.h"
#include "core/ZString.h"
#include "platform/WhDirectSoundTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class IDirectSound;
class IDirectSoundBuffer;

class ZSoundServices {
public:
  virtual ~ZSoundServices() = default;
  virtual bool IsSoundEnabled() const = 0;                // sound is on (every sound operation does nothing while it is off)
  virtual IDirectSound* GetDirectSound() const = 0;       // the sound device, null while sound is off
  virtual IDirectSoundBuffer* GetPrimaryBuffer() const = 0; // the primary buffer (3D listener, master volume), null while sound is off
  virtual void PrintConsoleLine(const ZString& line) const { (void)line; } // one line on the console overlay (none by default)

  static const ZSoundServices* Set(const ZSoundServices* services); // installs them (null: none), returns the previous ones
  static const ZSoundServices* Get();                              // the installed ones, or null
  static bool SoundEnabled();                                      // the installed switch, off without services
  static IDirectSound* Device();                                   // the installed device while sound is on, else null
  static void PrintConsole(const char* line);                      // the installed console line sink (nothing without services)
};

// A loaded-on-demand sound resource (2D or 3D).
class ZSoundResource : public ZResource {
public:
  static constexpr std::size_t MaxFileBytes = std::size_t(DSBSIZE_MAX) + (1u << 20); // the largest sound buffer and a megabyte of headers: larger wave files are not read
  static ZResource* CreateSound(std::uint32_t extra);   // the resource table's creator of "sound": a new unloaded ZSound
  static ZResource* CreateSound3D(std::uint32_t extra); // the resource table's creator of "sound3d": a new unloaded ZSound3D

  // The sound of key prefix + name from the active resource table, made by the
  // kind's creator on first use and loaded from the name while it is not loaded;
  // the caller owns one reference. Null, with the assertion "snd != NULL", when
  // the table gives none (or something that is no sound).
  static ZSoundResource* LoadByKind(const char* prefix, const char* kind, const ZString& name, const char* function);
  static ZSoundResource* LoadSound(const ZString& name);   // "snd_" + name, kind "sound"
  static ZSoundResource* LoadSound3D(const ZString& name); // "snd3d_" + name, kind "sound3d"

  // Reads bytes sample bytes from the file's current position into the buffer
  // from its start, one lock of at most PieceBytes at a time, so that a long
  // sound is held once (in its buffer) while it loads; false when the file
  // gives fewer bytes or a lock is refused.
  static constexpr std::uint32_t PieceBytes = 64u << 10;
  static bool FillFromFile(IDirectSoundBuffer* buffer, std::FILE* file, DWORD bytes);

  virtual bool IsLoaded() const = 0;            // true once Load was asked for
  virtual void Load(const char* name) = 0;      // marks the sound loaded and, while sound is on, reads its wave file
};
