#include "audio/ZMusic.h"

#include "audio/ZPyMusic.h"
#include "audio/ZSoundServices.h"
#include "core/ZAssert.h"
#include "core/ZPyBinding.h"
#include "core/ZPyDeleteBound.h"
#include "platform/WhDirectSound.h"
#include "platform/WhFileRead.h"
#include "platform/WhPath.h"
#include "render/ZConsoleStatsSource.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Hold = std::lock_guard<std::recursive_mutex>;

std::vector<ZMusic*>* g_List_p = nullptr; // mpVorbisFiles: every music object made from a file, in creation order
std::thread* g_Thread_p = nullptr;
std::atomic<bool> g_EndRequested{false};
bool g_Manual = false;
std::atomic<DWORD> g_WaitTime{10};
bool g_MusicEnabled = true;
void (*g_PassHook)(void*) = nullptr; // StreamLock
void* g_PassHookContext = nullptr;
// The staging half of the last closed playback, for the next one to open (freed
// by DestroyAll): a fresh half-megabyte costs a page fault at each first touch.
// Playbacks end on either thread, outside StreamLock, so it has a lock of its own.
std::mutex g_SpareLock;
std::unique_ptr<char[]> g_SpareStaging_p;
// Counts the volume calls (StreamLock): a pass that sets a new buffer's volume
// outside the lock sees whether one came meanwhile.
unsigned long g_VolumeCalls = 0;

// The stream reads its file through plain wrappers of the C library's file calls.
size_t ReadFile(void* data, size_t size, size_t count, void* file) {
  return std::fread(data, size, count, static_cast<std::FILE*>(file));
}
long TellFile(void* file) { return std::ftell(static_cast<std::FILE*>(file)); }
// Without a seek callback the stream is read as a stream: the open reads the
// first link's headers only and each later link's when decoding reaches it, and
// only the current link's headers are kept, however many links the file chains.
// Without a close callback the file stays ours, so a rewind opens the stream
// anew on it from its first byte.
const ov_callbacks kStreamCallbacks = {ReadFile, nullptr, nullptr, TellFile};

// Channels and rate a buffer can play; they also keep the casts exact.
bool Playable(const vorbis_info* info) {
  return info != nullptr && info->channels >= 1 && info->channels <= 2 &&
         info->rate >= static_cast<long>(DSBFREQUENCY_MIN) && info->rate <= static_cast<long>(DSBFREQUENCY_MAX);
}

// Rewinds one refill may do; with short pieces repeated from the staging buffer a sound stream needs two.
constexpr int MaxRewindsPerPass = 4;

bool Signalled(HANDLE event) { return event != nullptr && WaitForSingleObject(event, g_WaitTime.load()) == WAIT_OBJECT_0; }

} // namespace

// One opening of the file, from Play to Stop or the end of the piece. The
// fields up to Rewinds are handed over under StreamLock; the others belong to
// the pass that holds the playback (before it is hooked in, to Open).
struct ZMusic::Playback {
  ZMusic* Owner_p = nullptr;              // the music object while hooked in; null once closed
  IDirectSoundBuffer* Buffer_p = nullptr; // made and replaced only by the pass that holds the playback
  bool Started_b = false;                 // the buffer plays (its first half is written)
  bool Loop_b = false;
  bool RewindAsked_b = false;             // Play on the open stream: the next pass starts from the beginning
  std::atomic<unsigned long> Rewinds{0};

