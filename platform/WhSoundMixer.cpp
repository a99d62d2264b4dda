#include "platform/WhSoundMixer.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFraction = 1.0 / 4294967296.0;

double Dot(const WhMixVector& a, const WhMixVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

WhMixVector Cross(const WhMixVector& a, const WhMixVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Length(const WhMixVector& v) { return std::sqrt(Dot(v, v)); }

// The listener's right-hand axis in the left-handed frame: top x front.
WhMixVector RightAxis(const WhMixListener& listener) {
  WhMixVector right = Cross(listener.Top, listener.Front);
  const double len = Length(right);
  if (!(len > 1e-12)) return {1.0, 0.0, 0.0};
  return {right.x / len, right.y / len, right.z / len};
}

// One channel of one frame as a 16-bit-scaled value, for each sample layout.
template <WORD Bits>
double SampleAt(const BYTE* samples, DWORD frame, int channel, WORD blockAlign) {
  const BYTE* p = samples + static_cast<std::size_t>(frame) * blockAlign;
  if constexpr (Bits == 8) {
    return (static_cast<int>(p[channel]) - 128) * 256.0;
  } else {
    const BYTE* s = p + channel * 2;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(s[0] | (s[1] << 8)));
  }
}

// A mixed value as a 16-bit sample: clipped, halves rounded away from zero as
// lround does, no number (which no voice should give) silent; without a library
// call or a data-dependent branch. The clipped value in 16.16 fixed point is
// exact enough: truncation keeps which side of a half it lies on.
std::int16_t ToSample(double x) {
  x = x == x ? x : 0.0;
  x = std::min(std::max(x, -32768.0), 32767.0);
  const auto fixed = static_cast<std::int32_t>(x * 65536.0);
  return static_cast<std::int16_t>((fixed + 32768 - (fixed < 0 ? 1 : 0)) >> 16);
}

// Appends the notifications whose offsets lie in [fromByte, toByte).
void FireRange(const WhMixVoice& v, std::size_t voiceIndex, DWORD fromByte, DWORD toByte,
               std::vector<WhMixNotification>* fired) {
  if (fired == nullptr || v.NotifyOffsets_p == nullptr) return;
  for (DWORD i = 0; i < v.NotifyCount; ++i) {
    const DWORD o = v.NotifyOffsets_p[i];
    if (o >= fromByte && o < toByte) fired->push_back({voiceIndex, i});
  }
}

// A cursor at or past the end of the samples: reports the range up to the end;
// a looping voice goes on from the start, a one-shot voice stops with its cursor
// at 0 (false).
bool WrapAtEnd(WhMixVoice& v, std::size_t voiceIndex, std::uint64_t wrap, WORD blockAlign, std::uint64_t& pos,
               DWORD& rangeStart, std::vector<WhMixNotification>* fired) {
  while (pos >= wrap) {
    FireRange(v, voiceIndex, rangeStart * blockAlign, v.SampleBytes, fired);
    if (!v.Looping_b) {
      v.Playing_b = false;
      v.Position = 0;
      return false;
    }
    pos -= wrap;
    rangeStart = 0;
  }
  return true;
}

// The frame loop of MixVoice for one sample layout, so that no format test is
// left inside it. Returns false when a one-shot voice reached its end (it is
// then stopped with its cursor at 0); otherwise pos and rangeStart are where the
// cursor and the unreported range stand.
template <WORD Bits, WORD Channels>
bool MixFrames(WhMixVoice& v, std::size_t voiceIndex, const WhMixGains& gains, bool downmix, std::uint64_t step,
               DWORD frameCount, double* acc, DWORD frames, std::uint64_t& pos, DWORD& rangeStart,
               std::vector<WhMixNotification>* fired) {
  const WORD blockAlign = static_cast<WORD>(Channels * Bits / 8);
  const BYTE* samples = v.Samples_p;
  const bool looping = v.Looping_b;
  const std::uint64_t wrap = static_cast<std::uint64_t>(frameCount) << 32;
  // A whole-frame step from a whole-frame cursor never interpolates: runs of
  // frames up to the end of the samples are then plain scaled copies (music at
  // the output rate), with the same sums as the general loop below.
  if ((step & 0xFFFFFFFFu) == 0 && (pos & 0xFFFFFFFFu) == 0 && !(Channels == 2 && downmix)) {
    const DWORD stride = static_cast<DWORD>(step >> 32);
    DWORD i = 0;
    while (i < frames) {
      DWORD f = static_cast<DWORD>(pos >> 32);
      const DWORD left = frameCount - f; // frames up to the end, at least 1
      const DWORD steps = stride == 0 ? frames - i : std::min<DWORD>(frames - i, (left + stride - 1) / stride);
      for (DWORD k = 0; k < steps; ++k, ++i, f += stride) {
        const double l = SampleAt<Bits>(samples, f, 0, blockAlign);
        const double r = Channels == 2 ? SampleAt<Bits>(samples, f, 1, blockAlign) : l;
        acc[2 * i] += l * gains.Left;
        acc[2 * i + 1] += r * gains.Right;
      }
      pos += step * steps;
      if (!WrapAtEnd(v, voiceIndex, wrap, blockAlign, pos, rangeStart, fired)) return false;
    }
    return true;
  }
  for (DWORD i = 0; i < frames; ++i) {
    const DWORD f = static_cast<DWORD>(pos >> 32);
    const DWORD next = f + 1 < frameCount ? f + 1 : (looping ? 0 : f);
    const double frac = static_cast<double>(pos & 0xFFFFFFFFu) * kFraction;
    double left = SampleAt<Bits>(samples, f, 0, blockAlign);
    double right = Channels == 2 ? SampleAt<Bits>(samples, f, 1, blockAlign) : left;
    if (frac != 0.0) {
      const double left1 = SampleAt<Bits>(samples, next, 0, blockAlign);
      const double right1 = Channels == 2 ? SampleAt<Bits>(samples, next, 1, blockAlign) : left1;
      left += (left1 - left) * frac;
      right += (right1 - right) * frac;
    }
    if (Channels == 2 && downmix) left = right = (left + right) * 0.5;
    acc[2 * i] += left * gains.Left;
    acc[2 * i + 1] += right * gains.Right;

    pos += step;
    if (!WrapAtEnd(v, voiceIndex, wrap, blockAlign, pos, rangeStart, fired)) return false;
  }
  return true;
}

void MixVoice(WhMixVoice& v, std::size_t voiceIndex, const WhMixListener& listener, DWORD outputRate, double* acc,
              DWORD frames, std::vector<WhMixNotification>* fired) {
  if (!v.Playing_b) return;
  const WORD blockAlign = WhSoundMixer::BlockAlign(v);
  const DWORD frameCount = blockAlign == 0 || v.Samples_p == nullptr ? 0 : v.SampleBytes / blockAlign;
  if (frameCount == 0) {
    v.Playing_b = false;
    v.Position = 0;
    return;
  }
  const std::uint64_t wrap = static_cast<std::uint64_t>(frameCount) << 32;
  std::uint64_t pos = v.Position < wrap ? v.Position : 0;
  const std::uint64_t step = WhSoundMixer::Step(v.Frequency != 0 ? v.Frequency : v.SampleRate, outputRate);
  const WhMixGains gains = WhSoundMixer::VoiceGains(v, listener);
  const bool downmix = v.Has3D_b && v.Mode3D != 2 && v.Channels == 2;
  DWORD rangeStart = static_cast<DWORD>(pos >> 32);

  bool goesOn = false;
  if (v.BitsPerSample == 16)
    goesOn = v.Channels == 2
                 ? MixFrames<16, 2>(v, voiceIndex, gains, downmix, step, frameCount, acc, frames, pos, rangeStart, fired)
                 : MixFrames<16, 1>(v, voiceIndex, gains, downmix, step, frameCount, acc, frames, pos, rangeStart, fired);
  else
    goesOn = v.Channels == 2
                 ? MixFrames<8, 2>(v, voiceIndex, gains, downmix, step, frameCount, acc, frames, pos, rangeStart, fired)
                 : MixFrames<8, 1>(v, voiceIndex, gains, downmix, step, frameCount, acc, frames, pos, rangeStart, fired);
  if (!goesOn) return;
  // Bytes past the last whole frame belong to the end of the buffer for notifications.
  const DWORD end = static_cast<DWORD>(pos >> 32);
  FireRange(v, voiceIndex, rangeStart * blockAlign, end == frameCount ? v.SampleBytes : end * blockAlign, fired);
  v.Position = pos;
}

} // namespace

