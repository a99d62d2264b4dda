/*
 * Drives the mixer with tiny hand-made sounds and compares each output sample with a value worked
 * out by hand. The helpers build sample bytes, wrap them in a playing voice and mix a list of
 * voices into interleaved left and right samples. Mixing changes the voices themselves: their
 * cursor moves on and one-shot voices stop, so a second mix of the same voice continues where the
 * first left off. Several tests depend on that, while table-driven ones build a new voice for each
 * case. The cursor is a 32.32 fixed-point count of source frames.
 */
#include "platform/WhSoundMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Output rate of each mix and default rate of a voice, so that unless a test says otherwise one
// output frame uses exactly one source frame and samples can be compared directly.
constexpr DWORD kRate = 44100;

// Little-endian 16-bit samples as the bytes a buffer holds.
std::vector<BYTE> Pcm16(const std::vector<int>& samples) {
  std::vector<BYTE> bytes;
  for (int s : samples) {
    // Going through the unsigned type makes the shift below work on the two's complement bits:
    // -200 becomes 0xFF38 and is stored as 0x38, 0xFF.
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(s));
    bytes.push_back(static_cast<BYTE>(u & 0xFF));
    bytes.push_back(static_cast<BYTE>(u >> 8));
  }
  return bytes;
}

// The voice keeps a pointer into bytes, not a copy, so the vector must outlive the voice and must
// not be resized while the voice is in use.
WhMixVoice Voice(const std::vector<BYTE>& bytes, WORD channels, WORD bits, DWORD rate = kRate) {
  WhMixVoice v;
  v.Samples_p = bytes.data();
  v.SampleBytes = static_cast<DWORD>(bytes.size());
  v.Channels = channels;
  v.BitsPerSample = bits;
  v.SampleRate = rate;
  v.Playing_b = true;
  return v;
}

// Mixes the voices for a number of frames; returns interleaved left/right samples.
std::vector<int> Mix(std::vector<WhMixVoice*> voices, DWORD frames, const WhMixListener& listener = {},
                     std::vector<WhMixNotification>* fired = nullptr) {
  // The buffer starts with a nonzero value so that a frame the mixer leaves unwritten, or adds to
  // instead of overwriting, fails the comparison; silence has to come out as real zeros.
  std::vector<std::int16_t> out(frames * 2, 12345);
  WhSoundMixer::Mix(listener, voices.data(), voices.size(), kRate, out.data(), frames, fired);
  return std::vector<int>(out.begin(), out.end());
}

// One side is enough for mono voices without pan or position, where both sides are equal.
std::vector<int> Left(const std::vector<int>& lr) {
  std::vector<int> l;
  for (size_t i = 0; i < lr.size(); i += 2) l.push_back(lr[i]);
  return l;
}

// Whole frames sit in the upper 32 bits of a cursor and the fraction in the lower 32, so one and a
// half frames is Frames(1) plus half of Frames(1).
std::uint64_t Frames(std::uint64_t n) { return n << 32; }

} // namespace

// Levels are hundredths of a decibel: gain is 10 to the power of level / 2000, so -602 gives about
// 0.500035. Levels above 0 are held at full gain, and -10000 and below are silence.
TEST(WhSoundMixer, VolumeAndPanLaws) {
  struct Case {
    LONG Hundredths;
    double Gain;
  };
  const Case volumes[] = {{0, 1.0},        {-2000, 0.1},  {-4000, 0.01}, {-602, 0.500035},
                          {-10000, 0.0},   {-12000, 0.0}, {500, 1.0},    {-1, 0.998849}};
  for (const Case& c : volumes) EXPECT_NEAR(WhSoundMixer::VolumeToGain(c.Hundredths), c.Gain, 1e-5) << c.Hundredths;
  // The exact check is needed because the plain formula gives 0.00001 at -10000, which the
  // tolerance above would accept as zero.
  EXPECT_EQ(WhSoundMixer::VolumeToGain(-10000), 0.0);

  struct PanCase {
    LONG Pan;
    double Left, Right;
  };
  // Pan only ever lowers one side: positive values attenuate the left, negative values the right,
  // by the same decibel law, and the other side stays at full gain.
  const PanCase pans[] = {{0, 1.0, 1.0}, {2000, 0.1, 1.0}, {-2000, 1.0, 0.1}, {10000, 0.0, 1.0}, {-10000, 1.0, 0.0}};
  for (const PanCase& c : pans) {
    const WhMixGains g = WhSoundMixer::PanToGains(c.Pan);
    EXPECT_NEAR(g.Left, c.Left, 1e-12) << c.Pan;
    EXPECT_NEAR(g.Right, c.Right, 1e-12) << c.Pan;
  }
}