  std::FILE* File_p = nullptr;            // the stream's file, opened by Play
  OggVorbis_File Stream{};
  bool StreamOpen_b = false;
  bool Opened_b = false;                  // the first pass opened the stream and made the buffer
  std::unique_ptr<char[]> Staging_p;      // half a buffer of decoded data
  DWORD Pending = 0;                      // decoded bytes at the start of the staging buffer
  bool Ended_b = false;
  int CurrentBitstream = -1;
  bool DecodedSinceRewind_b = false;      // the stream gave samples since it was opened or rewound
  HANDLE EventAt0_h = nullptr;            // the play cursor reached offset 0 (the first half starts)
  HANDLE EventAtHalf_h = nullptr;         // the second half starts
  HANDLE StopEvent_h = nullptr;           // one of the two once the last data is written
  bool First_b = true;                    // the buffer's first half is still to be written; it plays once it is
  // The buffer plays one link's format. Decoding stops at a link of another
  // format: its first bytes wait in Carry until the buffer has played the old
  // link's last byte (DataEnd, in the half the stop event ends), then the buffer
  // is made anew in the next format.
  int BufferChannels = 0;
  long BufferRate = 0;
  int Link = -1;                          // the logical bitstream of the last decoded bytes
  bool Switch_b = false;                  // decoding stopped at a link of another format
  int NextChannels = 0;
  long NextRate = 0;
  std::vector<char> Carry;
  DWORD DataEnd = 0;                      // where the last data before the stop ends in the buffer
  bool LastHalfPlaying_b = false;         // the half the stop event ends is playing
  DWORD LastWritten = 0;                  // the offset of the half written last
  // The stop a Play's restart disarmed, for the case that the piece's start
  // needs another format too: the buffer then still plays out the old data.
  HANDLE KeptStop_h = nullptr;
  DWORD KeptDataEnd = 0;
  bool KeptLastHalfPlaying_b = false;

