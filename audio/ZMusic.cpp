#include "audio/ZMusic.h"

#include "audio/ZPyMusic.h"
#include "audio/ZSoundServices.h"
#include "core/ZAssert.h"
#include "core/ZPyBinding.h"
#include "platform/WhDirectSound.h"
#include "platform/WhFileRead.h"
#include "platform/WhPath.h"
#include "render/ZConsoleStatsSource.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace {

std::vector<ZMusic*>* g_List_p = nullptr; // mpVorbisFiles: every music object made from a file, in creation order
std::thread* g_Thread_p = nullptr;
std::atomic<bool> g_EndRequested{false};
bool g_Manual = false;
std::atomic<DWORD> g_WaitTime{10};
bool g_MusicEnabled = true;
// The staging half of the last closed stream, for the next one to open (StreamLock held; freed by
// DestroyAll): a fresh half-megabyte costs a page fault at each first touch.
std::unique_ptr<char[]> g_SpareStaging_p;

// The stream reads its file through plain wrappers of the C library's file calls.
size_t ReadFile(void* data, size_t size, size_t count, void* file) {
  return std::fread(data, size, count, static_cast<std::FILE*>(file));
}
int SeekFile(void* file, ogg_int64_t offset, int whence) {
  return fseeko(static_cast<std::FILE*>(file), static_cast<off_t>(offset), whence);
}
int CloseFile(void* file) { return std::fclose(static_cast<std::FILE*>(file)); }
long TellFile(void* file) { return std::ftell(static_cast<std::FILE*>(file)); }

// Channels and rate a buffer can play; they also keep the casts exact.
bool Playable(const vorbis_info* info) {
  return info != nullptr && info->channels >= 1 && info->channels <= 2 &&
         info->rate >= static_cast<long>(DSBFREQUENCY_MIN) && info->rate <= static_cast<long>(DSBFREQUENCY_MAX);
}

// Rewinds one refill may do; with short pieces repeated from the staging buffer a sound stream needs two.
constexpr int MaxRewindsPerPass = 4;

bool Signalled(HANDLE event) { return event != nullptr && WaitForSingleObject(event, g_WaitTime.load()) == WAIT_OBJECT_0; }

} // namespace

std::recursive_mutex& ZMusic::StreamLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex(); // outlives every music object and the thread
  return *lock;
}

ZMusic* ZMusic::Create(const char* path) {
  ZMusic* music = new ZMusic(0);
  music->ConstructFromFile(path);
  return music;
}

ZMusic::ZMusic() : ZMusic(0) { AssertFailed("0", __FILE__, __LINE__, "ZMusic::ZMusic"); }

ZMusic::ZMusic(int)
    : Buffer_p(nullptr), Stream(), Ended_b(false), CurrentBitstream(-1), File_p(nullptr), Pending(0), Loop_b(false),
      Volume(0), EventAt0_h(nullptr), EventAtHalf_h(nullptr), StopEvent_h(nullptr), FromFile_b(false),
      DecodedSinceRewind_b(false), Rewinds(0), BufferChannels(0), BufferRate(0), Link(-1), Switch_b(false),
      NextChannels(0), NextRate(0), DataEnd(0), LastHalfPlaying_b(false), Open_b(false) {}

void ZMusic::ConstructFromFile(const char* path) {
  std::lock_guard<std::recursive_mutex> hold(StreamLock());
  if (g_List_p == nullptr) {
    g_List_p = new std::vector<ZMusic*>();
    g_EndRequested = false;
    if (!g_Manual) g_Thread_p = new std::thread(&ZMusic::StreamThread);
    ZConsoleStatsSource::MusicStreamCount_p = &ZMusic::GetStreamCount;
  }
  g_List_p->push_back(this);
  FileName.assign(path != nullptr ? path : "");
  EventAt0_h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  EventAtHalf_h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  FromFile_b = true;
}

ZPythonObject ZMusic::GetPyObject() {
  if (ScriptObject.GetObject() == nullptr) ScriptObject = ZPythonObject::Steal(ZPyMusic::NewBound(this));
  return ScriptObject;
}

