/*
 * Implements primary and secondary sound buffers over the shared device. A primary buffer has no
 * State_p, so the methods turn it away or answer for it before they touch the state. A secondary
 * buffer registers its state with the device, and its voice is read and changed under the device
 * mutex. Samples are written by Lock, which hands out a private copy of a region, and then Unlock,
 * which stores that copy in the current block or in a replacement. Duplicates have voices of their
 * own but share one sample holder, so they see each other's writes.
 */
#include "platform/WhDirectSoundBuffer.h"

#include "platform/WhDirectSound3DBuffer.h"
#include "platform/WhDirectSound3DListener.h"
#include "platform/WhDirectSoundNotify.h"
#include "platform/WhSoundDevice.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

bool IsValidPcm(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels != 1 && f.nChannels != 2) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  // The frame size must agree with the other fields: 16-bit stereo needs 2 * 16 / 8 = 4 bytes.
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  return f.nSamplesPerSec >= DSBFREQUENCY_MIN && f.nSamplesPerSec <= DSBFREQUENCY_MAX;
}

} // namespace

IDirectSoundBuffer::IDirectSoundBuffer(std::shared_ptr<WhSoundDevice> device, DWORD flags)
    : Device_p(std::move(device)), Flags(flags) {}

IDirectSoundBuffer::~IDirectSoundBuffer() {
  if (State_p == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(Device_p->Mutex());
    // The device knows the state by a raw pointer, so it must be taken off the list before the
    // state is destroyed.
    Device_p->RemoveBuffer(State_p.get());
    // A count of 1 means no duplicate shares the holder any more, so its block can go to the
    // device's spares.
    if (State_p->Samples_p.use_count() == 1) Device_p->KeepSpareSamples(std::move(State_p->Samples_p->Bytes_p));
  }
  for (WhEvent* e : State_p->NotifyEvents_vp) e->Release();
}

HRESULT IDirectSoundBuffer::CreatePrimary(const std::shared_ptr<WhSoundDevice>& device, DWORD flags,
                                          IDirectSoundBuffer** out) {
  *out = new IDirectSoundBuffer(device, flags);
  return DS_OK;
}

HRESULT IDirectSoundBuffer::CreateSecondary(const std::shared_ptr<WhSoundDevice>& device, const DSBUFFERDESC& desc,
                                            IDirectSoundBuffer** out) {
  const DWORD flags = desc.dwFlags;
  if ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE)) return DSERR_INVALIDPARAM;
  if (flags & DSBCAPS_LOCHARDWARE) return DSERR_UNSUPPORTED; // every buffer is mixed in software here
  if (desc.lpwfxFormat == nullptr) return DSERR_INVALIDPARAM;
  if (desc.guid3DAlgorithm > DS3DALG_HRTF_LIGHT) return DSERR_INVALIDPARAM;
  const bool has3D = (flags & DSBCAPS_CTRL3D) != 0;
  if (!has3D && desc.guid3DAlgorithm != DS3DALG_DEFAULT) return DSERR_INVALIDPARAM;
  if (!has3D && (flags & DSBCAPS_MUTE3DATMAXDISTANCE)) return DSERR_INVALIDPARAM;
  const WAVEFORMATEX& format = *desc.lpwfxFormat;
  if (!IsValidPcm(format)) return DSERR_BADFORMAT;
  if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;

  // The state is built in a local pointer, so a failed allocation frees it before anything is
  // registered with the device.
  std::unique_ptr<WhSoundBufferState> state;
  try {
    state = std::make_unique<WhSoundBufferState>();
    state->Samples_p = std::make_shared<WhSoundSamples>();
    std::shared_ptr<std::vector<BYTE>>& bytes = state->Samples_p->Bytes_p;
    {
      std::lock_guard<std::mutex> hold(device->Mutex());
      // A spare block still has its old contents. It is taken under the mutex but filled after the
      // lock is released, so clearing a large block does not hold up other users of the device.
      bytes = device->TakeSpareSamples(desc.dwBufferBytes);
    }
    // A new buffer holds silence: 0x80 for unsigned 8-bit samples, 0 for 16-bit.
    const BYTE silence = static_cast<BYTE>(format.wBitsPerSample == 8 ? 0x80 : 0);
    if (bytes != nullptr)
      std::fill(bytes->begin(), bytes->end(), silence);
    else
      bytes = std::make_shared<std::vector<BYTE>>(desc.dwBufferBytes, silence);
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  state->Flags = flags;
  state->Format = format;
  // The caller's byte rate is not checked above, so it is worked out again: 22,050 frames of 4
  // bytes make 88,200.
  state->Format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
  state->Format.cbSize = 0;
  WhMixVoice& v = state->Voice;
  v.Samples_p = nullptr; // each pull points it at the block it holds
  v.SampleBytes = desc.dwBufferBytes;
  v.Channels = format.nChannels;
  v.BitsPerSample = format.wBitsPerSample;
  v.SampleRate = format.nSamplesPerSec;
  v.Has3D_b = has3D;
  v.MuteAtMaxDistance_b = (flags & DSBCAPS_MUTE3DATMAXDISTANCE) != 0;

  IDirectSoundBuffer* buffer = new IDirectSoundBuffer(device, flags);
  buffer->State_p = std::move(state);
  {
    std::lock_guard<std::mutex> hold(device->Mutex());
    // The buffer owns the state and the device gets only its address, which the destructor
    // withdraws.
    device->AddBuffer(buffer->State_p.get());
  }
  *out = buffer;
  // The buffer exists in both cases. DS_NO_VIRTUALIZATION is a success code telling the caller
  // that the HRTF algorithm asked for is not applied.
  const bool virtualized = desc.guid3DAlgorithm == DS3DALG_HRTF_FULL || desc.guid3DAlgorithm == DS3DALG_HRTF_LIGHT;
  return virtualized ? DS_NO_VIRTUALIZATION : DS_OK;
}

