#include "audio/ZSound3D.h"

#include "audio/ZPySound3D.h"
#include "core/ZVector3.h"
#include "platform/WhDirectSound.h"
#include "platform/WhFileRead.h"
#include "platform/WhPath.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

bool ZSound3D::MuteAtMaxDistance = false;

namespace {

int g_CloneCounter = 0;

DWORD ReadU32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
WORD ReadU16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

} // namespace

ZSound3D::ZSound3D()
    : Name("<not initialized>"), Loaded_b(false), DataSize_ui(0), Length_ui(0), Buffer_p(nullptr),
      Buffer3D_p(nullptr), Volume(0) {}

ZSound3D* ZSound3D::Create() { return new ZSound3D(); }

ZPythonObject ZSound3D::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(ZPySound3D::NewBound(this));
}

ZSound3D::~ZSound3D() { ReleaseBuffers(); }

int ZSound3D::GetClassId() const { return ZGraphObjClassId_Sound3D; }

ZString ZSound3D::GetName() const { return Name; }

void ZSound3D::ResetCloneCounter() { g_CloneCounter = 0; }

ZResource* ZSound3D::Clone() {
  ZSound3D* clone = new ZSound3D();
  ZString name;
  name.printf("%s<duplicated> %d", Name.c_str(), g_CloneCounter++);
  if (name.length() > NameCapacity) name.truncate(NameCapacity);
  clone->Name = name;
  clone->Loaded_b = Loaded_b;
  clone->DataSize_ui = DataSize_ui;
  clone->Length_ui = Length_ui;
  IDirectSound* device = ZSoundServices::Device();
  if (Loaded_b && device != nullptr && Buffer_p != nullptr &&
      device->DuplicateSoundBuffer(Buffer_p, &clone->Buffer_p) == DS_OK) {
    void* out = nullptr;
    if (clone->Buffer_p->QueryInterface(IID_IDirectSound3DBuffer, &out) == DS_OK)
      clone->Buffer3D_p = static_cast<IDirectSound3DBuffer*>(out);
  }
  return clone;
}

bool ZSound3D::ParseWave(const BYTE* image, std::size_t length, ZWaveImage* out) {
  if (image == nullptr || out == nullptr || length < 20) return false;
  if (std::memcmp(image, "RIFF", 4) != 0 || std::memcmp(image + 8, "WAVEfmt ", 8) != 0) return false;
  const std::uint64_t size = length;
  const std::uint64_t formatSize = ReadU32(image + 16);
  if (20 + formatSize > size) return false;
  BYTE record[18] = {};
  std::memcpy(record, image + 20, formatSize < 18 ? static_cast<std::size_t>(formatSize) : 18);
  WAVEFORMATEX f;
  f.wFormatTag = ReadU16(record);
  f.nChannels = ReadU16(record + 2);
  f.nSamplesPerSec = ReadU32(record + 4);
  f.nAvgBytesPerSec = ReadU32(record + 8);
  f.nBlockAlign = ReadU16(record + 12);
  f.wBitsPerSample = ReadU16(record + 14);
  f.cbSize = ReadU16(record + 16);
  if (f.nChannels != 1 && f.nChannels != 2) return false;
  if (f.nBlockAlign == 0 || f.nSamplesPerSec == 0) return false;
  // Chunks after the format record, by their stated sizes, until the first "data".
  std::uint64_t at = 20 + formatSize;
  while (at + 8 <= size) {
    const std::uint64_t chunkSize = ReadU32(image + at + 4);
    if (std::memcmp(image + at, "data", 4) == 0) {
      if (at + 8 + chunkSize > size) return false;
      out->Format = f;
      out->DataOffset = static_cast<std::size_t>(at + 8);
      out->DataSize = static_cast<DWORD>(chunkSize);
      return true;
    }
    at += 8 + chunkSize;
  }
  return false;
}

std::uint32_t ZSound3D::LengthOf(DWORD dataSize, const WAVEFORMATEX& format) {
  const std::uint64_t perSecond = static_cast<std::uint64_t>(format.nBlockAlign) * format.nSamplesPerSec;
  if (perSecond == 0) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(dataSize) * 1000u / perSecond);
}

int ZSound3D::VolumeOf(float v) {
  const double volume = (static_cast<double>(v) - 1.0) * 10000.0;
  if (std::isnan(volume)) return DSBVOLUME_MIN; // refused by the buffer like any value out of range
  if (volume <= -2147483648.0) return INT32_MIN;
  if (volume >= 2147483647.0) return INT32_MAX;
  return static_cast<int>(volume);
}

