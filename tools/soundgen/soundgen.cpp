// Writes the demo's sounds: sounds/click.wav (a short high blip), sounds/wind.wav
// (soft noise for the ambient emitter), sounds/chime.wav (a bell-like tone) and
// music/theme.ogg (a synthesised looping tune), all made from scratch.
#include "tests/fixtures/WhSoundFixture.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

bool Write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  if (bytes.empty() || !WhWriteBytes(path, bytes)) {
    std::fprintf(stderr, "soundgen: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: soundgen DATA_FOLDER\n");
    return 2;
  }
  const std::string data = argv[1];
  WhWaveSpec click;
  click.Rate = 22050;
  click.Frames = 2205;
  click.Frequency = 1760.0;
  click.Amplitude = 0.6;
  WhWaveSpec wind;
  wind.Rate = 22050;
  wind.Frames = 22050 * 2;
  wind.Frequency = 0.0; // noise
  wind.Amplitude = 0.15;
  WhWaveSpec chime;
  chime.Rate = 44100;
  chime.Frames = 44100;
  chime.Frequency = 660.0;
  chime.Amplitude = 0.4;
  WhOggSpec theme;
  theme.Channels = 2;
  theme.Rate = 44100;
  theme.Frames = 44100 * 16;
  theme.Amplitude = 0.3;
  theme.Notes = {261.63, 329.63, 392.0, 523.25, 392.0, 329.63, 293.66, 0.0,
                 246.94, 293.66, 392.0, 493.88, 440.0, 392.0, 329.63, 0.0};
  theme.NoteFrames = 22050;
  bool ok = Write(data + "/sounds/click.wav", WhMakeWave(click));
  ok = Write(data + "/sounds/wind.wav", WhMakeWave(wind)) && ok;
  ok = Write(data + "/sounds/chime.wav", WhMakeWave(chime)) && ok;
  ok = Write(data + "/music/theme.ogg", WhMakeOgg(theme)) && ok;
  return ok ? 0 : 1;
}