TEST(WhSoundMixer, VolumePanAndMasterScaleMixedSamples) {
  const std::vector<BYTE> data = Pcm16({10000, 10000, 10000, 10000});
  struct Case {
    LONG Volume, Pan, Master;
    int Left, Right;
  };
  // The gains multiply: volume -2000 with pan 2000 leaves 10000 * 0.1 * 0.1 = 100 on the left and
  // 1000 on the right. The -600 case also fixes rounding to nearest, as 5011.87 must give 5012.
  const Case cases[] = {
      {0, 0, 0, 10000, 10000},        {-2000, 0, 0, 1000, 1000},   {-2000, 2000, 0, 100, 1000},
      {0, -4000, 0, 10000, 100},      {0, 0, -2000, 1000, 1000},   {-2000, 0, -2000, 100, 100},
      {-10000, 0, 0, 0, 0},           {0, 10000, 0, 0, 10000},     {-600, 0, 0, 5012, 5012},
  };
  for (const Case& c : cases) {
    WhMixVoice v = Voice(data, 1, 16);
    v.Volume = c.Volume;
    v.Pan = c.Pan;
    WhMixListener l;
    l.MasterVolume = c.Master;
    const std::vector<int> out = Mix({&v}, 2, l);
    EXPECT_EQ(out, (std::vector<int>{c.Left, c.Right, c.Left, c.Right}))
        << "volume " << c.Volume << " pan " << c.Pan << " master " << c.Master;
  }
}

// Eight-bit samples are unsigned around 128 and scale by 256, so 0 gives -32768, 64 gives -16384
// and 255 gives 32512, not 32767. Sixteen-bit samples pass unchanged, and mono goes to both sides.
TEST(WhSoundMixer, ConvertsEveryFormatToSixteenBitStereo) {
  const std::vector<BYTE> mono8 = {0, 128, 255, 64};
  WhMixVoice a = Voice(mono8, 1, 8);
  EXPECT_EQ(Mix({&a}, 4), (std::vector<int>{-32768, -32768, 0, 0, 32512, 32512, -16384, -16384}));

  const std::vector<BYTE> stereo8 = {0, 255, 192, 128};
  WhMixVoice b = Voice(stereo8, 2, 8);
  EXPECT_EQ(Mix({&b}, 2), (std::vector<int>{-32768, 32512, 16384, 0}));

  const std::vector<BYTE> mono16 = Pcm16({-32768, 32767, -1, 300});
  WhMixVoice c = Voice(mono16, 1, 16);
  EXPECT_EQ(Mix({&c}, 4), (std::vector<int>{-32768, -32768, 32767, 32767, -1, -1, 300, 300}));

  const std::vector<BYTE> stereo16 = Pcm16({100, -200, 3000, -4000});
  WhMixVoice d = Voice(stereo16, 2, 16);
  EXPECT_EQ(Mix({&d}, 2), (std::vector<int>{100, -200, 3000, -4000}));

  // Unusable formats play nothing and stop.
  WhMixVoice e = Voice(stereo16, 3, 16);
  EXPECT_EQ(Mix({&e}, 2), (std::vector<int>{0, 0, 0, 0}));
  EXPECT_FALSE(e.Playing_b);
}

