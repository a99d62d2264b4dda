// Position notifications of a secondary buffer made with DSBCAPS_CTRLPOSITIONNOTIFY:
// events the mixer signals when the play cursor passes their offsets.
#pragma once

#include "platform/WhDirectSoundTypes.h"

#include <atomic>

class IDirectSoundBuffer;

class IDirectSoundNotify {
public:
  DWORD AddRef();                  // one more reference; the new count
  DWORD Release();                 // one reference less; the last one lets go of the buffer
  HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions); // replaces the buffer's notifications (count 0 clears them); refused while it plays

private:
  friend class IDirectSoundBuffer;
  explicit IDirectSoundNotify(IDirectSoundBuffer* buffer); // holds a reference on the buffer
  ~IDirectSoundNotify();
  IDirectSoundNotify(const IDirectSoundNotify&) = delete;
  IDirectSoundNotify& operator=(const IDirectSoundNotify&) = delete;

  std::atomic<DWORD> Refs{1};
  IDirectSoundBuffer* Buffer_p;
};

using LPDIRECTSOUNDNOTIFY = IDirectSoundNotify*;