double WhSoundMixer::VolumeToGain(LONG hundredthsDb) {
  if (hundredthsDb <= -10000) return 0.0;
  if (hundredthsDb >= 0) return 1.0;
  return std::pow(10.0, hundredthsDb / 2000.0);
}

WhMixGains WhSoundMixer::PanToGains(LONG pan) {
  WhMixGains g;
  if (pan > 0) g.Left = VolumeToGain(-pan);
  if (pan < 0) g.Right = VolumeToGain(pan);
  return g;
}

double WhSoundMixer::DistanceGain(double distance, double minDistance, double maxDistance, double rolloff,
                                  bool muteAtMax) {
  if (!(distance >= 0.0)) distance = 0.0;
  if (distance > maxDistance) {
    if (muteAtMax) return 0.0;
    distance = maxDistance;
  }
  if (distance <= minDistance) return 1.0;
  const double falloff = rolloff * (distance - minDistance);
  if (!(falloff > 0.0)) return 1.0;
  return minDistance / (minDistance + falloff);
}

WhMixGains WhSoundMixer::PositionGains(const WhMixVoice& voice, const WhMixListener& listener) {
  WhMixGains g;
  if (!voice.Has3D_b || voice.Mode3D == 2) return g;
  WhMixVector rel = voice.Position3D;
  double lateral = rel.x; // head-relative positions are already in the listener's frame
  if (voice.Mode3D != 1) {
    rel = {rel.x - listener.Position.x, rel.y - listener.Position.y, rel.z - listener.Position.z};
    lateral = Dot(rel, RightAxis(listener));
  }
  const double distance = Length(rel);
  const double gain =
      DistanceGain(distance, voice.MinDistance, voice.MaxDistance, listener.RolloffFactor, voice.MuteAtMaxDistance_b);
  // The ear turned away loses level with the sine of the azimuth: nothing straight
  // ahead, above or behind, everything at 90 degrees to the side.
  const double side = distance > 0.0 ? std::clamp(lateral / distance, -1.0, 1.0) : 0.0;
  g.Left = gain * (side > 0.0 ? 1.0 - side : 1.0);
  g.Right = gain * (side < 0.0 ? 1.0 + side : 1.0);
  return g;
}