TEST(WhSoundMixer, ResamplesByFrequencyWithLinearInterpolation) {
  const std::vector<BYTE> data = Pcm16({0, 1000, 2000, 3000, 4000, 5000, 6000, 7000});
  {
    // A 22,050 Hz sound at 44,100 Hz: every second output frame lies halfway.
    WhMixVoice v = Voice(data, 1, 16, 22050);
    EXPECT_EQ(Left(Mix({&v}, 6)), (std::vector<int>{0, 500, 1000, 1500, 2000, 2500}));
    // Six output frames at half a source frame each move the cursor by three.
    EXPECT_EQ(v.Position, Frames(3));
  }
  {
    // The playback frequency overrides the sample rate: twice as fast skips every other frame.
    WhMixVoice v = Voice(data, 1, 16);
    v.Frequency = 88200;
    EXPECT_EQ(Left(Mix({&v}, 3)), (std::vector<int>{0, 2000, 4000}));
    EXPECT_EQ(v.Position, Frames(6));
  }
  {
    WhMixVoice v = Voice(data, 1, 16);
    v.Frequency = 11025;
    EXPECT_EQ(Left(Mix({&v}, 6)), (std::vector<int>{0, 250, 500, 750, 1000, 1250}));
    // The step is 11025 / 44100 = 0.25, so six output frames end at 1.5; the fraction must survive
    // between mixes or the pitch would drift.
    EXPECT_EQ(v.Position, Frames(1) + (Frames(1) >> 1));
  }
  {
    // The last frame of a one-shot sound is held, not blended with the start.
    const std::vector<BYTE> two = Pcm16({0, 1000});
    WhMixVoice v = Voice(two, 1, 16, 22050);
    // Two source frames at half speed last four output frames. The fourth is at 1.5, where no next
    // frame exists, so 1000 is repeated; the fifth is past the end and silent.
    EXPECT_EQ(Left(Mix({&v}, 5)), (std::vector<int>{0, 500, 1000, 1000, 0}));
    EXPECT_FALSE(v.Playing_b);
  }
  {
    // A looping sound blends its last frame into its first.
    const std::vector<BYTE> two = Pcm16({0, 1000});
    WhMixVoice v = Voice(two, 1, 16, 22050);
    v.Looping_b = true;
    // At 1.5 the next frame is the first one again, giving (1000 + 0) / 2 = 500.
    EXPECT_EQ(Left(Mix({&v}, 5)), (std::vector<int>{0, 500, 1000, 500, 0}));
    EXPECT_TRUE(v.Playing_b);
  }
}

TEST(WhSoundMixer, LoopingWrapsAndOneShotStopsAtItsEnd) {
  const std::vector<BYTE> data = Pcm16({1, 2, 3, 4});
  WhMixVoice loop = Voice(data, 1, 16);
  loop.Looping_b = true;
  EXPECT_EQ(Left(Mix({&loop}, 10)), (std::vector<int>{1, 2, 3, 4, 1, 2, 3, 4, 1, 2}));
  EXPECT_TRUE(loop.Playing_b);
  // Ten frames through a four-frame loop leave the cursor at 10 - 8 = 2, and the next mix goes on
  // from there.
  EXPECT_EQ(loop.Position, Frames(2));
  EXPECT_EQ(Left(Mix({&loop}, 3)), (std::vector<int>{3, 4, 1}));

  WhMixVoice once = Voice(data, 1, 16);
  once.Position = Frames(1);
  EXPECT_EQ(Left(Mix({&once}, 5)), (std::vector<int>{2, 3, 4, 0, 0}));
  EXPECT_FALSE(once.Playing_b);
  // Reaching the end rewinds the cursor, so setting Playing_b again starts the sound from its
  // beginning.
  EXPECT_EQ(once.Position, 0u);
  EXPECT_EQ(Left(Mix({&once}, 2)), (std::vector<int>{0, 0})); // stopped voices add nothing

  // A stopped voice keeps its cursor.
  WhMixVoice paused = Voice(data, 1, 16);
  paused.Playing_b = false;
  paused.Position = Frames(2);
  Mix({&paused}, 4);
  EXPECT_EQ(paused.Position, Frames(2));
}

// The sum is clipped, not wrapped: 40000 becomes 32767 and -40000 becomes -32768. The last pair
// adds up to exactly 32767, the largest value that needs no clipping.
TEST(WhSoundMixer, MixesVoicesAndClipsTheSum) {
  const std::vector<BYTE> a = Pcm16({20000, -20000, 1000, 30000});
  const std::vector<BYTE> b = Pcm16({20000, -20000, -300, 2767});
  WhMixVoice va = Voice(a, 1, 16);
  WhMixVoice vb = Voice(b, 1, 16);
  EXPECT_EQ(Left(Mix({&va, &vb}, 4)), (std::vector<int>{32767, -32768, 700, 32767}));
}

