// The sound services the audio fuzz targets run on: a manual device (frames are
// mixed only when the target asks) and a scratch file the input is written to.
#pragma once

#include "audio/ZSoundServices.h"
#include "fuzz/WhFuzzFolder.h"
#include "platform/WhDirectSound.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

class WhFuzzSoundDevice : public ZSoundServices {
public:
  WhFuzzSoundDevice() {
    WhDirectSoundCreateManual(44100, &Device_p);
    ZSoundServices::Set(this);
    static std::string folder = WhMakeFuzzFolder("wh_fuzz_sound"); // removed when the process ends
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    });
    Path = folder + "/input";
  }
  bool IsSoundEnabled() const override { return Device_p != nullptr; }
  IDirectSound* GetDirectSound() const override { return Device_p; }
  IDirectSoundBuffer* GetPrimaryBuffer() const override { return nullptr; }

  // The input as the scratch file; its path.
  const std::string& WriteInput(const std::uint8_t* data, std::size_t size) {
    if (std::FILE* f = std::fopen(Path.c_str(), "wb")) {
      if (size > 0) std::fwrite(data, 1, size, f);
      std::fclose(f);
    }
    return Path;
  }
  void Render(std::uint32_t frames) {
    static std::int16_t out[2 * 4096];
    while (frames > 0) {
      const std::uint32_t n = frames < 4096 ? frames : 4096;
      Device_p->WhRender(out, n);
      frames -= n;
    }
  }

  IDirectSound* Device_p = nullptr;
  std::string Path;
};