WhMixGains WhSoundMixer::VoiceGains(const WhMixVoice& voice, const WhMixListener& listener) {
  const double level = VolumeToGain(listener.MasterVolume) * VolumeToGain(voice.Volume);
  const WhMixGains pan = PanToGains(voice.Pan);
  const WhMixGains pos = PositionGains(voice, listener);
  return {level * pan.Left * pos.Left, level * pan.Right * pos.Right};
}

std::uint64_t WhSoundMixer::Step(DWORD rate, DWORD outputRate) {
  if (outputRate == 0) return 0;
  return (static_cast<std::uint64_t>(rate) << 32) / outputRate;
}

WORD WhSoundMixer::BlockAlign(const WhMixVoice& voice) {
  if (voice.Channels != 1 && voice.Channels != 2) return 0;
  if (voice.BitsPerSample != 8 && voice.BitsPerSample != 16) return 0;
  return static_cast<WORD>(voice.Channels * voice.BitsPerSample / 8);
}

void WhSoundMixer::Mix(const WhMixListener& listener, WhMixVoice* const* voices, std::size_t count, DWORD outputRate,
                       std::int16_t* out, DWORD frames, std::vector<WhMixNotification>* fired) {
  if (out == nullptr || frames == 0) return;
  // The sums of one call; kept per thread, so that a call allocates nothing once it has run with as many frames.
  thread_local std::vector<double> acc;
  acc.assign(static_cast<std::size_t>(frames) * 2, 0.0);
  if (outputRate != 0) {
    for (std::size_t i = 0; i < count; ++i)
      if (voices[i] != nullptr) MixVoice(*voices[i], i, listener, outputRate, acc.data(), frames, fired);
  }
  for (std::size_t k = 0; k < acc.size(); ++k) out[k] = ToSample(acc[k]);
}
