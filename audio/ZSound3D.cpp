/*
 * Loads a RIFF WAVE file into a DirectSound buffer with 3D control and passes volume, position and
 * playback calls on to it. Load opens the file, ParseWaveWith finds the format and the samples
 * through a reader, and MakeBuffer creates and fills the buffer; a failure at one of these steps
 * ends in ReleaseBuffers. ParseWave runs the same parser over bytes in memory. Playback methods
 * test the sound switch and the buffer pointer, not the loaded flag, because that flag can be set
 * with no buffer behind it.
 */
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

// MakeBuffer reads this when it creates a buffer, so a later change leaves existing buffers as
// they were. ZSound3DEx::AddSound sets it around one load and then puts the old value back.
bool ZSound3D::MuteAtMaxDistance = false;

namespace {

int g_CloneCounter = 0;

// The top byte is widened to DWORD before the shift, since 0x80 or more shifted by 24 does not fit
// an int. Bytes 44 AC 00 00 give 68 + 172 x 256 = 44100.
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
  // Without a device or a source buffer the clone keeps the copied size, length and flag but has
  // null buffers. The 3D interface is queried from the duplicate itself, so the clone can be
  // placed apart from the original.
  if (Loaded_b && device != nullptr && Buffer_p != nullptr &&
      device->DuplicateSoundBuffer(Buffer_p, &clone->Buffer_p) == DS_OK) {
    void* out = nullptr;
    if (clone->Buffer_p->QueryInterface(IID_IDirectSound3DBuffer, &out) == DS_OK)
      clone->Buffer3D_p = static_cast<IDirectSound3DBuffer*>(out);
  }
  return clone;
}

namespace {

// RIFF "WAVEfmt " and the first "data" chunk of size bytes, read through
// readAt(offset, to, n) (false when the bytes are not there), checked.
template <class ReadAt> bool ParseWaveWith(std::uint64_t size, ReadAt&& readAt, ZWaveImage* out) {
  if (out == nullptr || size < 20) return false;
  BYTE head[20];
  if (!readAt(0, head, sizeof(head))) return false;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVEfmt ", 8) != 0) return false;
  // Held in 64 bits so that adding an offset to a stated size near 4 GB cannot wrap and pass the
  // bounds checks.
  const std::uint64_t formatSize = ReadU32(head + 16);
  if (20 + formatSize > size) return false;
  BYTE record[18] = {};
  if (!readAt(20, record, formatSize < 18 ? static_cast<std::size_t>(formatSize) : 18)) return false;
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
  // With a 16-byte format record the first chunk header is at 36; a 26-byte chunk there moves the
  // scan to 36 + 8 + 26 = 70. Each step adds at least 8, so the loop ends even on chunks of size
  // 0.
  while (at + 8 <= size) {
    BYTE chunk[8];
    if (!readAt(at, chunk, sizeof(chunk))) return false;
    const std::uint64_t chunkSize = ReadU32(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      // A data chunk that claims more bytes than the input has is refused, not shortened. The
      // output is written only after this check.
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

// Reads of an open file at offsets, seeking only when a read does not follow
// the last one (a run of small chunks is read through the file's buffer).
class FileAt {
public:
  // The file must be at its start, because Position begins at 0 and a first read there does no
  // seek. The caller still closes the file.
  explicit FileAt(std::FILE* file) : File_p(file) {}
  bool operator()(std::uint64_t offset, BYTE* to, std::size_t n) {
    if (offset != Position && fseeko(File_p, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    Position = offset;
    if (std::fread(to, 1, n, File_p) != n) {
      Position = UINT64_MAX; // unknown after a short read
      return false;
    }
    Position += n;
    return true;
  }

private:
  std::FILE* File_p;
  std::uint64_t Position = 0;
};

} // namespace

bool ZSound3D::ParseWave(const BYTE* image, std::size_t length, ZWaveImage* out) {
  if (image == nullptr) return false;
  return ParseWaveWith(length, [&](std::uint64_t offset, BYTE* to, std::size_t n) {
    if (offset > length || n > length - offset) return false;
    std::memcpy(to, image + offset, n);
    return true;
  }, out);
}

std::uint32_t ZSound3D::LengthOf(DWORD dataSize, const WAVEFORMATEX& format) {
  const std::uint64_t perSecond = static_cast<std::uint64_t>(format.nBlockAlign) * format.nSamplesPerSec;
  if (perSecond == 0) return 0;
  // 16-bit stereo at 44100 Hz uses 4 x 44100 = 176400 bytes a second, so 88200 bytes give 500 ms.
  // The product needs 64 bits: above about 4.29 million bytes it no longer fits 32.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(dataSize) * 1000u / perSecond);
}

int ZSound3D::VolumeOf(float v) {
  const double volume = (static_cast<double>(v) - 1.0) * 10000.0;
  // NaN fails both comparisons below and would reach the cast, where converting it to int is
  // undefined, so it is tested first. In the normal range 1.0 gives 0, 0.5 gives -5000 and 0.0
  // gives -10000.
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
  // The header is parsed from the file and the samples go straight into the
  // buffer in pieces: a long sound is held once while it loads. Only a regular
  // file no larger than the largest sound buffer is read.
  std::FILE* file = WhOpenRegularFile(path != nullptr ? path : "", MaxFileBytes);
  std::uint64_t size = 0;
  ZWaveImage wave;
  FileAt at(file);
  const bool ok = file != nullptr && WhRegularFileSize(file, size) && ParseWaveWith(size, at, &wave) &&
                  MakeBuffer(file, wave);
  if (file != nullptr) std::fclose(file);
  // This also drops the buffers of an earlier load, so a failed reload leaves the sound unloaded,
  // though Name already holds the new path.
  if (!ok) ReleaseBuffers();
}

bool ZSound3D::MakeBuffer(std::FILE* file, const ZWaveImage& wave) {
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
  if (fseeko(file, static_cast<off_t>(wave.DataOffset), SEEK_SET) != 0 || !FillFromFile(Buffer_p, file, wave.DataSize))
    return false;
  Loaded_b = true;
  // A volume set before loading was only stored, so it is applied to the new buffer here.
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
    // The cast comes first so that the division is not an integer one: 500 ms of a 2000 ms sound
    // with 352800 bytes gives offset 88200.
    const double at = static_cast<double>(milliseconds) / Length_ui * DataSize_ui;
    offset = at >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<DWORD>(at); // past the end: refused by the buffer
  }
  Buffer_p->SetCurrentPosition(offset);
}

bool ZSound3D::Disable3D() {
  if (!ZSoundServices::SoundEnabled() || Buffer3D_p == nullptr) return false;
  return Buffer3D_p->SetMode(DS3DMODE_DISABLE, DS3D_DEFERRED) == DS_OK;
}
