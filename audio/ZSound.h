// A plain (non-positional) sound effect: one static sound buffer holding every
// sample of a canonical 44-byte-header WAVE file, played from the start on
// demand. Resource class id 13, made by the resource table's creator "sound"
// and loaded once by the game manager's LoadSound. While sound is off every
// operation leaves the device alone and reports success (SetVolume still stores
// the volume) and Load only marks the sound loaded.
#pragma once

#include "audio/ZSoundServices.h"
#include "platform/WhTypes.h"

#include <cstdint>
#include <cstdio>

class IDirectSoundBuffer;
class IDirectSound3DBuffer;
class ZVector3;
struct WAVEFORMATEX;

// The fields of the canonical header that are read.
struct ZWaveHeader {
  WORD Channels = 0;       // offset 22
  DWORD SamplesPerSec = 0; // offset 24
  WORD BlockAlign = 0;     // offset 32
  WORD BitsPerSample = 0;  // offset 34
  DWORD DataSize = 0;      // offset 40
};

class ZSound : public ZSoundResource {
public:
  static constexpr std::uint32_t HeaderSize = 44;

  ZSound();                                   // no buffer, not loaded, volume 0
  ZPythonObject GetPyObject() override;       // the Sound script object, made on first use (it holds one reference)
  ~ZSound() override;                         // Stop, then the buffer and the 3D interface are released
  ZResource* Clone() override;                // a new sound on a duplicate of this buffer, marked loaded
  int GetClassId() const override;            // 13
  ZString GetName() const override;           // a copy of the file name

  bool IsLoaded() const override { return Loaded_b; } // the loaded flag
  void Load(const char* path) override;       // marks the sound loaded; while sound is on, ReadWave
  bool Play();                                // from the start, once; always true
  bool Stop();                                // stops a playing buffer and rewinds it; false (with a box) when the device fails
  bool SetVolume(LONG volume);                // stores it and sets it on the buffer; false (assertion) when refused, true without buffer
  bool SetPan(LONG pan);                      // the buffer's pan; false when refused or without buffer
  bool SetFrequency(DWORD frequency);         // the buffer's playback rate; false when refused or without buffer
  bool SetPosition(const ZVector3& position); // the 3D position at once; false: these buffers have no 3D control
  void Duplicate(const ZSound& source);       // data size and name of the source, this buffer a duplicate of its buffer (volume not copied)
  static ZSound* Create();                    // a new unloaded sound (one reference)

  static bool ParseHeader(const BYTE* header, ZWaveHeader* out); // reads the fields of a 44-byte header (nothing checked)
  static void MakeFormat(const ZWaveHeader& header, WAVEFORMATEX* format); // the PCM format the buffer is made with

  IDirectSoundBuffer* GetBuffer() const { return Buffer_p; } // the sample buffer, null until loaded
  LONG GetVolume() const { return Volume; }                  // the stored volume
  DWORD GetDataSize() const { return DataSize_ui; }          // bytes of sample data

private:
  void ReadWave(const char* path);            // header, buffer, samples (see the .cpp)
  bool CreateBuffer(const ZWaveHeader& header); // the static buffer of the header's format; console line on failure
  bool FillBuffer(std::FILE* file);           // the samples from offset 44 into the buffer

  IDirectSoundBuffer* Buffer_p;
  IDirectSound3DBuffer* Buffer3D_p;
  bool Loaded_b;
  DWORD DataSize_ui;
  LONG Volume;
  ZString FileName;
};