HRESULT IDirectSoundBuffer::Duplicate(IDirectSoundBuffer** out) {
  if (IsPrimary()) return DSERR_INVALIDCALL;
  std::unique_ptr<WhSoundBufferState> copy;
  try {
    copy = std::make_unique<WhSoundBufferState>();
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  }
  IDirectSoundBuffer* buffer = new IDirectSoundBuffer(Device_p, Flags);
  {
    std::lock_guard<std::mutex> hold(Device_p->Mutex());
    // The holder is shared, not just the block inside it. When Unlock puts a new block into the
    // holder, the original and its duplicates all go over to it.
    copy->Samples_p = State_p->Samples_p;
    copy->Flags = State_p->Flags;
    copy->Format = State_p->Format;
    // The duplicate starts with the original's controls and applied 3D settings,
    // stopped at the start and without notifications.
    copy->Voice = State_p->Voice;
    copy->Voice.Playing_b = false;
    copy->Voice.Looping_b = false;
    copy->Voice.Position = 0;
    // The copied pointer still refers to the original's offsets, which the duplicate does not own.
    copy->Voice.NotifyOffsets_p = nullptr;
    copy->Voice.NotifyCount = 0;
    // The deferred set starts from the applied values, so a setting still waiting on the original
    // is not taken over.
    copy->Deferred3D.Position = copy->Voice.Position3D;
    copy->Deferred3D.MinDistance = copy->Voice.MinDistance;
    copy->Deferred3D.MaxDistance = copy->Voice.MaxDistance;
    copy->Deferred3D.Mode = copy->Voice.Mode3D;
    buffer->State_p = std::move(copy);
    Device_p->AddBuffer(buffer->State_p.get());
  }
  *out = buffer;
  return DS_OK;
}

DWORD IDirectSoundBuffer::AddRef() {
  return ++Refs;
}

DWORD IDirectSoundBuffer::Release() {
  const DWORD left = --Refs;
  if (left == 0) delete this;
  return left;
}

HRESULT IDirectSoundBuffer::QueryInterface(WhDSInterfaceId iid, void** out) {
  if (out == nullptr) return DSERR_INVALIDPARAM;
  *out = nullptr;
  switch (iid) {
  case IID_IDirectSoundBuffer:
    // This interface is the same object with one more reference, whereas the 3D interfaces are new
    // objects that hold a reference on the buffer.
    AddRef();
    *out = this;
    return DS_OK;
  case IID_IDirectSound3DBuffer:
    if (IsPrimary() || !(Flags & DSBCAPS_CTRL3D)) return DSERR_NOINTERFACE;
    *out = new IDirectSound3DBuffer(this);
    return DS_OK;
  case IID_IDirectSoundNotify:
    if (IsPrimary() || !(Flags & DSBCAPS_CTRLPOSITIONNOTIFY)) return DSERR_NOINTERFACE;
    *out = new IDirectSoundNotify(this);
    return DS_OK;
  case IID_IDirectSound3DListener:
    if (!IsPrimary() || !(Flags & DSBCAPS_CTRL3D)) return DSERR_NOINTERFACE;
    *out = new IDirectSound3DListener(this);
    return DS_OK;
  }
  return DSERR_NOINTERFACE;
}

