// Background music streamed from an Ogg Vorbis file: decoded to 16-bit PCM in
// steps of at most half a buffer into a looping 1,000,000-byte sound buffer,
// one half refilled while the other plays. One streaming thread, shared by all
// music objects, refills every 10 ms under the one recursive lock StreamLock.
// The first music object starts the thread, the last one ends it. While sound
// is off every operation but EnableMusic does nothing (SetVolume still stores
// the volume) and IsPlaying is false.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"
#include "platform/WhDirectSoundTypes.h"

#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

class IDirectSoundBuffer;

class ZMusic {
public:
  static constexpr DWORD BufferSize = 1000000; // the looping buffer: two halves
  static constexpr DWORD HalfSize = 500000;

  static ZMusic* Create(const char* path);     // a music object for the file (nothing is opened yet)
  static void Delete(ZMusic* music);           // how a script's DeleteInnerData deletes it: unbound at once, stopped and freed through ZEngineWalk
  ZMusic();                                    // the assertion "0": music is made from a file; this one has no file and does nothing
  virtual ZPythonObject GetPyObject();         // the Music script object, made on first use (this object holds one reference of it)
  virtual ~ZMusic();                           // Stop; the last music object ends the streaming thread and waits for it

  void Play(bool loop);                        // opens the stream (or rewinds an open one) and plays the buffer looping
  void Stop();                                 // stops and releases the buffer, closes the stream and the file
  void SetVolume(LONG volume);                 // stores it; set on the buffer while music is switched on
  bool IsPlaying() const;                      // sound is on and the stream is open
  static void EnableMusic(bool on);            // the music switch: every buffer at its own volume (on) or -10000 (off)
  static bool IsMusicEnabled();                // the music switch (on at start)

  static std::recursive_mutex& StreamLock();   // the lock of every music object's buffer, stream and pending data
  static int GetStreamCount();                 // music objects in the list; 0 while there is none
  static void DestroyAll();                    // destroys every music object still listed (before the interpreter ends)

  // For tools and tests: without the thread nothing refills until RefillAll is
  // called; the waits on the buffer's notifications last this many milliseconds.
  static void SetManualStreaming(bool manual); // takes effect when the next thread would start
  static void RefillAll();                     // one pass of the streaming thread: Refill of every music object in list order
  static void SetWaitTime(DWORD milliseconds); // 10 normally

  IDirectSoundBuffer* GetBuffer() const { return Buffer_p; } // the looping buffer, null while closed
  LONG GetVolume() const { return Volume; }
  unsigned long GetRewindCount() const { return Rewinds; }   // rewinds of the stream since construction

  ZPythonObject ScriptObject; // owns one reference of the script object while bound

private:
  explicit ZMusic(int);                       // the plain fields, without the assertion
  void ConstructFromFile(const char* path);    // joins the list (starting the thread for the first object), makes the events
  void open();                                 // file, stream, buffer, notifications, first half
  bool OpenBuffer(int channels, long rate);    // the looping buffer in this format, its volume and notifications
  void Refill(bool first);                     // decodes and writes the free half (see the .cpp)
  void WriteHalf(DWORD offset, DWORD bytes);   // the start of the staging buffer into the buffer at the offset
  int Rewind();                                // raw seek to the start; 0 on success
  void SwitchFormat();                         // the old link has played: the buffer anew in the next link's format
  void CloseStream();                          // the buffer, the staging buffer, the stream and the file (lock held)
  static void StreamThread();                  // every 10 ms, until the end is asked for: RefillAll

  ZString FileName;
  IDirectSoundBuffer* Buffer_p;
  std::unique_ptr<char[]> Staging_p;          // half a buffer of decoded data, while open
  OggVorbis_File Stream;
  bool Ended_b;
  int CurrentBitstream;
  std::FILE* File_p;
  DWORD Pending;
  bool Loop_b;
  LONG Volume;
  HANDLE EventAt0_h;
  HANDLE EventAtHalf_h;
  HANDLE StopEvent_h;
  bool FromFile_b;                             // made from a file: listed, with events
  bool DecodedSinceRewind_b;                   // the stream gave samples since it was opened or rewound
  unsigned long Rewinds;
  // The buffer plays one link's format. Decoding stops at a link of another
  // format: its first bytes wait in Carry until the buffer has played the old
  // link's last byte (DataEnd, in the half the stop event ends), then the buffer
  // is made anew in the next format.
  int BufferChannels;
  long BufferRate;
  int Link;                                    // the logical bitstream of the last decoded bytes
  bool Switch_b;                               // decoding stopped at a link of another format
  int NextChannels;
  long NextRate;
  std::vector<char> Carry;
  DWORD DataEnd;                               // where the last data before the stop ends in the buffer
  bool LastHalfPlaying_b;                      // the half the stop event ends is playing
  std::atomic<bool> Open_b;                    // the stream is open
};
