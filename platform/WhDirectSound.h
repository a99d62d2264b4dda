// The DirectSound-shaped sound device: creation (which fails when no audio
// output can be opened, so the engine runs with sound off), the cooperative
// level, buffer creation and duplication. Buffers are mixed by our own software
// mixer and played through SDL audio at 44,100 Hz, 16-bit stereo.
#pragma once

#include "platform/WhDirectSound3DBuffer.h"
#include "platform/WhDirectSound3DListener.h"
#include "platform/WhDirectSoundBuffer.h"
#include "platform/WhDirectSoundNotify.h"
#include "platform/WhDirectSoundTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>

class WhSoundDevice;

class IDirectSound {
public:
  DWORD AddRef();                                          // one more reference; the new count
  DWORD Release();                                         // one reference less; the last closes the audio output (buffers still held stay usable, silent)
  HRESULT SetCooperativeLevel(HWND window, DWORD level);   // DSSCL_NORMAL..DSSCL_WRITEPRIMARY with a window
  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out,
                            void* outer);                  // the primary buffer (no size, no format) or a secondary buffer of PCM samples
  HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out); // a secondary buffer on the same samples

  void WhRender(std::int16_t* out, DWORD frames);          // mixes the next stereo frames as the output would (for devices made by WhDirectSoundCreateManual)
  DWORD WhOutputRate() const;                              // output frames per second
  bool WhIsMixing() const;                                 // a pull mixes now, outside the device's lock (tests)
  void WhSetMixHook(void (*hook)(void* context), void* context); // called by each pull as it starts to mix (tests)

private:
  friend HRESULT DirectSoundCreate(const void*, IDirectSound**, void*);
  friend HRESULT WhDirectSoundCreateManual(DWORD, IDirectSound**);
  explicit IDirectSound(std::shared_ptr<WhSoundDevice> device);
  ~IDirectSound();
  IDirectSound(const IDirectSound&) = delete;
  IDirectSound& operator=(const IDirectSound&) = delete;

  std::atomic<DWORD> Refs{1};
  std::shared_ptr<WhSoundDevice> Device_p;
};

using LPDIRECTSOUND = IDirectSound*;

HRESULT DirectSoundCreate(const void* device, IDirectSound** out, void* outer); // the default output (device null); DSERR_NODRIVER without one
HRESULT WhDirectSoundCreateManual(DWORD outputRate, IDirectSound** out);         // a device without output whose frames are pulled by WhRender (tests, tools)