// Distance is held between minimum and maximum, and the gain is min / (min + rolloff * (distance -
// min)): at distance 4 with roll-off 2 it is 1/7, so 8000 gives 1143. The side away from the
// source is then scaled by 1 minus the sine of its angle off the centre plane, which is why 45
// degrees leaves 1 - 1/sqrt(2) there and a source straight to one side leaves 0.
TEST(WhSoundMixer, ThreeDimensionalDistanceAndAzimuth) {
  const std::vector<BYTE> data = Pcm16({8000});
  const double r2 = std::sqrt(2.0);
  struct Case {
    const char* What;
    WhMixVector Source;
    double Min, Max, Rolloff;
    bool Mute;
    DWORD Mode;
    WhMixVector ListenerPos, Front, Top;
    int Left, Right;
  };
  // With this front and top, +x is to the listener's right. The right-hand direction is the cross
  // product of top and front, so turning both over, as in the upside down case, keeps +x on the
  // right.
  const WhMixVector origin{0, 0, 0}, ahead{0, 0, 1}, up{0, 1, 0};
  // Mode 1 reads the source position relative to the listener and ignores the listener's own
  // position and orientation; mode 2 skips distance and direction altogether. Muting begins beyond
  // the maximum distance, not at it.
  const Case cases[] = {
      {"inside the minimum", {0, 0, 1}, 1, 1e9, 1, false, 0, origin, ahead, up, 8000, 8000},
      {"four times the minimum", {0, 0, 4}, 1, 1e9, 1, false, 0, origin, ahead, up, 2000, 2000},
      {"roll-off 2", {0, 0, 4}, 1, 1e9, 2, false, 0, origin, ahead, up, 1143, 1143},
      {"roll-off 0", {0, 0, 400}, 1, 1e9, 0, false, 0, origin, ahead, up, 8000, 8000},
      {"minimum 2", {0, 0, 4}, 2, 1e9, 1, false, 0, origin, ahead, up, 4000, 4000},
      {"behind", {0, 0, -2}, 1, 1e9, 1, false, 0, origin, ahead, up, 4000, 4000},
      {"overhead", {0, 2, 0}, 1, 1e9, 1, false, 0, origin, ahead, up, 4000, 4000},
      {"hard right", {3, 0, 0}, 1, 1e9, 1, false, 0, origin, ahead, up, 0, 2667},
      {"hard left", {-1, 0, 0}, 1, 1e9, 1, false, 0, origin, ahead, up, 8000, 0},
      {"45 degrees right", {1, 0, 1}, 1, 1e9, 1, false, 0, origin, ahead, up,
       static_cast<int>(std::lround(8000 / r2 * (1 - 1 / r2))), static_cast<int>(std::lround(8000 / r2))},
      {"held at the maximum", {0, 0, 10}, 1, 2, 1, false, 0, origin, ahead, up, 4000, 4000},
      {"muted past the maximum", {0, 0, 10}, 1, 2, 1, true, 0, origin, ahead, up, 0, 0},
      {"at the maximum with mute", {0, 0, 2}, 1, 2, 1, true, 0, origin, ahead, up, 4000, 4000},
      {"listener moved", {5, 0, 3}, 1, 1e9, 1, false, 0, {5, 0, 1}, ahead, up, 4000, 4000},
      {"listener turned right", {0, 0, -2}, 1, 1e9, 1, false, 0, origin, {1, 0, 0}, up, 0, 4000},
      {"top upside down", {2, 0, 0}, 1, 1e9, 1, false, 0, origin, {0, 0, -1}, {0, -1, 0}, 0, 4000},
      {"no 3D processing", {-50, 0, 0}, 1, 1e9, 1, false, 2, origin, ahead, up, 8000, 8000},
      {"head relative", {2, 0, 0}, 1, 1e9, 1, false, 1, {-100, 0, 0}, {1, 0, 0}, up, 0, 4000},
  };
  for (const Case& c : cases) {
    WhMixVoice v = Voice(data, 1, 16);
    v.Has3D_b = true;
    v.Position3D = c.Source;
    v.MinDistance = c.Min;
    v.MaxDistance = c.Max;
    v.MuteAtMaxDistance_b = c.Mute;
    v.Mode3D = c.Mode;
    WhMixListener l;
    l.Position = c.ListenerPos;
    l.Front = c.Front;
    l.Top = c.Top;
    l.RolloffFactor = c.Rolloff;
    EXPECT_EQ(Mix({&v}, 1, l), (std::vector<int>{c.Left, c.Right})) << c.What;
  }

  // Without 3D control the position is not read.
  WhMixVoice flat = Voice(data, 1, 16);
  flat.Position3D = {100, 0, 0};
  EXPECT_EQ(Mix({&flat}, 1), (std::vector<int>{8000, 8000}));

  // A stereo 3D sound is positioned as its mono sum; without 3D processing it stays stereo.
  const std::vector<BYTE> stereo = Pcm16({8000, 0});
  WhMixVoice s = Voice(stereo, 2, 16);
  s.Has3D_b = true;
  s.Position3D = {0, 0, 1};
  EXPECT_EQ(Mix({&s}, 1), (std::vector<int>{4000, 4000}));
  s.Mode3D = 2;
  // The sound is a single frame, so the mix above finished it and stopped the voice.
  s.Playing_b = true;
  EXPECT_EQ(Mix({&s}, 1), (std::vector<int>{8000, 0}));
}

