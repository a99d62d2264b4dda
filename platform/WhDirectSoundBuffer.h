// A sound buffer of the DirectSound-shaped device: the primary buffer (master
// volume, the 3D listener) or a secondary buffer (samples with a play cursor,
// volume, pan, frequency, optional 3D position and position notifications).
// Duplicates share the samples and have everything else of their own.
#pragma once

#include "platform/WhDirectSoundTypes.h"

#include <atomic>
#include <memory>
#include <vector>

class WhSoundDevice;
struct WhSoundBufferState;

class IDirectSoundBuffer {
public:
  DWORD AddRef();                                             // one more reference; the new count
  DWORD Release();                                            // one reference less; the last destroys the buffer
  HRESULT QueryInterface(WhDSInterfaceId iid, void** out);    // IDirectSound3DBuffer (3D control), IDirectSoundNotify (notify control), IDirectSound3DListener (primary with 3D control)

  HRESULT GetStatus(DWORD* status);                           // DSBSTATUS_PLAYING, with DSBSTATUS_LOOPING while looping
  HRESULT GetCurrentPosition(DWORD* play, DWORD* write);      // byte offsets; the mixer has read everything before the play cursor, writing from the write cursor on is heard
  HRESULT SetCurrentPosition(DWORD offset);                   // moves the play cursor (aligned down to a whole sample frame)
  HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
               DWORD flags);                                  // a region that may wrap to the start: two parts; DSBLOCK_FROMWRITECURSOR, DSBLOCK_ENTIREBUFFER
  HRESULT Unlock(void* part1, DWORD written1, void* part2, DWORD written2); // stores the bytes written into a locked region
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags);  // starts (or keeps) playing from the cursor; DSBPLAY_LOOPING wraps at the end
  HRESULT Stop();                                             // stops; the cursor stays where it is
  HRESULT SetVolume(LONG volume);                             // DSBVOLUME_MIN..DSBVOLUME_MAX; the primary buffer's is the master volume
  HRESULT GetVolume(LONG* volume);
  HRESULT SetPan(LONG pan);                                   // DSBPAN_LEFT..DSBPAN_RIGHT
  HRESULT GetPan(LONG* pan);
  HRESULT SetFrequency(DWORD frequency);                      // DSBFREQUENCY_MIN..DSBFREQUENCY_MAX, or DSBFREQUENCY_ORIGINAL
  HRESULT GetFrequency(DWORD* frequency);                     // the playback rate in Hz
  HRESULT GetFormat(WAVEFORMATEX* format);                    // the sample format (secondary buffers)

private:
  friend class IDirectSound;
  friend class IDirectSound3DBuffer;
  friend class IDirectSoundNotify;
  friend class IDirectSound3DListener;

  struct LockedRegion {
    DWORD Offset = 0;
    DWORD Bytes1 = 0;
    DWORD Bytes2 = 0;
    std::unique_ptr<BYTE[]> Staging_p;
    DWORD Capacity = 0; // bytes Staging_p holds
  };

  static HRESULT CreatePrimary(const std::shared_ptr<WhSoundDevice>& device, DWORD flags, IDirectSoundBuffer** out);
  static HRESULT CreateSecondary(const std::shared_ptr<WhSoundDevice>& device, const DSBUFFERDESC& desc,
                                 IDirectSoundBuffer** out); // DS_NO_VIRTUALIZATION when an HRTF algorithm was asked for
  HRESULT Duplicate(IDirectSoundBuffer** out);               // a new secondary buffer on the same samples

  IDirectSoundBuffer(std::shared_ptr<WhSoundDevice> device, DWORD flags);
  ~IDirectSoundBuffer();
  IDirectSoundBuffer(const IDirectSoundBuffer&) = delete;
  IDirectSoundBuffer& operator=(const IDirectSoundBuffer&) = delete;
  bool IsPrimary() const { return State_p == nullptr; }
  DWORD WriteCursor() const;                                 // mutex held

  std::atomic<DWORD> Refs{1};
  std::shared_ptr<WhSoundDevice> Device_p;
  DWORD Flags;
  std::unique_ptr<WhSoundBufferState> State_p;               // null for the primary buffer
  std::vector<LockedRegion> Locks_v;                         // outstanding locks (device mutex)
};

using LPDIRECTSOUNDBUFFER = IDirectSoundBuffer*;
