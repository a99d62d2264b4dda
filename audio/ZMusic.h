// Background music streamed from an Ogg Vorbis file: decoded to 16-bit PCM in
// steps of at most half a buffer into a looping 1,000,000-byte sound buffer,
// one half refilled while the other plays. One streaming thread, shared by all
// music objects, refills every 10 ms. The first music object starts the thread,
// the last one ends it. While sound is off every operation but EnableMusic does
// nothing (SetVolume still stores the volume) and IsPlaying is false.
//
// Each Play that opens the file makes a playback: the stream, its staging
// buffer, the sound buffer and its two notification events. Play opens the
// file and makes the events only; the streaming thread's next pass opens the
// stream (read as a stream: only the current link's headers are read and
// kept), makes the buffer, writes the first half and then starts the buffer,
// so no Play waits for a read, a decode or the sound device. A playback in a
// refill pass belongs to that pass: the pass decodes into the playback's own
// staging buffer, waits for its notifications and copies into its buffer with
// StreamLock released, and takes the lock only to hand state over (what Play,
// Stop and the volume calls asked meanwhile, a closed stream, a new buffer).
// So no music call waits for a decode, a notification or a mix:
// - Stop (and the end of the music object) unhooks the playback at once and
//   stops its buffer; the pass that holds it drops what it did and frees it.
// - Play on an open stream asks for a rewind: what has been handed over plays
//   first; samples decoded since the pass's last hand-over are dropped, and the
//   next pass decodes from the start.
// - SetVolume and EnableMusic set the buffer of the moment; a buffer the pass
//   makes anew (a link of another format) takes the volume when it is hooked in.
#pragma once

#include "core/ZPythonObject.h"
#include "core/ZString.h"
#include "platform/WhDirectSoundTypes.h"

#include <atomic>
#include <memory>
#include <mutex>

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

  void Play(bool loop);                        // opens the stream (or asks an open one to rewind); the next pass writes the first half and plays the buffer looping
  void Stop();                                 // stops the buffer and closes the playback (freed at once, or by the pass that holds it)
  void SetVolume(LONG volume);                 // stores it; set on the buffer while music is switched on
  bool IsPlaying() const;                      // sound is on and the stream is open
  static void EnableMusic(bool on);            // the music switch: every buffer at its own volume (on) or -10000 (off)
  static bool IsMusicEnabled();                // the music switch (on at start)

  static std::recursive_mutex& StreamLock();   // guards the list, each music object's playback and what passes and calls hand over
  static int GetStreamCount();                 // music objects in the list; 0 while there is none
  static void DestroyAll();                    // destroys every music object still listed (before the interpreter ends)

  // For tools and tests: without the thread, Play makes the first pass of the
  // stream it opens and nothing else refills until RefillAll is called; the
  // waits on the buffer's notifications last this many milliseconds.
  static void SetManualStreaming(bool manual); // takes effect when the next thread would start
  static void RefillAll();                     // one pass of the streaming thread: each open playback in list order
  static void SetWaitTime(DWORD milliseconds); // 10 normally
  // For tests: called by every refill pass of a playback, with StreamLock
  // released, right before the pass decodes (null: none).
  static void SetPassHook(void (*hook)(void*), void* context);

  IDirectSoundBuffer* GetBuffer() const;       // the looping buffer, null while closed
  LONG GetVolume() const { return Volume; }
  unsigned long GetRewindCount() const;        // rewinds of the stream since construction

  ZPythonObject ScriptObject; // owns one reference of the script object while bound

private:
  struct Playback;
  enum class Outcome { Keep, Close, Switch };

  explicit ZMusic(int);                        // the plain fields, without the assertion
  void ConstructFromFile(const char* path);    // joins the list (starting the thread for the first object)
  std::shared_ptr<Playback> Open(bool loop);   // the file and the playback's events; null when the file does not open
  std::shared_ptr<Playback> Unhook(bool stop); // the playback taken from this object, its buffer stopped when asked (StreamLock held)
  static bool HookBuffer(Playback& p, IDirectSoundBuffer* fresh); // the pass's new buffer in place of the one before
  static void Pass(const std::shared_ptr<Playback>& playback); // one refill pass of an open playback
  static bool Hooked(const Playback& playback);                // still this music's playback (StreamLock held)
  static void StreamThread();                  // every 10 ms, until the end is asked for: RefillAll

  ZString FileName;
  LONG Volume;
  bool FromFile_b;                             // made from a file: listed
  std::shared_ptr<Playback> Playback_p;        // the open stream (StreamLock)
  unsigned long ClosedRewinds;                 // rewinds of the playbacks closed so far (StreamLock)
  std::atomic<bool> Open_b;                    // the stream is open
};
