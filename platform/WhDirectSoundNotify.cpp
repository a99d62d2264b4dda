/*
 * Installs the sorted offsets and events of a secondary buffer's position notifications. The
 * object holds a counted reference on its buffer and writes into that buffer's state. New lists
 * are built before the device mutex is taken, then checked and swapped in under it.
 */
#include "platform/WhDirectSoundNotify.h"

#include "platform/WhDirectSoundBuffer.h"
#include "platform/WhSoundDevice.h"

#include <algorithm>
#include <numeric>

IDirectSoundNotify::IDirectSoundNotify(IDirectSoundBuffer* buffer) : Buffer_p(buffer) {
  Buffer_p->AddRef();
}

IDirectSoundNotify::~IDirectSoundNotify() {
  Buffer_p->Release();
}

DWORD IDirectSoundNotify::AddRef() {
  return ++Refs;
}

DWORD IDirectSoundNotify::Release() {
  const DWORD left = --Refs;
  if (left == 0) delete this;
  return left;
}

HRESULT IDirectSoundNotify::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) {
  if (count > 0 && positions == nullptr) return DSERR_INVALIDPARAM;
  if (count > DSBNOTIFICATIONS_MAX) return DSERR_INVALIDPARAM;
  WhSoundDevice& device = *Buffer_p->Device_p;
  WhSoundBufferState& s = *Buffer_p->State_p;

  // Order the positions by offset, earlier entries first among equal offsets.
  std::vector<DWORD> order(count);
  // Sorting indices leaves the caller's array untouched: offsets 800, 0, 800 give the order 1, 0,
  // 2.
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(),
                   [&](DWORD a, DWORD b) { return positions[a].dwOffset < positions[b].dwOffset; });
  std::vector<DWORD> offsets;
  std::vector<WhEvent*> events;
  offsets.reserve(count);
  events.reserve(count);
  auto dropEvents = [](std::vector<WhEvent*>& list) {
    for (WhEvent* e : list) e->Release();
    list.clear();
  };
  for (DWORD i : order) {
    WhEvent* e = WhEvent::Acquire(positions[i].hEventNotify);
    // One bad handle refuses the whole set, so the events acquired so far are given back.
    if (e == nullptr) {
      dropEvents(events);
      return DSERR_INVALIDPARAM;
    }
    offsets.push_back(positions[i].dwOffset);
    events.push_back(e);
  }

  HRESULT result = DS_OK;
  {
    std::lock_guard<std::mutex> hold(device.Mutex());
    if (s.Voice.Playing_b) result = DSERR_INVALIDCALL;
    // An offset past the end overrides the playing error, and either one leaves the old
    // notifications in place.
    for (DWORD o : offsets)
      if (o >= s.Voice.SampleBytes) result = DSERR_INVALIDPARAM;
    if (result == DS_OK) {
      s.NotifyOffsets_v.swap(offsets);
      s.NotifyEvents_vp.swap(events); // events now holds the old list
      // The swap exchanged the vectors' storage, so the voice's raw pointer and count must follow.
      s.Voice.NotifyOffsets_p = s.NotifyOffsets_v.data();
      s.Voice.NotifyCount = static_cast<DWORD>(s.NotifyOffsets_v.size());
      ++s.Changes;
    }
  }
  dropEvents(events); // the replaced list, or the refused new one
  return result;
}
