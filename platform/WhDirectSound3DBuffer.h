// The 3D controls of a secondary buffer made with DSBCAPS_CTRL3D: position,
// minimum and maximum distance and processing mode, applied at once or deferred
// until the listener commits.
#pragma once

#include "platform/WhDirectSoundTypes.h"

#include <atomic>

class IDirectSoundBuffer;

class IDirectSound3DBuffer {
public:
  DWORD AddRef();                                        // one more reference; the new count
  DWORD Release();                                       // one reference less; the last one lets go of the buffer
  HRESULT SetPosition(float x, float y, float z, DWORD apply); // DS3D_IMMEDIATE or DS3D_DEFERRED; coordinates must be finite
  HRESULT SetMinDistance(float distance, DWORD apply);   // the distance below which the sound is at full level; finite, not negative
  HRESULT SetMaxDistance(float distance, DWORD apply);   // the distance past which it gets no quieter (or is muted); finite, not negative
  HRESULT SetMode(DWORD mode, DWORD apply);              // DS3DMODE_NORMAL, DS3DMODE_HEADRELATIVE or DS3DMODE_DISABLE
  HRESULT GetPosition(D3DVECTOR* position);              // the applied position
  HRESULT GetMinDistance(float* distance);               // the applied minimum distance
  HRESULT GetMaxDistance(float* distance);               // the applied maximum distance
  HRESULT GetMode(DWORD* mode);                          // the applied mode

private:
  friend class IDirectSoundBuffer;
  explicit IDirectSound3DBuffer(IDirectSoundBuffer* buffer); // holds a reference on the buffer
  ~IDirectSound3DBuffer();
  IDirectSound3DBuffer(const IDirectSound3DBuffer&) = delete;
  IDirectSound3DBuffer& operator=(const IDirectSound3DBuffer&) = delete;
  HRESULT Change(DWORD setting, DWORD apply, double value, DWORD mode, float x, float y, float z);

  std::atomic<DWORD> Refs{1};
  IDirectSoundBuffer* Buffer_p;
};

using LPDIRECTSOUND3DBUFFER = IDirectSound3DBuffer*;
