/*
 * Reads a PCM wave file into a DirectSound buffer and plays it. Load calls ReadWave, which parses
 * the header, checks the size, creates the buffer and fills it; Clone skips the file and shares
 * the source's samples through Duplicate. Buffer_p may still be null afterwards: Play, Stop and
 * SetVolume then report success, while the pan, frequency and position setters report failure.
 * With sound switched off all six return true and leave DirectSound alone. Volume is remembered
 * without a buffer and applied once there is one.
 */
#include "audio/ZSound.h"

#include "audio/ZPySound.h"
#include "core/ShowErrorBox.h"
#include "core/ZAssert.h"
#include "core/ZVector3.h"
#include "platform/WhDirectSound.h"
#include "platform/WhFileRead.h"
#include "platform/WhMessageBox.h"
#include "platform/WhPath.h"

#include <cstring>

namespace {

// Assembled byte by byte, so neither alignment nor the host's byte order matters: the hex bytes 44
// AC 00 00 give 44100. The top byte is cast before the shift because 0x80 << 24 does not fit an
// int.
DWORD ReadU32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
WORD ReadU16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

// The console line of a refused buffer, or null for results that print nothing.
const char* CreateBufferLine(HRESULT hr) {
  switch (hr) {
  case DSERR_ALLOCATED: return "Error - DS - CreateSoundBuffer - DSERR_ALLOCATED";
  case DSERR_BADFORMAT: return "Error - DS - CreateSoundBuffer - DSERR_BADFORMAT";
  case DSERR_CONTROLUNAVAIL: return "Error - DS - CreateSoundBuffer - DSERR_CONTROLUNAVAIL";
  case DSERR_INVALIDPARAM: return "Error - DS - CreateSoundBuffer - DSERR_INVALIDPARAM";
  case DSERR_NOAGGREGATION: return "Error - DS - CreateSoundBuffer - DSERR_NOAGGREGATION";
  case DSERR_OUTOFMEMORY: return "Error - DS - CreateSoundBuffer - DSERR_OUTOFMEMORY";
  case DSERR_UNINITIALIZED: return "Error - DS - CreateSoundBuffer - DSERR_UNINITIALIZED";
  case DSERR_UNSUPPORTED: return "Error - DS - CreateSoundBuffer - DSERR_UNSUPPORTED";
  default: return nullptr;
  }
}

// Bytes left in the file from the current position on.
long RemainingBytes(std::FILE* file) {
  const long here = std::ftell(file);
  if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(file);
  std::fseek(file, here, SEEK_SET);
  return end < here ? -1 : end - here;
}

} // namespace

ZSound::ZSound() : Buffer_p(nullptr), Buffer3D_p(nullptr), Loaded_b(false), DataSize_ui(0), Volume(0) {}

ZSound* ZSound::Create() { return new ZSound(); }

ZPythonObject ZSound::GetPyObject() {
  // A sound has one script object at a time: an existing one is handed out again, and a new one
  // from NewBound adds a reference on this sound.
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(ZPySound::NewBound(this));
}

ZSound::~ZSound() {
  // Stop comes first because it needs the buffer, which is released next.
  Stop();
  if (Buffer_p != nullptr) Buffer_p->Release();
  if (Buffer3D_p != nullptr) Buffer3D_p->Release();
  Buffer_p = nullptr;
  Buffer3D_p = nullptr;
}

ZResource* ZSound::Clone() {
  ZSound* clone = new ZSound();
  clone->Duplicate(*this);
  // Counts as loaded even when Duplicate found no buffer to share. Volume is not copied; the clone
  // begins at 0, which is full volume.
  clone->Loaded_b = true;
  return clone;
}

int ZSound::GetClassId() const { return ZGraphObjClassId_Sound; }

ZString ZSound::GetName() const { return FileName; }

