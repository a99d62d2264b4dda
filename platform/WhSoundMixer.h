// The software mixer of the sound device. Mixing is a pure function: from the
// voices' states and the listener it makes the next output frames (16-bit stereo)
// and moves each voice's play cursor on, reporting the position notifications
// the cursors passed. The same input always gives the same output.
#pragma once

#include "platform/WhMixListener.h"
#include "platform/WhMixVoice.h"
#include "platform/WhTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct WhMixGains {
  double Left = 1.0;
  double Right = 1.0;
};

// A notification the play cursor passed: the voice's index in the mixed list and
// the offset's index in its ascending list.
struct WhMixNotification {
  std::size_t Voice = 0;
  DWORD Offset = 0;
};

class WhSoundMixer {
public:
  static double VolumeToGain(LONG hundredthsDb);   // 10^(v / 2000); exactly 0 at -10000 and below, 1 at 0 and above
  static WhMixGains PanToGains(LONG pan);          // the opposite channel attenuated by |pan| / 100 dB
  static double DistanceGain(double distance, double minDistance, double maxDistance, double rolloff,
                             bool muteAtMax);      // 1 inside the minimum, min / (min + rolloff (d - min)) beyond, held or muted past the maximum
  static WhMixGains PositionGains(const WhMixVoice& voice,
                                  const WhMixListener& listener); // distance gain and the far ear's loss by azimuth; 1, 1 without 3D
  static WhMixGains VoiceGains(const WhMixVoice& voice,
                               const WhMixListener& listener);    // master volume x volume x pan x position, per channel
  static std::uint64_t Step(DWORD rate, DWORD outputRate);        // source frames per output frame, 32.32 fixed point
  static WORD BlockAlign(const WhMixVoice& voice);                // bytes per sample frame; 0 for an unusable format

  // Mixes the next frames: out receives frames x 2 samples (left, right). Voices
  // are read in list order; each playing voice's cursor moves on (looping ones
  // wrap, one-shot ones stop at their end with the cursor back at 0). Each
  // notification the cursor passes, from where it was to where it is now, is
  // appended to fired (when given) in the order the cursor passed them.
  static void Mix(const WhMixListener& listener, WhMixVoice* const* voices, std::size_t count, DWORD outputRate,
                  std::int16_t* out, DWORD frames, std::vector<WhMixNotification>* fired);
};