void ZSound3D::Load(const char* path) {
  if (!ZSoundServices::SoundEnabled()) {
    Loaded_b = true;
    return;
  }
  Name.assign(path != nullptr ? path : "");
  if (Name.length() > NameCapacity) Name.truncate(NameCapacity);
  std::vector<BYTE> image;
  ZWaveImage wave;
  // Only a regular file no larger than the largest sound buffer is read.
  const bool ok = WhReadFile(path != nullptr ? path : "", MaxFileBytes, image) == WhReadStatus::Ok &&
                  ParseWave(image.data(), image.size(), &wave) &&
                  MakeBuffer(image.data(), wave);
  if (!ok) ReleaseBuffers();
}

bool ZSound3D::MakeBuffer(const BYTE* image, const ZWaveImage& wave) {
  IDirectSound* device = ZSoundServices::Device();
  if (device == nullptr) return false;
  ReleaseBuffers();
  DataSize_ui = wave.DataSize;
  Length_ui = LengthOf(wave.DataSize, wave.Format);
  WAVEFORMATEX format = wave.Format;
  DSBUFFERDESC desc;
  desc.dwSize = WH_DSBUFFERDESC_SIZE32;
  desc.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | (MuteAtMaxDistance ? DSBCAPS_MUTE3DATMAXDISTANCE : 0);
  desc.dwBufferBytes = wave.DataSize;
  desc.lpwfxFormat = &format;
  desc.guid3DAlgorithm = DS3DALG_NO_VIRTUALIZATION;
  const HRESULT hr = device->CreateSoundBuffer(&desc, &Buffer_p, nullptr);
  if (hr != DS_OK && hr != DS_NO_VIRTUALIZATION) return false;
  void* out = nullptr;
  if (Buffer_p->QueryInterface(IID_IDirectSound3DBuffer, &out) != DS_OK) return false;
  Buffer3D_p = static_cast<IDirectSound3DBuffer*>(out);
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  if (Buffer_p->Lock(0, 0, &part1, &bytes1, &part2, &bytes2, DSBLOCK_ENTIREBUFFER) != DS_OK) return false;
  std::memcpy(part1, image + wave.DataOffset, bytes1);
  Buffer_p->Unlock(part1, bytes1, part2, 0);
  Loaded_b = true;
  Buffer_p->SetVolume(Volume);
  return true;
}

void ZSound3D::ReleaseBuffers() {
  if (Buffer3D_p != nullptr) Buffer3D_p->Release();
  if (Buffer_p != nullptr) Buffer_p->Release();
  Buffer3D_p = nullptr;
  Buffer_p = nullptr;
  Loaded_b = false;
}

void ZSound3D::SetVolume(float v) {
  Volume = VolumeOf(v);
  if (ZSoundServices::SoundEnabled() && Buffer_p != nullptr) Buffer_p->SetVolume(Volume);
}

void ZSound3D::SetDistances(float minimum, float maximum) {
  if (!ZSoundServices::SoundEnabled() || Buffer3D_p == nullptr) return;
  Buffer3D_p->SetMinDistance(minimum, DS3D_DEFERRED);
  Buffer3D_p->SetMaxDistance(maximum, DS3D_DEFERRED);
}

void ZSound3D::SetPos(const ZVector3& position) {
  if (!ZSoundServices::SoundEnabled() || Buffer3D_p == nullptr) return;
  Buffer3D_p->SetPosition(position.x, position.y, -position.z, DS3D_DEFERRED);
}

void ZSound3D::Play(bool loop) {
  if (!ZSoundServices::SoundEnabled() || Buffer_p == nullptr) return;
  RewindTo(0);
  Buffer_p->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
}

void ZSound3D::Stop() {
  if (ZSoundServices::SoundEnabled() && Buffer_p != nullptr) Buffer_p->Stop();
}

void ZSound3D::RewindTo(std::uint32_t milliseconds) {
  if (!ZSoundServices::SoundEnabled() || Buffer_p == nullptr) return;
  DWORD offset = 0;
  if (Length_ui != 0) {
    const double at = static_cast<double>(milliseconds) / Length_ui * DataSize_ui;
    offset = at >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(at); // past the end: refused by the buffer
  }
  Buffer_p->SetCurrentPosition(offset);
}

bool ZSound3D::Disable3D() {
  if (!ZSoundServices::SoundEnabled() || Buffer3D_p == nullptr) return false;
  return Buffer3D_p->SetMode(DS3DMODE_DISABLE, DS3D_DEFERRED) == DS_OK;
}
