// Fuzz target for streamed music: the input as an Ogg Vorbis file, opened and
// decoded through the music object's refill loop on the manual device, once and
// looping, played again part way. A pass that never returns fails by the fuzzer's time-out.
#include "audio/ZMusic.h"
#include "fuzz/WhFuzzSoundDevice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static WhFuzzSoundDevice* device = [] {
    ZMusic::SetManualStreaming(true);
    ZMusic::SetWaitTime(0);
    return new WhFuzzSoundDevice();
  }();
  ZMusic* music = ZMusic::Create(device->WriteInput(data, size).c_str());
  for (bool loop : {false, true}) {
    music->Play(loop);
    for (int i = 0; i < 4 && music->IsPlaying(); ++i) {
      device->Render(ZMusic::HalfSize / 4);
      ZMusic::RefillAll();
      if (i == 1) music->Play(loop); // again while it plays: from the start, perhaps in another link's format
    }
    music->Stop();
  }
  delete music;
  return 0;
}