HRESULT IDirectSoundBuffer::GetStatus(DWORD* status) {
  if (status == nullptr) return DSERR_INVALIDPARAM;
  if (IsPrimary()) {
    *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING; // the primary buffer always mixes
    return DS_OK;
  }
  std::lock_guard<std::mutex> hold(Device_p->Mutex());
  // Looping counts only while playing: Stop leaves Looping_b set, yet a stopped buffer reports 0.
  const WhMixVoice& v = State_p->Voice;
  *status = v.Playing_b ? (DSBSTATUS_PLAYING | (v.Looping_b ? DSBSTATUS_LOOPING : 0)) : 0;
  return DS_OK;
}

// The upper 32 bits of Position are whole frames and the lower 32 a fraction. 0x0000000A80000000
// is frame 10.5, which with 4-byte frames gives byte 40. The caller must hold the device mutex.
DWORD IDirectSoundBuffer::WriteCursor() const {
  return static_cast<DWORD>(State_p->Voice.Position >> 32) * State_p->Format.nBlockAlign;
}

HRESULT IDirectSoundBuffer::GetCurrentPosition(DWORD* play, DWORD* write) {
  if (IsPrimary()) return DSERR_INVALIDCALL;
  std::lock_guard<std::mutex> hold(Device_p->Mutex());
  const DWORD cursor = WriteCursor();
  if (play != nullptr) *play = cursor;
  if (write != nullptr) *write = cursor;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetCurrentPosition(DWORD offset) {
  if (IsPrimary()) return DSERR_INVALIDCALL;
  std::lock_guard<std::mutex> hold(Device_p->Mutex());
  if (offset >= State_p->Voice.SampleBytes) return DSERR_INVALIDPARAM;
  // The offset is rounded down to a whole frame and the fraction cleared: byte 10 with 4-byte
  // frames becomes frame 2, which reads back as byte 8.
  State_p->Voice.Position = static_cast<std::uint64_t>(offset / State_p->Format.nBlockAlign) << 32;
  // Play, Stop and this method raise the counter; volume, pan and frequency changes leave it
  // alone.
  ++State_p->Changes;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                                 DWORD flags) {
  if (IsPrimary()) return DSERR_PRIOLEVELNEEDED;
  if (part1 == nullptr || bytes1 == nullptr) return DSERR_INVALIDPARAM;
  *part1 = nullptr;
  *bytes1 = 0;
  if (part2 != nullptr) *part2 = nullptr;
  if (bytes2 != nullptr) *bytes2 = 0;
  const DWORD size = State_p->Voice.SampleBytes;
  // Only the length is replaced. The offset still applies, so a whole-buffer lock that starts past
  // 0 comes back in two parts.
  if (flags & DSBLOCK_ENTIREBUFFER) bytes = size;
  if (bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;

  // Writers get a private copy of the region, taken from the block of the
  // moment. The copy is made outside the device mutex: a block is never written
  // while someone else holds it, so a mix reading it meanwhile changes nothing.
  DWORD capacity = 0;
  std::unique_ptr<BYTE[]> staging;
  std::shared_ptr<std::vector<BYTE>> block;
  DWORD first = 0, second = 0;
  {
    std::lock_guard<std::mutex> hold(Device_p->Mutex());
    if (flags & DSBLOCK_FROMWRITECURSOR) offset = WriteCursor();
    if (offset >= size) return DSERR_INVALIDPARAM;
    // A region that runs past the end continues at the start. With size 1000, offset 900 and 300
    // bytes, the first part is 100 and the second 200. Comparing with size - offset avoids the
    // overflow that offset + bytes could have.
    first = bytes < size - offset ? bytes : size - offset;
    second = bytes - first;
    // This is checked before a spare is taken, so a refused call does not lose one.
    if (second > 0 && (part2 == nullptr || bytes2 == nullptr)) return DSERR_INVALIDPARAM;
    staging = Device_p->TakeSpareStaging(bytes, &capacity);
    // The extra reference makes a concurrent Unlock work on a copy instead of writing into the
    // block while it is being read below.
    block = State_p->Samples_p->Bytes_p;
  }
  if (staging == nullptr) {
    staging.reset(new (std::nothrow) BYTE[bytes]);
    capacity = bytes;
  }
  if (staging == nullptr) return DSERR_OUTOFMEMORY;
  const BYTE* samples = block->data();
  std::memcpy(staging.get(), samples + offset, first);
  if (second > 0) std::memcpy(staging.get() + first, samples, second);
  // Dropped as soon as the copy is done, since a reference kept longer would force the next Unlock
  // to replace the block.
  block.reset();

  *part1 = staging.get();
  *bytes1 = first;
  if (second > 0) {
    *part2 = staging.get() + first;
    *bytes2 = second;
  }
  LockedRegion region;
  region.Offset = offset;
  region.Bytes1 = first;
  region.Bytes2 = second;
  // Moving the pointer leaves the bytes where they are, so the addresses given to the caller stay
  // valid. Unlock finds the region again by the first of them.
  region.Staging_p = std::move(staging);
  region.Capacity = capacity;
  std::lock_guard<std::mutex> hold(Device_p->Mutex());
  Locks_v.push_back(std::move(region));
  return DS_OK;
}

namespace {

// The written parts of a locked region into a block.
void StoreRegion(std::vector<BYTE>& block, DWORD offset, const BYTE* staging, DWORD bytes1, DWORD written1,
                 DWORD written2) {
  // The second part is read from bytes1, not written1. If 100 bytes were locked before the wrap
  // and only 60 written, the rest still starts at staging + 100.
  std::memcpy(block.data() + offset, staging, written1);
  if (written2 > 0) std::memcpy(block.data(), staging + bytes1, written2);
}

} // namespace

HRESULT IDirectSoundBuffer::Unlock(void* part1, DWORD written1, void* part2, DWORD written2) {
  if (IsPrimary()) return DSERR_PRIOLEVELNEEDED;
  if (part1 == nullptr) return DSERR_INVALIDPARAM;
  // A block held only by the buffer takes the bytes in place, under the mutex
  // (a pull takes its references under it). A block a mix (or a lock's copy)
  // holds is left as it is: the bytes go into a fresh copy, made outside the
  // mutex, which replaces it for the buffer and its duplicates; the mix goes on
  // with the old one, which is kept for the next copy of that size.
  LockedRegion region;
  // While this reference is held, no other Unlock can write the block in place and its address
  // cannot be reused. Finding the same pointer again therefore proves that the copy is up to date.
  std::shared_ptr<std::vector<BYTE>> from;  // the block the copy starts from
  std::shared_ptr<std::vector<BYTE>> fresh; // released after the mutex
  {
    std::lock_guard<std::mutex> hold(Device_p->Mutex());
    auto it = Locks_v.begin();
    while (it != Locks_v.end() && it->Staging_p.get() != part1) ++it;
    if (it == Locks_v.end()) return DSERR_INVALIDPARAM;
    if (written1 > it->Bytes1 || written2 > it->Bytes2) return DSERR_INVALIDPARAM;
    if (written2 > 0 && part2 != it->Staging_p.get() + it->Bytes1) return DSERR_INVALIDPARAM;
    // The region leaves the list only after the checks, so a refused call keeps the lock open.
    // Once it is gone, a second Unlock of the same pointer finds nothing.
    region = std::move(*it);
    Locks_v.erase(it);
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> hold(Device_p->Mutex());
      std::shared_ptr<std::vector<BYTE>>& current = State_p->Samples_p->Bytes_p;
      // Suppose a mix holds block A. The first round copies A and adds the bytes, and this round
      // installs the copy if A is still current. If another Unlock has put in B meanwhile, the
      // bytes go into B or a copy of it, so neither write is lost.
      if (fresh != nullptr && current == from) {
        current.swap(fresh);
        Device_p->KeepSpareSamples(std::move(fresh));
        Device_p->KeepSpareStaging(std::move(region.Staging_p), region.Capacity);
        break;
      }
      // New references are taken under this mutex, so a count of 1 cannot rise while the bytes are
      // stored.
      if (current.use_count() == 1) {
        std::atomic_thread_fence(std::memory_order_acquire); // after the last pull's reads of it
        StoreRegion(*current, region.Offset, region.Staging_p.get(), region.Bytes1, written1, written2);
        Device_p->KeepSpareStaging(std::move(region.Staging_p), region.Capacity);
        break;
      }
      // Held, or replaced by another unlock since the copy began: copy (again) from the block of now.
      from = current;
      // The block from an earlier round is reused. If there is no spare either, one is allocated
      // below, outside the mutex.
      if (fresh == nullptr) fresh = Device_p->TakeSpareSamples(static_cast<DWORD>(from->size()));
    }
    try {
      if (fresh == nullptr || fresh->size() != from->size())
        fresh = std::make_shared<std::vector<BYTE>>(*from);
      else
        std::memcpy(fresh->data(), from->data(), from->size());
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> hold(Device_p->Mutex());
      Locks_v.push_back(std::move(region)); // still locked: the caller may unlock again
      return DSERR_OUTOFMEMORY;
    }
    // The staging memory is given up only when the loop ends, so each round can store the same
    // bytes again.
    StoreRegion(*fresh, region.Offset, region.Staging_p.get(), region.Bytes1, written1, written2);
  }
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Play(DWORD reserved, DWORD /*priority*/, DWORD flags) {
  if (reserved != 0) return DSERR_INVALIDPARAM;
  // The primary buffer counts as constantly looping, so a looping request has nothing to change
  // and any other is refused.
  if (IsPrimary()) return (flags & DSBPLAY_LOOPING) ? DS_OK : DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(Device_p->Mutex());
  // Position is left alone, so Play after Stop goes on from where the buffer stood.
  State_p->Voice.Playing_b = true;
  State_p->Voice.Looping_b = (flags & DSBPLAY_LOOPING) != 0;
  ++State_p->Changes;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::Stop() {
  if (IsPrimary()) return DSERR_PRIOLEVELNEEDED;
  std::lock_guard<std::mutex> hold(Device_p->Mutex());
  State_p->Voice.Playing_b = false;
  ++State_p->Changes;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetVolume(LONG volume) {
  // The flag is checked for both kinds of buffer, but on the primary the value becomes the
  // device's master volume.
  if (!(Flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(Device_p->Mutex());
  (IsPrimary() ? Device_p->Listener.MasterVolume : State_p->Voice.Volume) = volume;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetVolume(LONG* volume) {
  if (volume == nullptr) return DSERR_INVALIDPARAM;
  if (!(Flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> hold(Device_p->Mutex());
  *volume = IsPrimary() ? Device_p->Listener.MasterVolume : State_p->Voice.Volume;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetPan(LONG pan) {
  if (IsPrimary() || !(Flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(Device_p->Mutex());
  State_p->Voice.Pan = pan;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetPan(LONG* pan) {
  if (pan == nullptr) return DSERR_INVALIDPARAM;
  if (IsPrimary() || !(Flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> hold(Device_p->Mutex());
  *pan = State_p->Voice.Pan;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::SetFrequency(DWORD frequency) {
  if (IsPrimary() || !(Flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX))
    return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> hold(Device_p->Mutex());
  State_p->Voice.Frequency = frequency;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetFrequency(DWORD* frequency) {
  if (frequency == nullptr) return DSERR_INVALIDPARAM;
  if (IsPrimary() || !(Flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard<std::mutex> hold(Device_p->Mutex());
  // A stored frequency of 0 stands for the format's own rate, so a 22,050 Hz buffer set to
  // DSBFREQUENCY_ORIGINAL reads back 22,050.
  const WhMixVoice& v = State_p->Voice;
  *frequency = v.Frequency != 0 ? v.Frequency : v.SampleRate;
  return DS_OK;
}

HRESULT IDirectSoundBuffer::GetFormat(WAVEFORMATEX* format) {
  if (format == nullptr) return DSERR_INVALIDPARAM;
  // This must come before the copy, because a primary buffer has no state to read a format from.
  if (IsPrimary()) return DSERR_INVALIDCALL;
  *format = State_p->Format;
  return DS_OK;
}