ZMusic::~ZMusic() {
  if (PyObject* object = ScriptObject.GetObject()) {
    if (ZPyBinding::Inner<ZMusic>(object) == this) reinterpret_cast<ZPyScriptObject*>(object)->Inner_p = nullptr;
  }
  ScriptObject.Clear();
  if (!FromFile_b) return;
  std::thread* ending = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(StreamLock());
    CloseStream();
    CloseHandle(EventAt0_h);
    CloseHandle(EventAtHalf_h);
    EventAt0_h = EventAtHalf_h = nullptr;
    if (g_List_p == nullptr || std::find(g_List_p->begin(), g_List_p->end(), this) == g_List_p->end()) {
      AssertFailed("it != mpVorbisFiles->end()", __FILE__, __LINE__, "ZMusic::~ZMusic");
      return;
    }
    g_List_p->erase(std::find(g_List_p->begin(), g_List_p->end(), this));
    if (!g_List_p->empty()) return;
    g_EndRequested = true;
    ending = g_Thread_p;
    g_Thread_p = nullptr;
  }
  // The thread may be waiting for the lock; it leaves on its next wake-up.
  if (ending != nullptr) {
    ending->join();
    delete ending;
  }
  std::lock_guard<std::recursive_mutex> hold(StreamLock());
  if (g_List_p != nullptr && g_List_p->empty()) {
    delete g_List_p;
    g_List_p = nullptr;
  }
}

void ZMusic::StreamThread() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (g_EndRequested) return;
    RefillAll();
  }
}

void ZMusic::RefillAll() {
  std::lock_guard<std::recursive_mutex> hold(StreamLock());
  if (g_List_p == nullptr) return;
  for (ZMusic* music : *g_List_p) music->Refill(false);
}

void ZMusic::SetManualStreaming(bool manual) {
  std::lock_guard<std::recursive_mutex> hold(StreamLock());
  g_Manual = manual;
}

void ZMusic::SetWaitTime(DWORD milliseconds) { g_WaitTime = milliseconds; }

int ZMusic::GetStreamCount() {
  std::lock_guard<std::recursive_mutex> hold(StreamLock());
  return g_List_p != nullptr ? static_cast<int>(g_List_p->size()) : 0;
}

void ZMusic::DestroyAll() {
  for (;;) {
    ZMusic* last = nullptr;
    {
      std::lock_guard<std::recursive_mutex> hold(StreamLock());
      if (g_List_p == nullptr || g_List_p->empty()) {
        g_SpareStaging_p.reset();
        return;
      }
      last = g_List_p->back();
    }
    delete last;
  }
}

bool ZMusic::IsMusicEnabled() { return g_MusicEnabled; }

void ZMusic::EnableMusic(bool on) {
  if (on == g_MusicEnabled) return;
  std::lock_guard<std::recursive_mutex> hold(StreamLock());
  if (g_List_p != nullptr) {
    for (ZMusic* music : *g_List_p)
      if (music->Buffer_p != nullptr) music->Buffer_p->SetVolume(on ? music->Volume : DSBVOLUME_MIN);
  }
  g_MusicEnabled = on;
}

bool ZMusic::IsPlaying() const { return ZSoundServices::SoundEnabled() && Open_b.load(); }

void ZMusic::SetVolume(LONG volume) {
  Volume = volume;
  if (!FromFile_b || !ZSoundServices::SoundEnabled()) return;
  std::lock_guard<std::recursive_mutex> hold(StreamLock());
  if (g_MusicEnabled && Buffer_p != nullptr) Buffer_p->SetVolume(volume);
}

void ZMusic::Play(bool loop) {
  if (!FromFile_b || !ZSoundServices::SoundEnabled()) return;
  std::lock_guard<std::recursive_mutex> hold(StreamLock());
  Loop_b = loop;
  if (Open_b) {
    // What is decoded and queued plays first, then the piece from its start.
    Rewind();
    Ended_b = false;
    Switch_b = false;
    Carry.clear();
    StopEvent_h = nullptr;
    LastHalfPlaying_b = false;
    DecodedSinceRewind_b = false;
  } else {
    open();
  }
  if (Buffer_p != nullptr) Buffer_p->Play(0, 0, DSBPLAY_LOOPING);
}

void ZMusic::Stop() {
  if (!FromFile_b || !ZSoundServices::SoundEnabled()) return;
  std::lock_guard<std::recursive_mutex> hold(StreamLock());
  CloseStream();
}

void ZMusic::CloseStream() {
  if (Buffer_p != nullptr) {
    Buffer_p->Stop();
    Buffer_p->Release();
    Buffer_p = nullptr;
  }
  if (Staging_p != nullptr) g_SpareStaging_p = std::move(Staging_p);
  if (Open_b) {
    ov_clear(&Stream); // closes the file through the close callback
    Open_b = false;
  } else if (File_p != nullptr) {
    std::fclose(File_p);
  }
  File_p = nullptr;
  Pending = 0;
  StopEvent_h = nullptr;
  Switch_b = false;
  Carry.clear();
  LastHalfPlaying_b = false;
}

