// The real program on SDL's disk audio driver: a script loads a sine tone with
// gamemodule.LoadSound, plays it looping at -6 dB panned -6 dB to the left, and
// halts the game once the driver has written a second of output after the
// start. The raw 16-bit stereo 44,100 Hz file then holds the tone at the level
// the volume and pan give each channel.
#include "tests/game/WhGameProcess.h"
#include "tests/game/ZGameTestHost.h"

#include "tests/fixtures/WhSoundFixture.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const SoundScript = R"(import gamemodule, os

Output = os.environ['SDL_DISKAUDIOFILE']
Wanted = 0

def Size():
    return os.path.getsize(Output) if os.path.exists(Output) else 0

# Every frame's real-time step; halting inside a handler ends the game.
def Check(*args):
    if Size() >= Wanted:
        gamemodule.HaltGame()

def Initialize():
    global Tone, Wanted
    Tone = gamemodule.LoadSound('tone.wav')
    results = [Tone.SetVolume(-600), Tone.SetPan(-600), Tone.Play(1)]
    Wanted = Size() + 44100 * 4
    with open('played', 'w') as f:
        f.write(repr(results))
    gamemodule.RegisterMessageType(0, None)
    gamemodule.AddMessageHandler(0, 10, Check, None)
    return 1
)";

struct ChannelLevels {
  double Rms[2] = {0.0, 0.0};
  int RisingCrossings = 0; // of the left channel
};

// The levels of frames [first, first + count) of interleaved 16-bit stereo.
ChannelLevels Measure(const std::vector<std::int16_t>& samples, std::size_t first, std::size_t count) {
  ChannelLevels levels;
  double sum[2] = {0.0, 0.0};
  for (std::size_t f = first; f < first + count; ++f) {
    for (int c = 0; c < 2; ++c) sum[c] += double(samples[2 * f + c]) * samples[2 * f + c];
    if (f > first && samples[2 * (f - 1)] < 0 && samples[2 * f] >= 0) ++levels.RisingCrossings;
  }
  for (int c = 0; c < 2; ++c) levels.Rms[c] = std::sqrt(sum[c] / double(count));
  return levels;
}

TEST(GameProcess, AScriptsToneReachesTheDiskDriverAtItsLevel) {
  WhTempFolder folder;
  ZGameTest::WriteDataTree(folder, SoundScript);
  WhWaveSpec tone;
  tone.Rate = 44100; // the output rate: no resampling
  tone.Frames = 44100;
  tone.Amplitude = 0.5;
  tone.Frequency = 441.0; // 100 frames a cycle: the loop joins without a seam
  ASSERT_TRUE(WhWriteBytes(folder.File("tone.wav"), WhMakeWave(tone)));
  const std::string documents = folder.File("documents");
  std::filesystem::create_directories(documents);
  const std::string output = folder.File("output.raw");

  const WhGameRun run = WhRunGame(WH_GAME_PROGRAM, folder.Path(), {"320", "240", "4", "0"},
                                  {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + output,
                                   "WH_BATCH=1", "XDG_DOCUMENTS_DIR=" + documents, "ASAN_OPTIONS=detect_leaks=0"},
                                  60000);
  ASSERT_FALSE(run.TimedOut);
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(WhTempFolder::Read(folder.File("played")), "[1, 1, 1]");

  const std::string raw = WhTempFolder::Read(output);
  std::vector<std::int16_t> samples(raw.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = std::int16_t(std::uint8_t(raw[2 * i]) | (std::uint8_t(raw[2 * i + 1]) << 8));
  const std::size_t frames = samples.size() / 2;
  std::size_t onset = 0;
  while (onset < frames && std::abs(samples[2 * onset]) < 64) ++onset;
  const std::size_t skip = 4410, window = 22000; // 0.1 s in, then 220 whole cycles
  ASSERT_GE(frames, onset + skip + window) << "the tone does not last half a second in " << frames << " frames";

  const ChannelLevels levels = Measure(samples, onset + skip, window);
  const double full = 0.5 * 32767.0 / std::sqrt(2.0); // the tone's RMS at full volume
  const double minus6dB = std::pow(10.0, -600.0 / 2000.0);
  EXPECT_NEAR(levels.Rms[0], full * minus6dB, full * minus6dB * 0.03);
  EXPECT_NEAR(levels.Rms[1], full * minus6dB * minus6dB, full * minus6dB * minus6dB * 0.03);
  EXPECT_NEAR(levels.RisingCrossings, 220, 1);
}

} // namespace