bool ZSound::ParseHeader(const BYTE* header, ZWaveHeader* out) {
  if (header == nullptr || out == nullptr) return false;
  // Fixed offsets of the plain layout, a 16-byte format chunk followed directly by the data chunk.
  // The last field ends at byte 44, so header must point at no fewer bytes.
  out->Channels = ReadU16(header + 22);
  out->SamplesPerSec = ReadU32(header + 24);
  out->BlockAlign = ReadU16(header + 32);
  out->BitsPerSample = ReadU16(header + 34);
  out->DataSize = ReadU32(header + 40);
  return true;
}

void ZSound::MakeFormat(const ZWaveHeader& header, WAVEFORMATEX* format) {
  *format = WAVEFORMATEX();
  format->wFormatTag = WAVE_FORMAT_PCM; // the header's tag is not read
  // 0 and 1 give mono, 2 and above stereo.
  format->nChannels = header.Channels > 1 ? 2 : 1;
  format->nSamplesPerSec = header.SamplesPerSec;
  format->nBlockAlign = header.BlockAlign;
  format->wBitsPerSample = header.BitsPerSample;
  format->nAvgBytesPerSec = header.SamplesPerSec * header.BlockAlign;
}

void ZSound::Load(const char* path) {
  // Set before reading and whatever the outcome, so a missing file or disabled sound still counts
  // as loaded.
  Loaded_b = true;
  if (ZSoundServices::SoundEnabled()) ReadWave(path);
}

void ZSound::ReadWave(const char* path) {
  FileName.assign(path != nullptr ? path : "");
  // The old buffer goes before the file is opened, so a failed open leaves no buffer rather than
  // the previous sound.
  if (Buffer_p != nullptr) Buffer_p->Release();
  Buffer_p = nullptr;
  std::FILE* file = WhOpenRegularFile(FileName.c_str(), MaxFileBytes);
  if (file == nullptr) return;
  BYTE raw[HeaderSize];
  ZWaveHeader header;
  if (std::fread(raw, 1, HeaderSize, file) == HeaderSize && ParseHeader(raw, &header)) {
    // The data size is checked against the file before a buffer of that size is made.
    const long left = RemainingBytes(file);
    // The negative test must come first: -1 cast to unsigned long is huge and would pass the size
    // test. With 900 bytes left and 1000 announced, no buffer is made.
    if (left < 0 || static_cast<unsigned long>(left) < header.DataSize)
      ShowErrorBox("Error - DS - Reading Data", MB_OK);
    else if (CreateBuffer(header))
      FillBuffer(file);
  }
  std::fclose(file);
}

bool ZSound::CreateBuffer(const ZWaveHeader& header) {
  IDirectSound* device = ZSoundServices::Device();
  if (device == nullptr) return false;
  WAVEFORMATEX format;
  MakeFormat(header, &format);
  DSBUFFERDESC desc;
  desc.dwSize = WH_DSBUFFERDESC_SIZE32;
  // SetFrequency, SetPan and SetVolume depend on the three CTRL flags; DirectSound refuses a
  // control the buffer was not created with.
  desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
  desc.dwBufferBytes = header.DataSize;
  desc.lpwfxFormat = &format;
  IDirectSoundBuffer* buffer = nullptr;
  const HRESULT hr = device->CreateSoundBuffer(&desc, &buffer, nullptr);
  if (hr != DS_OK) {
    if (buffer != nullptr) buffer->Release();
    if (const char* line = CreateBufferLine(hr)) ZSoundServices::PrintConsole(line);
    return false;
  }
  Buffer_p = buffer;
  DataSize_ui = header.DataSize;
  Buffer_p->SetVolume(Volume);
  return true;
}

bool ZSound::FillBuffer(std::FILE* file) {
  // Needs the Buffer_p and DataSize_ui that CreateBuffer has just set. The seek puts the file at
  // the first sample byte, right after the header.
  const bool ok = std::fseek(file, HeaderSize, SEEK_SET) == 0 && FillFromFile(Buffer_p, file, DataSize_ui);
  if (!ok) ShowErrorBox("Error - DS - Reading Data", MB_OK);
  return ok;
}