void ZMusic::open() {
  Ended_b = false;
  Pending = 0;
  CurrentBitstream = -1;
  StopEvent_h = nullptr;
  DecodedSinceRewind_b = false;
  IDirectSound* device = ZSoundServices::Device();
  if (device == nullptr) return;
  File_p = WhOpenRegularFile(FileName.c_str(), WhStreamedFileCap); // decoded a half buffer at a time
  if (File_p == nullptr) return;
  // Half a buffer: what one pass decodes. Bytes past the decoded ones are cleared before each write.
  Staging_p = g_SpareStaging_p != nullptr ? std::move(g_SpareStaging_p) : std::unique_ptr<char[]>(new (std::nothrow) char[HalfSize]);
  if (Staging_p == nullptr) {
    CloseStream();
    return;
  }
  const ov_callbacks callbacks = {ReadFile, SeekFile, CloseFile, TellFile};
  if (ov_open_callbacks(File_p, &Stream, nullptr, 0, callbacks) < 0) {
    CloseStream(); // a stream that did not open leaves its file to the caller
    return;
  }
  Open_b = true;
  // Opening a seekable stream reads every link of a chained file and may leave
  // it past a short first link (a single audio page): it is put back at the start.
  if (ov_seekable(&Stream) && ov_raw_seek(&Stream, 0) != 0) {
    CloseStream();
    return;
  }
  const vorbis_info* info = ov_info(&Stream, -1);
  if (!Playable(info) || !OpenBuffer(info->channels, info->rate)) {
    CloseStream();
    return;
  }
  Refill(true);
}

bool ZMusic::OpenBuffer(int channels, long rate) {
  IDirectSound* device = ZSoundServices::Device();
  if (device == nullptr) return false;
  WAVEFORMATEX format;
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = static_cast<WORD>(channels);
  format.nSamplesPerSec = static_cast<DWORD>(rate);
  format.wBitsPerSample = 16;
  format.nBlockAlign = static_cast<WORD>(format.nChannels * 2);
  format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
  DSBUFFERDESC desc;
  desc.dwSize = WH_DSBUFFERDESC_SIZE32;
  desc.dwFlags = DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_LOCSOFTWARE;
  desc.dwBufferBytes = BufferSize;
  desc.lpwfxFormat = &format;
  if (device->CreateSoundBuffer(&desc, &Buffer_p, nullptr) != DS_OK) {
    Buffer_p = nullptr;
    return false;
  }
  BufferChannels = channels;
  BufferRate = rate;
  Link = -1; // the next decoded bytes are checked against this format
  Buffer_p->SetVolume(g_MusicEnabled ? Volume : DSBVOLUME_MIN);
  void* out = nullptr;
  HRESULT hr = Buffer_p->QueryInterface(IID_IDirectSoundNotify, &out);
  if (hr == DS_OK) {
    IDirectSoundNotify* notify = static_cast<IDirectSoundNotify*>(out);
    DSBPOSITIONNOTIFY positions[2];
    positions[0].dwOffset = 0;
    positions[0].hEventNotify = EventAt0_h;
    positions[1].dwOffset = HalfSize;
    positions[1].hEventNotify = EventAtHalf_h;
    hr = notify->SetNotificationPositions(2, positions);
    notify->Release();
  }
  if (hr != DS_OK) {
    AssertFailed("SUCCEEDED( hr )", __FILE__, __LINE__, "ZMusic::open");
    return false;
  }
  // A signal left from the last buffer (a half that began after its data ended,
  // or one the stop came before) would make this buffer's first pass write the
  // wrong half or stop at once.
  ResetEvent(EventAt0_h);
  ResetEvent(EventAtHalf_h);
  StopEvent_h = nullptr;
  LastHalfPlaying_b = false;
  return true;
}

int ZMusic::Rewind() {
  ++Rewinds;
  return ov_raw_seek(&Stream, 0);
}

void ZMusic::SwitchFormat() {
  Buffer_p->Stop();
  Buffer_p->Release();
  Buffer_p = nullptr;
  Switch_b = false;
  if (!OpenBuffer(NextChannels, NextRate)) {
    CloseStream();
    return;
  }
  std::memcpy(Staging_p.get(), Carry.data(), Carry.size());
  Pending = static_cast<DWORD>(Carry.size());
  Carry.clear();
  Refill(true);
  if (Buffer_p != nullptr) Buffer_p->Play(0, 0, DSBPLAY_LOOPING);
}

void ZMusic::WriteHalf(DWORD offset, DWORD bytes) {
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  if (Buffer_p->Lock(offset, bytes, &part1, &bytes1, &part2, &bytes2, 0) != DS_OK) return;
  std::memcpy(part1, Staging_p.get(), bytes1);
  if (part2 != nullptr && bytes2 > 0) std::memcpy(part2, Staging_p.get() + bytes1, bytes2);
  Buffer_p->Unlock(part1, bytes1, part2, bytes2);
}