// A mix reports the offsets in the bytes of the source frames its cursor has left, counting the
// starting byte but not the one where it stops. An offset inside a frame, such as 15 in bytes 14
// to 15, goes with that frame.
TEST(WhSoundMixer, NotificationsFireWhereTheCursorPassesInOrder) {
  // Eight 16-bit mono frames: bytes 0 .. 15.
  const std::vector<BYTE> data = Pcm16({0, 0, 0, 0, 0, 0, 0, 0});
  const DWORD offsets[] = {0, 6, 8, 15};
  WhMixVoice v = Voice(data, 1, 16);
  v.Looping_b = true;
  v.NotifyOffsets_p = offsets;
  v.NotifyCount = 4;

  // Each call continues with the same looping voice, so the expected lists below depend on the
  // order of the calls.
  auto step = [&](DWORD frames) {
    std::vector<WhMixNotification> fired;
    Mix({&v}, frames, {}, &fired);
    std::vector<DWORD> list;
    for (const WhMixNotification& n : fired) {
      EXPECT_EQ(n.Voice, 0u);
      // Offset is an index into the voice's offset array, not a byte position, so it has to be
      // looked up.
      list.push_back(offsets[n.Offset]);
    }
    return list;
  };
  EXPECT_EQ(step(3), (std::vector<DWORD>{0}));       // bytes 0 .. 5, starting at 0 counts
  EXPECT_EQ(step(3), (std::vector<DWORD>{6, 8}));    // bytes 6 .. 11
  EXPECT_EQ(step(3), (std::vector<DWORD>{15, 0}));   // bytes 12 .. 15, wrap, 0 .. 1
  EXPECT_EQ(step(1), (std::vector<DWORD>{}));        // bytes 2 .. 3
  // From byte 4, 17 frames cover bytes 4 to 15, a whole pass and then 0 to 5, so one offset can
  // fire more than once in a mix.
  EXPECT_EQ(step(17), (std::vector<DWORD>{6, 8, 15, 0, 6, 8, 15, 0}));

  // A one-shot voice reports everything up to its end, then stops.
  WhMixVoice once = Voice(data, 1, 16);
  once.Position = Frames(5);
  once.NotifyOffsets_p = offsets;
  once.NotifyCount = 4;
  std::vector<WhMixNotification> fired;
  Mix({&once}, 10, {}, &fired);
  ASSERT_EQ(fired.size(), 1u);
  // Starting at byte 10, the voice has already passed 0, 6 and 8, and it does not wrap to reach
  // them.
  EXPECT_EQ(offsets[fired[0].Offset], 15u);
  EXPECT_FALSE(once.Playing_b);

  // Played slower than the output, a frame is left only after several output frames.
  WhMixVoice slow = Voice(data, 1, 16, 11025);
  const DWORD two[] = {2};
  slow.NotifyOffsets_p = two;
  slow.NotifyCount = 1;
  fired.clear();
  Mix({&slow}, 4, {}, &fired);
  // Four output frames at a quarter step use up only source frame 0, bytes 0 to 1; the next four
  // pass bytes 2 to 3 and fire.
  EXPECT_TRUE(fired.empty());
  Mix({&slow}, 4, {}, &fired);
  ASSERT_EQ(fired.size(), 1u);

  // Reported indices name the voice in the mixed list.
  WhMixVoice a = Voice(data, 1, 16), b = Voice(data, 1, 16);
  const DWORD zero[] = {0};
  b.NotifyOffsets_p = zero;
  b.NotifyCount = 1;
  fired.clear();
  Mix({&a, &b}, 2, {}, &fired);
  ASSERT_EQ(fired.size(), 1u);
  // Voices without offsets still count, so b is 1 although a reports nothing.
  EXPECT_EQ(fired[0].Voice, 1u);
}

TEST(WhSoundMixer, SameInputGivesSameOutput) {
  std::vector<int> samples;
  for (int i = 0; i < 97; ++i) samples.push_back((i * 7919) % 60000 - 30000);
  const std::vector<BYTE> data = Pcm16(samples);
  auto run = [&] {
    // New voices for each run give both the same starting cursor. The 48000 Hz step of about 1.088
    // has no exact binary form, and both voices wrap the 97-frame loop several times in 500
    // frames, so rounding, interpolation and looping all take part in the comparison.
    WhMixVoice a = Voice(data, 1, 16, 22050), b = Voice(data, 1, 16, 48000);
    a.Looping_b = b.Looping_b = true;
    a.Volume = -300;
    b.Pan = 1200;
    b.Has3D_b = true;
    b.Position3D = {3, 1, 2};
    return Mix({&a, &b}, 500);
  };
  EXPECT_EQ(run(), run());
}