bool ZSound::Play() {
  if (!ZSoundServices::SoundEnabled()) return true;
  if (FileName.empty()) AssertFailed("!FileName.empty()", __FILE__, __LINE__, "ZSound::Play");
  if (Buffer_p == nullptr) return true;
  // DirectSound lets a running buffer run on when Play is called again, so it is stopped and
  // rewound first to restart the sound. With no looping flag it then plays once.
  HRESULT hr = Buffer_p->Stop();
  Buffer_p->SetVolume(Volume);
  if (hr != DS_OK) AssertFailed("!hr", __FILE__, __LINE__, "ZSound::Play");
  if (Buffer_p->SetCurrentPosition(0) != DS_OK) AssertFailed("!hr", __FILE__, __LINE__, "ZSound::Play");
  if (Buffer_p->Play(0, 0, 0) != DS_OK) AssertFailed("!hr", __FILE__, __LINE__, "ZSound::Play");
  return true;
}

bool ZSound::Stop() {
  if (!ZSoundServices::SoundEnabled() || Buffer_p == nullptr) return true;
  DWORD status = 0;
  if (Buffer_p->GetStatus(&status) != DS_OK) {
    ShowErrorBox("Error - DS - GetStatus", MB_OK);
    return false;
  }
  if (status & DSBSTATUS_PLAYING) {
    Buffer_p->SetCurrentPosition(0);
    if (Buffer_p->Stop() != DS_OK) {
      ShowErrorBox("Error - DS - Stop", MB_OK);
      return false;
    }
  }
  return true;
}

bool ZSound::SetVolume(LONG volume) {
  // Kept even when nothing can be set now; CreateBuffer and Play apply it later.
  Volume = volume;
  if (!ZSoundServices::SoundEnabled() || Buffer_p == nullptr) return true;
  if (Buffer_p->SetVolume(volume) != DS_OK) {
    AssertFailed("hr == DS_OK", __FILE__, __LINE__, "ZSound::SetVolume");
    return false;
  }
  return true;
}

bool ZSound::SetPan(LONG pan) {
  if (!ZSoundServices::SoundEnabled()) return true;
  // The pan is not stored, so with sound on, one set before the load is lost and answers false.
  return Buffer_p != nullptr && Buffer_p->SetPan(pan) == DS_OK;
}

bool ZSound::SetFrequency(DWORD frequency) {
  if (!ZSoundServices::SoundEnabled()) return true;
  // 0 is DSBFREQUENCY_ORIGINAL, which brings back the rate from the wave format.
  return Buffer_p != nullptr && Buffer_p->SetFrequency(frequency) == DS_OK;
}

bool ZSound::SetPosition(const ZVector3& position) {
  if (!ZSoundServices::SoundEnabled()) return true;
  if (Buffer_p == nullptr) return false;
  // The 3D interface is asked for on first use and then kept; after a refusal the next call asks
  // again.
  if (Buffer3D_p == nullptr) {
    void* out = nullptr;
    if (Buffer_p->QueryInterface(IID_IDirectSound3DBuffer, &out) != DS_OK || out == nullptr) return false;
    Buffer3D_p = static_cast<IDirectSound3DBuffer*>(out);
  }
  return Buffer3D_p->SetPosition(position.x, position.y, position.z, DS3D_IMMEDIATE) == DS_OK;
}

void ZSound::Duplicate(const ZSound& source) {
  // Size and name are copied before the early return, so a clone without a buffer still has the
  // name that Play asserts on.
  DataSize_ui = source.DataSize_ui;
  FileName = source.FileName;
  if (Buffer_p != nullptr) Buffer_p->Release();
  Buffer_p = nullptr;
  IDirectSound* device = ZSoundServices::Device();
  // A source that never got a buffer (missing file, sound off) has nothing to share.
  if (device == nullptr || source.Buffer_p == nullptr) return;
  // The duplicate shares the source's sample memory but has its own play position, volume and pan,
  // so both can sound independently.
  if (device->DuplicateSoundBuffer(source.Buffer_p, &Buffer_p) != DS_OK) {
    Buffer_p = nullptr;
    AssertFailed("hr == DS_OK", __FILE__, __LINE__, "ZSound::Duplicate");
  }
}
