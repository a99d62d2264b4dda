/*
 * Turns the listed buffers into output frames, pulled by SDL's audio callback or by a direct call
 * to Render. Render copies the playing voices, mixes the copies and lets StoreCursors write the
 * results back. The pull mutex is taken before the device mutex and held throughout, because the
 * scratch vectors keep their contents between those phases. Deferred 3D settings reach the mix
 * through CommitDeferred, and one sample block and one staging block are kept for reuse.
 */
#include "platform/WhSoundDevice.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

constexpr DWORD kOutputRate = 44100;
constexpr Uint16 kOutputFrames = 1024;

// A stereo 16-bit frame takes 4 bytes, so 4096 bytes ask for 1024 frames; leftover bytes too few
// for a frame are zeroed.
void SDLCALL PullFrames(void* device, Uint8* stream, int len) {
  const DWORD frames = static_cast<DWORD>(len / 4);
  static_cast<WhSoundDevice*>(device)->Render(reinterpret_cast<std::int16_t*>(stream), frames);
  if (len % 4 != 0) std::memset(stream + frames * 4, 0, static_cast<std::size_t>(len % 4));
}

} // namespace

std::shared_ptr<WhSoundDevice> WhSoundDevice::OpenOutput(HRESULT* result) {
  *result = DSERR_NODRIVER;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  std::shared_ptr<WhSoundDevice> device(new WhSoundDevice(kOutputRate));
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(kOutputRate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kOutputFrames;
  want.callback = PullFrames;
  // SDL gets a bare pointer that keeps nothing alive, so the destructor must close the output
  // before the members go.
  want.userdata = device.get();
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the hardware takes.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    // Balances the init here, since the device's own id is still 0 and its destructor will skip
    // the quit.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  device->OutputDevice_ui = id;
  SDL_PauseAudioDevice(id, 0);
  *result = DS_OK;
  return device;
}

std::shared_ptr<WhSoundDevice> WhSoundDevice::CreateManual(DWORD outputRate) {
  return std::shared_ptr<WhSoundDevice>(new WhSoundDevice(outputRate));
}

WhSoundDevice::~WhSoundDevice() {
  CloseOutput();
}

// The id is taken and zeroed under the mutex, so a repeated call does nothing. The close itself
// must run outside it: SDL waits for a running callback, and that callback needs the same mutex in
// Render, so holding it would deadlock.
void WhSoundDevice::CloseOutput() {
  std::uint32_t id = 0;
  {
    std::lock_guard<std::mutex> hold(Lock);
    id = OutputDevice_ui;
    OutputDevice_ui = 0;
  }
  if (id == 0) return;
  SDL_CloseAudioDevice(id); // returns once no pull is running
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void WhSoundDevice::Render(std::int16_t* out, DWORD frames) {
  if (out == nullptr || frames == 0) return;
  std::lock_guard<std::mutex> pull(PullLock);
  WhMixListener listener;
  MixCopies_v.clear();
  MixVoices_v.clear();
  MixOffsets_v.clear();
  {
    std::lock_guard<std::mutex> hold(Lock);
    listener = Listener;
    for (WhSoundBufferState* s : Buffers_vp) {
      if (!s->Voice.Playing_b) continue;
      // The slot indexes MixCopies_v and MixVoices_v alike; both grow by one entry per playing
      // voice and must stay parallel.
      s->MixSlot = MixCopies_v.size();
      MixCopy copy;
      copy.State_p = s;
      copy.Serial = s->Serial;
      copy.Changes = s->Changes;
      copy.Samples_p = s->Samples_p->Bytes_p;
      copy.NotifyAt = MixOffsets_v.size();
      MixCopies_v.push_back(std::move(copy));
      MixVoices_v.push_back(s->Voice);
      MixOffsets_v.insert(MixOffsets_v.end(), s->NotifyOffsets_v.begin(), s->NotifyOffsets_v.end());
    }
  }
  MixPointers_v.clear();
  for (std::size_t i = 0; i < MixVoices_v.size(); ++i) {
    WhMixVoice& v = MixVoices_v[i];
    // Pointers into the scratch vectors are set only now, as growth during the copying could have
    // moved their storage. With two offsets for the first voice and three for the second, the
    // second one's NotifyAt is 2.
    v.NotifyOffsets_p = v.NotifyCount > 0 ? MixOffsets_v.data() + MixCopies_v[i].NotifyAt : nullptr;
    v.Samples_p = MixCopies_v[i].Samples_p->data();
    MixPointers_v.push_back(&v);
  }
  Fired_v.clear();
  Mixing_b = true;
  if (MixHook != nullptr) MixHook(MixHookContext);
  WhSoundMixer::Mix(listener, MixPointers_v.data(), MixPointers_v.size(), OutputRate_ui, out, frames, &Fired_v);
  Mixing_b = false;

  {
    std::lock_guard<std::mutex> hold(Lock);
    StoreCursors();
  }
  MixCopies_v.clear(); // the blocks released or replaced meanwhile go now, outside the lock
}

void WhSoundDevice::SetMixHook(void (*hook)(void*), void* context) {
  // Waits for a running pull, so the hook and its context change together between pulls; a hook
  // calling this would deadlock.
  std::lock_guard<std::mutex> pull(PullLock);
  MixHook = hook;
  MixHookContext = context;
}

void WhSoundDevice::StoreCursors() {
  // Each state still listed, and unchanged since the copy, takes its cursor on
  // and hears of the notifications its cursor passed. A state added meanwhile
  // has no slot; a state a call changed meanwhile keeps what the call set.
  for (WhSoundBufferState* s : Buffers_vp) {
    const std::size_t slot = s->MixSlot;
    // Cleared for the next pull, which gives slots only to playing voices; SIZE_MAX fails the
    // range test below.
    s->MixSlot = SIZE_MAX;
    if (slot >= MixCopies_v.size()) continue;
    MixCopy& copy = MixCopies_v[slot];
    // If a voice was copied at change 5 and a call moved its cursor during the mix, the state now
    // counts 6 and the mixed cursor is dropped.
    if (copy.State_p != s || copy.Serial != s->Serial || copy.Changes != s->Changes) continue;
    copy.Live_b = true;
    s->Voice.Position = MixVoices_v[slot].Position;
    s->Voice.Playing_b = MixVoices_v[slot].Playing_b;
  }
  // Runs after the loop above because Live_b is settled only once every listed state has been
  // compared.
  for (const WhMixNotification& n : Fired_v) {
    const MixCopy& copy = MixCopies_v[n.Voice];
    if (!copy.Live_b) continue; // released or changed meanwhile: State_p is not followed
    if (n.Offset < copy.State_p->NotifyEvents_vp.size()) copy.State_p->NotifyEvents_vp[n.Offset]->Set();
  }
}

void WhSoundDevice::AddBuffer(WhSoundBufferState* state) {
  // Counts from 1, so no listed state shares the default serial 0.
  state->Serial = ++NextSerial;
  state->MixSlot = SIZE_MAX;
  Buffers_vp.push_back(state);
}

void WhSoundDevice::RemoveBuffer(WhSoundBufferState* state) {
  Buffers_vp.erase(std::remove(Buffers_vp.begin(), Buffers_vp.end(), state), Buffers_vp.end());
}

std::shared_ptr<std::vector<BYTE>> WhSoundDevice::TakeSpareSamples(DWORD bytes) {
  if (SpareSamples_p == nullptr || SpareSamples_p->size() != bytes) return nullptr;
  // A pull takes references only under the mutex: alone now, alone until it is
  // handed out. The fence orders the last pull's reads before the new writes.
  if (SpareSamples_p.use_count() != 1) return nullptr;
  std::atomic_thread_fence(std::memory_order_acquire);
  // Moving the pointer out leaves the spare empty, so the block is handed out once.
  return std::move(SpareSamples_p);
}

void WhSoundDevice::KeepSpareSamples(std::shared_ptr<std::vector<BYTE>> samples) {
  if (samples == nullptr || samples->size() > SpareLimit) return;
  SpareSamples_p = std::move(samples);
}

// The block may be larger than asked: a kept 4096 bytes serves a request for 1000 and reports
// 4096. On null, capacity is left untouched.
std::unique_ptr<BYTE[]> WhSoundDevice::TakeSpareStaging(DWORD bytes, DWORD* capacity) {
  if (SpareStaging_p == nullptr || SpareStagingBytes < bytes) return nullptr;
  *capacity = SpareStagingBytes;
  SpareStagingBytes = 0;
  return std::move(SpareStaging_p);
}

void WhSoundDevice::KeepSpareStaging(std::unique_ptr<BYTE[]> block, DWORD capacity) {
  if (block == nullptr || capacity > SpareLimit || (SpareStaging_p != nullptr && SpareStagingBytes >= capacity)) return;
  SpareStaging_p = std::move(block);
  SpareStagingBytes = capacity;
}

void WhSoundDevice::CommitDeferred() {
  if (PendingListener & WhSoundListener_Position) Listener.Position = DeferredListener.Position;
  if (PendingListener & WhSoundListener_Orientation) {
    Listener.Front = DeferredListener.Front;
    Listener.Top = DeferredListener.Top;
  }
  if (PendingListener & WhSoundListener_Rolloff) Listener.RolloffFactor = DeferredListener.RolloffFactor;
  PendingListener = 0;
  // Changes is not counted here, so a mix running meanwhile still stores its cursor. That
  // overwrites nothing committed, since StoreCursors writes only the position and the playing
  // flag; the new 3D values are heard from the next pull.
  for (WhSoundBufferState* s : Buffers_vp) {
    if (s->Pending3D & WhSound3D_Position) s->Voice.Position3D = s->Deferred3D.Position;
    if (s->Pending3D & WhSound3D_MinDistance) s->Voice.MinDistance = s->Deferred3D.MinDistance;
    if (s->Pending3D & WhSound3D_MaxDistance) s->Voice.MaxDistance = s->Deferred3D.MaxDistance;
    if (s->Pending3D & WhSound3D_Mode) s->Voice.Mode3D = s->Deferred3D.Mode;
    s->Pending3D = 0;
  }
}