void ZMusic::Refill(bool first) {
  std::lock_guard<std::recursive_mutex> hold(StreamLock());
  if (Buffer_p == nullptr || !Open_b) return;

  // 1. Decode up to half a buffer. Only a hole in the stream is skipped: any other
  // error ends the stream, and so does a loop whose rewind gives no samples, so
  // that a damaged or empty file can never keep this loop (and the lock) busy.
  // A looping piece that fits in what is left of the half more than once is
  // decoded once and then repeated from the staging buffer, so that a pass
  // rewinds a few times at most, however short the piece; past that bound the
  // rest waits for the next pass.
  int rewinds = 0;
  long pieceStart = -1; // where the piece begins in the staging buffer, after a rewind in this pass
  while (!Ended_b && !Switch_b && Pending < HalfSize) {
    const long got = ov_read(&Stream, Staging_p.get() + Pending, static_cast<int>(HalfSize - Pending), 0, 2, 1,
                             &CurrentBitstream);
    if (got > 0) {
      if (CurrentBitstream != Link) {
        Link = CurrentBitstream;
        const vorbis_info* info = ov_info(&Stream, Link);
        if (info == nullptr || info->channels != BufferChannels || info->rate != BufferRate) {
          // A link of another format: the buffer plays out what it has of the
          // old one first. A link no buffer can play ends the piece.
          if (Playable(info)) {
            NextChannels = info->channels;
            NextRate = info->rate;
            Carry.assign(Staging_p.get() + Pending, Staging_p.get() + Pending + got);
            Switch_b = true;
          } else {
            Ended_b = true;
          }
          break;
        }
      }
      Pending += static_cast<DWORD>(got);
      DecodedSinceRewind_b = true;
    } else if (got == OV_HOLE) {
      continue;
    } else if (got == 0 && Loop_b && DecodedSinceRewind_b) {
      if (rewinds == MaxRewindsPerPass) break;
      if (pieceStart >= 0) {
        const DWORD piece = Pending - static_cast<DWORD>(pieceStart);
        while (piece <= HalfSize - Pending) {
          std::memcpy(Staging_p.get() + Pending, Staging_p.get() + pieceStart, piece);
          Pending += piece;
        }
      }
      ++rewinds;
      if (Rewind() != 0) {
        Ended_b = true;
        break;
      }
      pieceStart = static_cast<long>(Pending);
      DecodedSinceRewind_b = false;
    } else {
      Ended_b = true;
    }
  }
  // No more data for this buffer: the piece ended, or the next link needs another format.
  const bool drained = Ended_b || Switch_b;
  // 2. Nothing to write yet.
  if (Pending == 0 && !drained) return;
  // 3. The half holding the last data has been played.
  if (StopEvent_h != nullptr && Signalled(StopEvent_h)) {
    if (Switch_b)
      SwitchFormat();
    else
      CloseStream();
    return;
  }
  // 4. The last data is written and still playing. A stream that ended right at
  // a half's end goes on to write one half of silence, so that a stop is armed.
  if (drained && Pending == 0 && StopEvent_h != nullptr) {
    // The half before the last one is free once the last one starts: silence,
    // so that nothing earlier is heard while the stop is noticed.
    const bool lastAtStart = StopEvent_h == EventAtHalf_h;
    if (Signalled(lastAtStart ? EventAt0_h : EventAtHalf_h)) {
      std::memset(Staging_p.get(), 0, HalfSize);
      WriteHalf(lastAtStart ? HalfSize : 0, HalfSize);
      LastHalfPlaying_b = true;
    }
    // The next link starts as soon as the old one's last byte has been played.
    DWORD play = 0;
    if (Switch_b && LastHalfPlaying_b && Buffer_p->GetCurrentPosition(&play, nullptr) == DS_OK) {
      const DWORD halfStart = lastAtStart ? 0 : HalfSize;
      if (play >= DataEnd || play < halfStart) SwitchFormat();
    }
    return;
  }
  // 5. Which half is free.
  const bool atStart = Signalled(EventAt0_h);
  const bool atHalf = Signalled(EventAtHalf_h);
  // 6. Silence after the end of the music.
  std::memset(Staging_p.get() + Pending, 0, HalfSize - Pending);
  bool written = false;
  // 7. The second half started playing: the first one is free.
  if (atHalf || first) {
    WriteHalf(0, HalfSize);
    written = true;
    if (drained) {
      StopEvent_h = EventAtHalf_h;
      DataEnd = Pending;
      LastHalfPlaying_b = first; // written before playing starts
    }
  }
  // 8. The first half started playing: the second one is free.
  if (atStart) {
    WriteHalf(HalfSize, HalfSize);
    written = true;
    if (drained) {
      StopEvent_h = EventAt0_h;
      DataEnd = HalfSize + Pending;
      LastHalfPlaying_b = false;
    }
  }
  // 9. Keep the data for the next pass when no half was free.
  if (written) Pending = 0;
}
