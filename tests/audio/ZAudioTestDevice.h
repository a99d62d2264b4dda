// A manual sound device behind the sound services, for the audio tests: frames
// are mixed only when a test renders them, console lines are recorded, and
// sound can be switched off. Sound files are written into a fresh folder. The
// tests that load sounds by name add an active resource table with the 3D
// sound creator and a tone of known length.
#pragma once

#include "audio/ZSoundServices.h"
#include "core/ZResourceTable.h"
#include "platform/WhDirectSound.h"
#include "tests/fixtures/WhSoundFixture.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

class ZAudioTestServices : public ZSoundServices {
public:
  bool IsSoundEnabled() const override { return Enabled_b; }
  IDirectSound* GetDirectSound() const override { return Device_p; }
  IDirectSoundBuffer* GetPrimaryBuffer() const override { return Primary_p; }
  void PrintConsoleLine(const ZString& line) const override { Lines.push_back(line.c_str()); }

  bool Enabled_b = true;
  IDirectSound* Device_p = nullptr;
  IDirectSoundBuffer* Primary_p = nullptr;
  mutable std::vector<std::string> Lines;
};

struct ZChannelLevels {
  double Left = 0.0;
  double Right = 0.0;
};

class ZAudioTest : public ::testing::Test {
protected:
  static constexpr DWORD Rate = 44100;

  void SetUp() override {
    ASSERT_EQ(WhDirectSoundCreateManual(Rate, &Services.Device_p), DS_OK);
    DSBUFFERDESC desc;
    desc.dwSize = WH_DSBUFFERDESC_SIZE32;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
    ASSERT_EQ(Services.Device_p->CreateSoundBuffer(&desc, &Services.Primary_p, nullptr), DS_OK);
    void* listener = nullptr;
    ASSERT_EQ(Services.Primary_p->QueryInterface(IID_IDirectSound3DListener, &listener), DS_OK);
    Listener_p = static_cast<IDirectSound3DListener*>(listener);
    Previous_p = ZSoundServices::Set(&Services);
  }
  void TearDown() override {
    ZSoundServices::Set(Previous_p);
    Listener_p->Release();
    Services.Primary_p->Release();
    Services.Device_p->Release();
  }

  // Mixes the next frames (interleaved left, right).
  std::vector<std::int16_t> Render(DWORD frames) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
    Services.Device_p->WhRender(out.data(), frames);
    return out;
  }
  static ZChannelLevels Rms(const std::vector<std::int16_t>& mix) {
    double l = 0.0, r = 0.0;
    const std::size_t frames = mix.size() / 2;
    for (std::size_t i = 0; i < frames; ++i) {
      l += static_cast<double>(mix[2 * i]) * mix[2 * i];
      r += static_cast<double>(mix[2 * i + 1]) * mix[2 * i + 1];
    }
    if (frames == 0) return {};
    return {std::sqrt(l / frames), std::sqrt(r / frames)};
  }
  std::string WriteWave(const std::string& name, const WhWaveSpec& spec) {
    const std::vector<std::uint8_t> bytes = WhMakeWave(spec);
    return Folder.Write(name, std::vector<unsigned char>(bytes.begin(), bytes.end()));
  }

  ZAudioTestServices Services;
  IDirectSound3DListener* Listener_p = nullptr;
  const ZSoundServices* Previous_p = nullptr;
  WhTempFolder Folder;
};

// An active resource table that makes 3D sounds by name ("sound3d", as the game
// registers it), and "a.wav": a 1.5 s mono tone at 22,050 Hz written on first use.
class ZAudioResourceTest : public ZAudioTest {
protected:
  static constexpr double ToneSeconds = 1.5;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZAudioTest::SetUp());
    Table_p = new ZResourceTable();
    Table_p->RegisterNamedCreator(0, "sound3d", &ZSoundResource::CreateSound3D, 0);
    PreviousTable_p = ZResourceTable::GetActive();
    ZResourceTable::SetActive(Table_p);
  }
  void TearDown() override {
    ZResourceTable::SetActive(PreviousTable_p);
    delete Table_p;
    ZAudioTest::TearDown();
  }
  const std::string& ToneWave() {
    if (Tone.empty()) {
      WhWaveSpec s;
      s.Rate = 22050;
      s.Frames = static_cast<std::size_t>(22050 * ToneSeconds);
      Tone = WriteWave("a.wav", s);
    }
    return Tone;
  }

  ZResourceTable* Table_p = nullptr;
  ZResourceTable* PreviousTable_p = nullptr;

private:
  std::string Tone;
};
