// Fuzz target for both WAVE readers: the canonical-header reader of plain sound
// effects and the RIFF chunk parser of 3D sounds, each loading the input into a
// buffer of the manual device and playing a little of it.
#include "audio/ZSound.h"
#include "audio/ZSound3D.h"
#include "fuzz/WhFuzzSoundDevice.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static WhFuzzSoundDevice* device = new WhFuzzSoundDevice();
  setenv("WH_BATCH", "1", 1); // the read-error box answers at once
  ZWaveImage wave;
  if (ZSound3D::ParseWave(data, size, &wave)) {
    if (wave.DataOffset + wave.DataSize > size) std::abort();
  }
  const std::string& path = device->WriteInput(data, size);
  ZSound* sound = ZSound::Create();
  sound->Load(path.c_str());
  sound->Play();
  ZSound3D* sound3D = ZSound3D::Create();
  sound3D->Load(path.c_str());
  sound3D->Play(false);
  sound3D->RewindTo(sound3D->GetSoundLen() / 2);
  device->Render(2048);
  sound->Release();
  sound3D->Release();
  return 0;
}
