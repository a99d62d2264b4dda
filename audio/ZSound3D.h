// A positional sound effect: a sound buffer with 3D control loaded from a RIFF
// WAVE file and placed in the world. Resource class id 15, made by the resource
// table's creator "sound3d" and loaded once by the game manager's LoadSound3D.
// Positions go to the device with z negated; every position, distance and mode
// change is deferred until the listener commits (once a frame). While sound is
// off every operation leaves the device alone (SetVolume still stores the
// volume) and Load only marks the sound loaded.
#pragma once

#include "audio/ZSoundServices.h"
#include "platform/WhDirectSoundTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

class IDirectSoundBuffer;
class IDirectSound3DBuffer;
class ZVector3;

// Where the samples of a parsed RIFF WAVE image or file are.
struct ZWaveImage {
  WAVEFORMATEX Format;       // the first 18 bytes of the format record (missing bytes 0)
  std::size_t DataOffset = 0; // the first sample byte in the image or file
  DWORD DataSize = 0;        // bytes of sample data
};

class ZSound3D : public ZSoundResource {
public:
  static constexpr unsigned NameCapacity = 511;  // characters of the name kept
  static bool MuteAtMaxDistance;                 // buffers made while set are muted past their maximum distance

  ZSound3D();                                    // "<not initialized>", not loaded, no buffer, volume 0
  ZPythonObject GetPyObject() override;          // the Sound3D script object, made on first use (it holds one reference)
  ~ZSound3D() override;                          // releases the buffers
  ZResource* Clone() override;                   // "<name><duplicated> n" on a duplicate of this buffer
  int GetClassId() const override;               // 15
  ZString GetName() const override;              // a copy of the name

  bool IsLoaded() const override { return Loaded_b; } // the buffer holds the samples (always set by Load while sound is off)
  void Load(const char* path) override;          // reads and parses the file into a new 3D buffer (see the .cpp)
  void SetVolume(float v);                       // volume := (v - 1) x 10000, set on the buffer when there is one
  void SetDistances(float minimum, float maximum); // the buffer's minimum and maximum distance, deferred
  void SetPos(const ZVector3& position);         // the buffer's position (x, y, -z), deferred
  void Play(bool loop);                          // RewindTo 0, then plays (looping when asked)
  void Stop();                                   // stops; the position stays
  void RewindTo(std::uint32_t milliseconds);     // play position := milliseconds / length x data size (0 when the length is 0)
  std::uint32_t GetSoundLen() const { return Length_ui; } // length in milliseconds
  bool Disable3D();                              // mode "disable" (heard at the listener), deferred; false without buffer
  void ReleaseBuffers();                         // releases the 3D interface and the buffer; not loaded
  static ZSound3D* Create();                     // a new unloaded sound (one reference)

  static bool ParseWave(const BYTE* image, std::size_t length, ZWaveImage* out); // RIFF "WAVEfmt " and the first "data" chunk, checked
  static std::uint32_t LengthOf(DWORD dataSize, const WAVEFORMATEX& format);    // milliseconds, truncated (0 for a zero rate or block align)
  static int VolumeOf(float v);                  // (v - 1) x 10000 truncated (held inside the int range)
  static void ResetCloneCounter();               // the next clone is numbered 0 (tests)

  IDirectSoundBuffer* GetBuffer() const { return Buffer_p; }       // null until loaded
  IDirectSound3DBuffer* Get3DBuffer() const { return Buffer3D_p; } // null until loaded
  LONG GetVolume() const { return Volume; }                        // the stored volume
  DWORD GetDataSize() const { return DataSize_ui; }                // bytes of sample data

private:
  bool MakeBuffer(std::FILE* file, const ZWaveImage& wave); // the 3D buffer filled with the file's samples; false (nothing kept) on failure

  ZString Name;
  bool Loaded_b;
  DWORD DataSize_ui;
  std::uint32_t Length_ui;
  IDirectSoundBuffer* Buffer_p;
  IDirectSound3DBuffer* Buffer3D_p;
  LONG Volume;
};