  Playback() {
    EventAt0_h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    EventAtHalf_h = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
  ~Playback() {
    if (Buffer_p != nullptr) {
      Buffer_p->Stop();
      Buffer_p->Release();
    }
    if (StreamOpen_b) ov_clear(&Stream);
    if (File_p != nullptr) std::fclose(File_p);
    if (EventAt0_h != nullptr) CloseHandle(EventAt0_h);
    if (EventAtHalf_h != nullptr) CloseHandle(EventAtHalf_h);
    if (Staging_p != nullptr) {
      std::lock_guard<std::mutex> hold(g_SpareLock);
      g_SpareStaging_p = std::move(Staging_p);
    }
  }
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  IDirectSoundBuffer* OpenStream();            // staging buffer and stream; the buffer to hook in, null when it does not play
  IDirectSoundBuffer* MakeBuffer(int channels, long rate); // the looping buffer in this format with its notifications
  int Rewind();
  void Restart();                              // the rewind Play asked for
  void Decode(bool loop);                      // up to half a buffer into the staging buffer
  Outcome Deliver();                           // waits for a free half and writes it
  void WriteHalf(DWORD offset, DWORD bytes);   // the start of the staging buffer into the buffer at the offset
};

std::recursive_mutex& ZMusic::StreamLock() {
  static std::recursive_mutex* lock = new std::recursive_mutex(); // outlives every music object and the thread
  return *lock;
}

ZMusic* ZMusic::Create(const char* path) {
  ZMusic* music = new ZMusic(0);
  music->ConstructFromFile(path);
  return music;
}

void ZMusic::Delete(ZMusic* music) { ZPyDeleteBound(music, &ZMusic::ScriptObject); }

ZMusic::ZMusic() : ZMusic(0) { AssertFailed("0", __FILE__, __LINE__, "ZMusic::ZMusic"); }

ZMusic::ZMusic(int) : Volume(0), FromFile_b(false), ClosedRewinds(0), Open_b(false) {}

void ZMusic::ConstructFromFile(const char* path) {
  Hold hold(StreamLock());
  if (g_List_p == nullptr) {
    g_List_p = new std::vector<ZMusic*>();
    g_EndRequested = false;
    if (!g_Manual) g_Thread_p = new std::thread(&ZMusic::StreamThread);
    ZConsoleStatsSource::MusicStreamCount_p = &ZMusic::GetStreamCount;
  }
  g_List_p->push_back(this);
  FileName.assign(path != nullptr ? path : "");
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
  std::shared_ptr<Playback> closed; // freed after the lock, unless a pass still holds it
  std::thread* ending = nullptr;
  {
    Hold hold(StreamLock());
    closed = Unhook(true);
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
  closed.reset();
  // The thread leaves after the pass it is in.
  if (ending != nullptr) {
    ending->join();
    delete ending;
  }
  Hold hold(StreamLock());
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
  std::vector<std::shared_ptr<Playback>> open; // released after the passes, outside the lock
  {
    Hold hold(StreamLock());
    if (g_List_p == nullptr) return;
    for (ZMusic* music : *g_List_p)
      if (music->Playback_p != nullptr) open.push_back(music->Playback_p);
  }
  for (const std::shared_ptr<Playback>& playback : open) Pass(playback);
}

void ZMusic::SetManualStreaming(bool manual) {
  Hold hold(StreamLock());
  g_Manual = manual;
}

void ZMusic::SetWaitTime(DWORD milliseconds) { g_WaitTime = milliseconds; }

void ZMusic::SetPassHook(void (*hook)(void*), void* context) {
  Hold hold(StreamLock());
  g_PassHook = hook;
  g_PassHookContext = context;
}

int ZMusic::GetStreamCount() {
  Hold hold(StreamLock());
  return g_List_p != nullptr ? static_cast<int>(g_List_p->size()) : 0;
}

void ZMusic::DestroyAll() {
  for (;;) {
    ZMusic* last = nullptr;
    {
      Hold hold(StreamLock());
      if (g_List_p == nullptr || g_List_p->empty()) {
        std::lock_guard<std::mutex> spare(g_SpareLock);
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
  Hold hold(StreamLock());
  if (g_List_p != nullptr) {
    for (ZMusic* music : *g_List_p)
      if (music->Playback_p != nullptr && music->Playback_p->Buffer_p != nullptr)
        music->Playback_p->Buffer_p->SetVolume(on ? music->Volume : DSBVOLUME_MIN);
  }
  g_MusicEnabled = on;
  ++g_VolumeCalls;
}

bool ZMusic::IsPlaying() const { return ZSoundServices::SoundEnabled() && Open_b.load(); }

IDirectSoundBuffer* ZMusic::GetBuffer() const {
  Hold hold(StreamLock());
  return Playback_p != nullptr ? Playback_p->Buffer_p : nullptr;
}

unsigned long ZMusic::GetRewindCount() const {
  Hold hold(StreamLock());
  return ClosedRewinds + (Playback_p != nullptr ? Playback_p->Rewinds.load() : 0);
}

void ZMusic::SetVolume(LONG volume) {
  if (!FromFile_b) {
    Volume = volume;
    return;
  }
  Hold hold(StreamLock()); // a pass reads it when it makes a buffer
  Volume = volume;
  ++g_VolumeCalls;
  if (!ZSoundServices::SoundEnabled()) return;
  if (g_MusicEnabled && Playback_p != nullptr && Playback_p->Buffer_p != nullptr) Playback_p->Buffer_p->SetVolume(volume);
}

void ZMusic::Play(bool loop) {
  if (!FromFile_b || !ZSoundServices::SoundEnabled()) return;
  {
    Hold hold(StreamLock());
    if (Playback_p != nullptr) {
      // What is handed over plays first, then the piece from its start (the
      // buffer plays already, or its first pass starts it).
      Playback_p->Loop_b = loop;
      Playback_p->RewindAsked_b = true;
      return;
    }
  }
  // Only this thread makes playbacks: the new one is this call's own until it is hooked in.
  std::shared_ptr<Playback> playback = Open(loop);
  if (playback == nullptr) return;
  bool manual = false;
  {
    Hold hold(StreamLock());
    playback->Owner_p = this;
    Playback_p = playback;
    Open_b = true;
    manual = g_Thread_p == nullptr;
  }
  // The streaming thread opens the stream, makes the buffer and writes the
  // first half on its next pass; without the thread, this call makes that pass.
  if (manual) Pass(playback);
}

void ZMusic::Stop() {
  if (!FromFile_b || !ZSoundServices::SoundEnabled()) return;
  std::shared_ptr<Playback> closed; // freed after the lock, unless a pass still holds it
  Hold hold(StreamLock());
  closed = Unhook(true);
}

std::shared_ptr<ZMusic::Playback> ZMusic::Unhook(bool stop) {
  std::shared_ptr<Playback> playback = std::move(Playback_p);
  Open_b = false;
  if (playback == nullptr) return playback;
  playback->Owner_p = nullptr;
  if (stop && playback->Buffer_p != nullptr) playback->Buffer_p->Stop();
  playback->Started_b = false;
  ClosedRewinds += playback->Rewinds.load();
  return playback;
}

bool ZMusic::Hooked(const Playback& playback) { return playback.Owner_p != nullptr; }

// Play opens the file only (a bounded call, whatever the file holds), so that
// a missing file leaves the music closed at once; the stream is opened by the
// first pass.
std::shared_ptr<ZMusic::Playback> ZMusic::Open(bool loop) {
  if (ZSoundServices::Device() == nullptr) return nullptr;
  std::shared_ptr<Playback> p = std::make_shared<Playback>();
  p->Loop_b = loop;
  p->File_p = WhOpenRegularFile(FileName.c_str(), WhStreamedFileCap); // decoded a half buffer at a time
  if (p->File_p == nullptr) return nullptr;
  return p;
}

IDirectSoundBuffer* ZMusic::Playback::OpenStream() {
  Opened_b = true;
  // Half a buffer: what one pass decodes. Bytes past the decoded ones are cleared before each write.
  {
    std::lock_guard<std::mutex> hold(g_SpareLock);
    Staging_p = std::move(g_SpareStaging_p);
  }
  if (Staging_p == nullptr) Staging_p.reset(new (std::nothrow) char[HalfSize]);
  if (Staging_p == nullptr) return nullptr;
  if (ov_open_callbacks(File_p, &Stream, nullptr, 0, kStreamCallbacks) < 0) return nullptr;
  StreamOpen_b = true;
  const vorbis_info* info = ov_info(&Stream, -1);
  if (!Playable(info)) return nullptr;
  return MakeBuffer(info->channels, info->rate);
}

IDirectSoundBuffer* ZMusic::Playback::MakeBuffer(int channels, long rate) {
  IDirectSound* device = ZSoundServices::Device();
  if (device == nullptr) return nullptr;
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
  IDirectSoundBuffer* buffer = nullptr;
  if (device->CreateSoundBuffer(&desc, &buffer, nullptr) != DS_OK) return nullptr;
  void* out = nullptr;
  HRESULT hr = buffer->QueryInterface(IID_IDirectSoundNotify, &out);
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
    buffer->Release();
    return nullptr;
  }
  BufferChannels = channels;
  BufferRate = rate;
  Link = -1; // the next decoded bytes are checked against this format
  // A signal left from the last buffer (a half that began after its data ended,
  // or one the stop came before) would make this buffer's first pass write the
  // wrong half or stop at once. The last buffer is stopped by now.
  ResetEvent(EventAt0_h);
  ResetEvent(EventAtHalf_h);
  StopEvent_h = nullptr;
  KeptStop_h = nullptr;
  LastHalfPlaying_b = false;
  First_b = true;
  return buffer;
}

// The stream is opened anew from the file's first byte (a streamed stream has
// no seek): the first link's headers are read again, nothing else.
int ZMusic::Playback::Rewind() {
  ++Rewinds;
  if (StreamOpen_b) ov_clear(&Stream);
  StreamOpen_b = false;
  if (fseeko(File_p, 0, SEEK_SET) != 0) return -1;
  if (ov_open_callbacks(File_p, &Stream, nullptr, 0, kStreamCallbacks) < 0) return -1;
  StreamOpen_b = true;
  return 0;
}

void ZMusic::Playback::Restart() {
  Ended_b = Rewind() != 0; // a file that no longer opens ends the piece
  Switch_b = false;
  Carry.clear();
  KeptStop_h = StopEvent_h;
  KeptDataEnd = DataEnd;
  KeptLastHalfPlaying_b = LastHalfPlaying_b;
  StopEvent_h = nullptr;
  LastHalfPlaying_b = false;
  Link = -1; // the start's bytes are checked against the buffer's format
  DecodedSinceRewind_b = false;
}

void ZMusic::Playback::WriteHalf(DWORD offset, DWORD bytes) {
  void* part1 = nullptr;
  void* part2 = nullptr;
  DWORD bytes1 = 0, bytes2 = 0;
  if (Buffer_p->Lock(offset, bytes, &part1, &bytes1, &part2, &bytes2, 0) != DS_OK) return;
  std::memcpy(part1, Staging_p.get(), bytes1);
  if (part2 != nullptr && bytes2 > 0) std::memcpy(part2, Staging_p.get() + bytes1, bytes2);
  Buffer_p->Unlock(part1, bytes1, part2, bytes2);
}

// Only a hole in the stream is skipped: any other error ends the stream, and so
// does a loop whose rewind gives no samples, so that a damaged or empty file can
// never keep a pass busy. A looping piece that fits in what is left of the half
// more than once is decoded once and then repeated from the staging buffer, so
// that a pass rewinds a few times at most, however short the piece; past that
// bound the rest waits for the next pass.
void ZMusic::Playback::Decode(bool loop) {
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
    } else if (got == 0 && loop && DecodedSinceRewind_b) {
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
}

ZMusic::Outcome ZMusic::Playback::Deliver() {
  // No more data for this buffer: the piece ended, or the next link needs another format.
  const bool drained = Ended_b || Switch_b;
  // Nothing to write yet.
  if (Pending == 0 && !drained) return Outcome::Keep;
  // The half holding the last data has been played.
  if (StopEvent_h != nullptr && Signalled(StopEvent_h)) return Switch_b ? Outcome::Switch : Outcome::Close;
  // Decoding stopped at a link of another format with nothing decoded for
  // this buffer (a Play that starts the piece over in another format): what
  // the buffer holds of the old format plays out, then the buffer is made
  // anew, with no half of silence after it. The stop the restart disarmed
  // holds again; without one, the half written last holds the last data.
  if (Switch_b && Pending == 0 && StopEvent_h == nullptr && !First_b) {
    if (KeptStop_h != nullptr) {
      StopEvent_h = KeptStop_h;
      DataEnd = KeptDataEnd;
      LastHalfPlaying_b = KeptLastHalfPlaying_b;
    } else {
      StopEvent_h = LastWritten == 0 ? EventAtHalf_h : EventAt0_h;
      DataEnd = LastWritten + HalfSize;
      LastHalfPlaying_b = false;
    }
    KeptStop_h = nullptr;
  }
  // The last data is written and still playing. A stream that ended right at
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
      if (play >= DataEnd || play < halfStart) return Outcome::Switch;
    }
    return Outcome::Keep;
  }
  // Which half is free (nothing is signalled before the buffer plays).
  const bool first = First_b;
  const bool atStart = !first && Signalled(EventAt0_h);
  const bool atHalf = !first && Signalled(EventAtHalf_h);
  // Silence after the end of the music.
  std::memset(Staging_p.get() + Pending, 0, HalfSize - Pending);
  bool written = false;
  // The second half started playing (or none has yet): the first one is free.
  if (atHalf || first) {
    WriteHalf(0, HalfSize);
    written = true;
    LastWritten = 0;
    First_b = false;
    if (drained) {
      StopEvent_h = EventAtHalf_h;
      DataEnd = Pending;
      LastHalfPlaying_b = first; // written before playing starts
    }
  }
  // The first half started playing: the second one is free.
  if (atStart) {
    WriteHalf(HalfSize, HalfSize);
    written = true;
    LastWritten = HalfSize;
    if (drained) {
      StopEvent_h = EventAt0_h;
      DataEnd = HalfSize + Pending;
      LastHalfPlaying_b = false;
    }
  }
  // Keep the data for the next pass when no half was free.
  if (written) {
    Pending = 0;
    KeptStop_h = nullptr; // what the buffer holds now ends where this write says
  }
  return Outcome::Keep;
}

// The pass takes the lock for each hand-over: what Play asked, and whether the
// playback is still hooked in, at its start and after decoding; then the buffer
// it hooks in or starts, and the stream it closes. Opening the stream, making
// a buffer, decoding, the waits, the copies and every call on a buffer run
// without it, so that no music call waits for the device.
void ZMusic::Pass(const std::shared_ptr<Playback>& playback) {
  Playback& p = *playback;
  if (!p.Opened_b && !HookBuffer(p, p.OpenStream())) return;
  for (;;) {
    bool rewind = false, loop = false;
    void (*hook)(void*) = nullptr;
    void* context = nullptr;
    {
      Hold hold(StreamLock());
      if (!Hooked(p)) return;
      rewind = std::exchange(p.RewindAsked_b, false);
      loop = p.Loop_b;
      hook = g_PassHook;
      context = g_PassHookContext;
    }
    if (rewind) p.Restart();
    if (hook != nullptr) hook(context);
    const DWORD queued = p.Pending;
    p.Decode(loop);
    {
      Hold hold(StreamLock());
      if (!Hooked(p)) return;
      if (p.RewindAsked_b) {
        // Decoded from where the stream was before Play asked for its start: dropped.
        p.Pending = queued;
        return;
      }
    }
    const bool first = p.First_b;
    const Outcome outcome = p.Deliver();
    if (first && !p.First_b) {
      p.Buffer_p->Play(0, 0, DSBPLAY_LOOPING);
      bool stopped = false;
      {
        Hold hold(StreamLock());
        stopped = !Hooked(p);
        p.Started_b = !stopped;
      }
      if (stopped) p.Buffer_p->Stop(); // a Stop came while it started
    }
    if (outcome == Outcome::Keep) return;
    if (outcome == Outcome::Close) {
      std::shared_ptr<Playback> closed; // freed (and its buffer stopped) after the lock
      Hold hold(StreamLock());
      // A Play since the stop was noticed keeps the stream: its next pass starts it over.
      if (Hooked(p) && !p.RewindAsked_b) closed = p.Owner_p->Unhook(false);
      return;
    }
    // The old link has played: the buffer anew in the next link's format, its
    // first half written in this pass.
    p.Buffer_p->Stop(); // before the new buffer's events are reset
    {
      Hold hold(StreamLock());
      if (!Hooked(p)) return;
      p.Started_b = false;
    }
    IDirectSoundBuffer* old = p.Buffer_p;
    if (!HookBuffer(p, p.MakeBuffer(p.NextChannels, p.NextRate))) return;
    old->Release();
    p.Switch_b = false;
    std::memcpy(p.Staging_p.get(), p.Carry.data(), p.Carry.size());
    p.Pending = static_cast<DWORD>(p.Carry.size());
    p.Carry.clear();
  }
}

// Hooks a buffer the pass made in, in place of the one before (if any), at the
// music's volume: set before the hand-over, and again under the lock in the
// rare case that a volume call came meanwhile. No buffer (the stream or the
// device failed) closes the music. False, with the new buffer released, when
// the pass ends here.
bool ZMusic::HookBuffer(Playback& p, IDirectSoundBuffer* fresh) {
  if (fresh == nullptr) {
    std::shared_ptr<Playback> closed; // freed after the lock
    Hold hold(StreamLock());
    if (Hooked(p)) closed = p.Owner_p->Unhook(false);
    return false;
  }
  LONG volume = 0;
  unsigned long calls = 0;
  {
    Hold hold(StreamLock());
    if (Hooked(p)) {
      volume = g_MusicEnabled ? p.Owner_p->Volume : DSBVOLUME_MIN;
      calls = g_VolumeCalls;
    }
  }
  fresh->SetVolume(volume);
  bool hooked = false;
  {
    Hold hold(StreamLock());
    hooked = Hooked(p);
    if (hooked && calls != g_VolumeCalls) fresh->SetVolume(g_MusicEnabled ? p.Owner_p->Volume : DSBVOLUME_MIN);
    if (hooked) p.Buffer_p = fresh;
  }
  if (!hooked) fresh->Release();
  return hooked;
}
