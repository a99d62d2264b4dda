// One voice of the software mixer (WhSoundMixer): a buffer's samples, format,
// controls, play cursor, 3D placement and position notifications.
#pragma once

#include "platform/WhMixVector.h"
#include "platform/WhTypes.h"

#include <cstdint>

// One buffer as the mixer sees it. Positions are in DirectSound's left-handed frame.
struct WhMixVoice {
  const BYTE* Samples_p = nullptr; // interleaved PCM: 8-bit unsigned or 16-bit signed little-endian
  DWORD SampleBytes = 0;
  WORD Channels = 1;               // 1 or 2
  WORD BitsPerSample = 16;         // 8 or 16
  DWORD SampleRate = 22050;        // rate the samples were made at
  DWORD Frequency = 0;             // playback rate in Hz; 0 plays at the sample rate
  LONG Volume = 0;                 // hundredths of a decibel, -10000 (silent) to 0
  LONG Pan = 0;                    // -10000 (left only) to 10000 (right only)
  bool Playing_b = false;
  bool Looping_b = false;
  std::uint64_t Position = 0;      // play cursor in sample frames, 32.32 fixed point

  bool Has3D_b = false;            // positioned relative to the listener
  DWORD Mode3D = 0;                // 0 normal, 1 relative to the listener's head, 2 no 3D processing
  WhMixVector Position3D;
  double MinDistance = 1.0;
  double MaxDistance = 1000000000.0;
  bool MuteAtMaxDistance_b = false;

  const DWORD* NotifyOffsets_p = nullptr; // byte offsets in ascending order
  DWORD NotifyCount = 0;
};
