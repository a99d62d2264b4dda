/*
 * Creates the sound device object and hands out its buffers, while a shared WhSoundDevice core
 * does the mixing. Both creation functions wrap such a core: one opens an output, the other leaves
 * the caller to pull frames through WhRender. Buffers receive the same shared pointer, so the core
 * outlives this object while a buffer still holds it. Out pointers are cleared before the other
 * arguments are checked, so a refused call leaves null there.
 */
#include "platform/WhDirectSound.h"

#include "platform/WhSoundDevice.h"

IDirectSound::IDirectSound(std::shared_ptr<WhSoundDevice> device) : Device_p(std::move(device)) {}

IDirectSound::~IDirectSound() {
  // Buffers may still share the core, so the output is closed here instead of waiting for the
  // core's destruction.
  Device_p->CloseOutput();
}

DWORD IDirectSound::AddRef() {
  return ++Refs;
}

DWORD IDirectSound::Release() {
  // The new count is kept in a local because Refs is gone once the object has deleted itself.
  const DWORD left = --Refs;
  if (left == 0) delete this;
  return left;
}

HRESULT IDirectSound::SetCooperativeLevel(HWND window, DWORD level) {
  if (window == nullptr) return DSERR_INVALIDPARAM;
  if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  return DS_OK;
}

HRESULT IDirectSound::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** out, void* outer) {
  if (out == nullptr) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer != nullptr) return DSERR_NOAGGREGATION;
  if (desc == nullptr) return DSERR_INVALIDPARAM;
  if (desc->dwSize != WH_DSBUFFERDESC_SIZE32 && desc->dwSize != sizeof(DSBUFFERDESC)) return DSERR_INVALIDPARAM;
  if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
    const DWORD secondaryOnly = DSBCAPS_STATIC | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_MUTE3DATMAXDISTANCE |
                                DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE;
    if ((desc->dwFlags & secondaryOnly) || desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr)
      return DSERR_INVALIDPARAM;
    // The mixer has no master pan or frequency.
    if (desc->dwFlags & (DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    return IDirectSoundBuffer::CreatePrimary(Device_p, desc->dwFlags, out);
  }
  return IDirectSoundBuffer::CreateSecondary(Device_p, *desc, out);
}

HRESULT IDirectSound::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** out) {
  if (out == nullptr) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (original == nullptr) return DSERR_INVALIDPARAM;
  // A duplicate shares the original's samples, which are guarded by their own device's mutex, so
  // both must belong to the same core.
  if (original->Device_p != Device_p) return DSERR_INVALIDCALL;
  return original->Duplicate(out);
}

void IDirectSound::WhRender(std::int16_t* out, DWORD frames) {
  Device_p->Render(out, frames);
}

bool IDirectSound::WhIsMixing() const { return Device_p->IsMixing(); }

void IDirectSound::WhSetMixHook(void (*hook)(void*), void* context) { Device_p->SetMixHook(hook, context); }

DWORD IDirectSound::WhOutputRate() const {
  return Device_p->OutputRate();
}

HRESULT DirectSoundCreate(const void* device, IDirectSound** out, void* outer) {
  if (out == nullptr) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outer != nullptr) return DSERR_NOAGGREGATION;
  if (device != nullptr) return DSERR_NODRIVER; // only the default output exists
  // This is the code the caller gets if OpenOutput returns null without setting one.
  HRESULT result = DSERR_NODRIVER;
  std::shared_ptr<WhSoundDevice> core = WhSoundDevice::OpenOutput(&result);
  if (core == nullptr) return result;
  *out = new IDirectSound(std::move(core));
  return DS_OK;
}

HRESULT WhDirectSoundCreateManual(DWORD outputRate, IDirectSound** out) {
  if (out == nullptr) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (outputRate < DSBFREQUENCY_MIN || outputRate > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
  *out = new IDirectSound(WhSoundDevice::CreateManual(outputRate));
  return DS_OK;
}
