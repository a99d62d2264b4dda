// The 3D listener of the primary buffer (made with DSBCAPS_CTRL3D): position,
// orientation and roll-off factor, and the commit of every deferred 3D setting.
#pragma once

#include "platform/WhDirectSoundTypes.h"

#include <atomic>

class IDirectSoundBuffer;

class IDirectSound3DListener {
public:
  DWORD AddRef();                                        // one more reference; the new count
  DWORD Release();                                       // one reference less; the last one lets go of the primary buffer
  HRESULT SetPosition(float x, float y, float z, DWORD apply); // DS3D_IMMEDIATE or DS3D_DEFERRED; coordinates must be finite
  HRESULT SetOrientation(float frontX, float frontY, float frontZ, float topX, float topY, float topZ,
                         DWORD apply);                   // front and top must be finite, not zero and not parallel
  HRESULT SetRolloffFactor(float factor, DWORD apply);   // DS3D_MINROLLOFFFACTOR..DS3D_MAXROLLOFFFACTOR
  HRESULT CommitDeferredSettings();                      // applies every deferred listener and buffer setting of the device
  HRESULT GetPosition(D3DVECTOR* position);              // the applied position
  HRESULT GetOrientation(D3DVECTOR* front, D3DVECTOR* top); // the applied orientation
  HRESULT GetRolloffFactor(float* factor);               // the applied roll-off factor

private:
  friend class IDirectSoundBuffer;
  explicit IDirectSound3DListener(IDirectSoundBuffer* primary); // holds a reference on the primary buffer
  ~IDirectSound3DListener();
  IDirectSound3DListener(const IDirectSound3DListener&) = delete;
  IDirectSound3DListener& operator=(const IDirectSound3DListener&) = delete;

  std::atomic<DWORD> Refs{1};
  IDirectSoundBuffer* Primary_p;
};

using LPDIRECTSOUND3DLISTENER = IDirectSound3DListener*;
