// The shared core behind the DirectSound-shaped objects: every buffer's mixing
// state, the listener, the master volume and the audio output that pulls mixed
// frames. One mutex guards it all, and is held only for short copies: a pull
// copies the playing voices and the listener under it, mixes the copies outside
// it and stores the cursors back under it, so that no buffer or listener call
// waits for a mix. A pull also takes a reference to each voice's sample block
// and mixes from it; a block is never written while anyone else holds it: a
// buffer's unlock writes into a fresh copy and swaps it in under the mutex, so
// that the mix goes on with the bytes it began with and the next pull hears the
// new ones.
#pragma once

#include "platform/WhDirectSoundTypes.h"
#include "platform/WhSoundMixer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// 3D settings of one buffer as set, before a commit applies them.
struct WhSound3DSettings {
  WhMixVector Position;
  double MinDistance = DS3D_DEFAULTMINDISTANCE;
  double MaxDistance = DS3D_DEFAULTMAXDISTANCE;
  DWORD Mode = DS3DMODE_NORMAL;
};
constexpr DWORD WhSound3D_Position = 0x1;
constexpr DWORD WhSound3D_MinDistance = 0x2;
constexpr DWORD WhSound3D_MaxDistance = 0x4;
constexpr DWORD WhSound3D_Mode = 0x8;

// Listener settings as set, before a commit applies them.
struct WhSoundListenerSettings {
  WhMixVector Position;
  WhMixVector Front{0.0, 0.0, 1.0};
  WhMixVector Top{0.0, 1.0, 0.0};
  double RolloffFactor = DS3D_DEFAULTROLLOFFFACTOR;
};
constexpr DWORD WhSoundListener_Position = 0x1;
constexpr DWORD WhSoundListener_Orientation = 0x2;
constexpr DWORD WhSoundListener_Rolloff = 0x4;

// The samples of a buffer and its duplicates. The block is swapped, never
// written, while a pull (or a lock copying from it) holds another reference.
struct WhSoundSamples {
  std::shared_ptr<std::vector<BYTE>> Bytes_p;        // device mutex
};

// One secondary buffer's state, owned by its buffer object and listed by the device.
struct WhSoundBufferState {
  WhMixVoice Voice;                                  // what the mixer reads and moves on; a pull points it at the block it holds
  std::shared_ptr<WhSoundSamples> Samples_p;         // shared with duplicates
  DWORD Flags = 0;
  WAVEFORMATEX Format;
  std::vector<DWORD> NotifyOffsets_v;                // ascending
  std::vector<WhEvent*> NotifyEvents_vp;             // one held reference each, in the order of the offsets
  WhSound3DSettings Deferred3D;
  DWORD Pending3D = 0;                               // WhSound3D_ bits waiting for a commit

  // A pull stores a mixed cursor back only into the state it copied, as it was:
  // the serial tells a state from a later one at the same address, and every
  // call that sets the cursor, the playing flags or the notifications counts a
  // change, so that what it set wins over a mix that ran meanwhile.
  std::uint64_t Serial = 0;                          // given by AddBuffer, unique in the device
  std::uint64_t Changes = 0;
  std::size_t MixSlot = SIZE_MAX;                    // its copy in the running pull (pull only)
};

class WhSoundDevice {
public:
  static std::shared_ptr<WhSoundDevice> OpenOutput(HRESULT* result); // a device playing through SDL audio; null (and DSERR_NODRIVER) when no output opens
  static std::shared_ptr<WhSoundDevice> CreateManual(DWORD outputRate); // a device whose frames are pulled only by Render
  ~WhSoundDevice();
  WhSoundDevice(const WhSoundDevice&) = delete;
  WhSoundDevice& operator=(const WhSoundDevice&) = delete;

  void CloseOutput();                             // stops the audio output (waits for a running pull); buffers stay usable
  void Render(std::int16_t* out, DWORD frames);   // mixes the next stereo frames and signals the notifications passed
  DWORD OutputRate() const { return OutputRate_ui; } // output frames per second
  bool IsMixing() const { return Mixing_b.load(); } // a pull mixes its copies now (the lock is free)
  std::mutex& Mutex() { return Lock; }            // guards everything below and every listed buffer's state
  // For tests: called by each pull while it holds its copies, just before it mixes them.
  void SetMixHook(void (*hook)(void* context), void* context);

  void AddBuffer(WhSoundBufferState* state);      // lists a buffer (mutex held)
  void RemoveBuffer(WhSoundBufferState* state);   // unlists a buffer (mutex held)
  void CommitDeferred();                          // applies every pending listener and buffer 3D setting (mutex held)

  // Released memory kept for the next buffer and the next lock (mutex held). A
  // new block costs a page fault at each first touch, and a stream (music) gets
  // a ring of the same size for every piece and locks a half again and again.
  static constexpr DWORD SpareLimit = 1u << 20;   // larger blocks are freed, not kept
  std::shared_ptr<std::vector<BYTE>> TakeSpareSamples(DWORD bytes); // the kept block when it has exactly that size and no pull holds it any more, else null (its contents are stale)
  void KeepSpareSamples(std::shared_ptr<std::vector<BYTE>> samples); // keeps a block no buffer uses any more (a pull may still mix it) in place of the last one
  std::unique_ptr<BYTE[]> TakeSpareStaging(DWORD bytes, DWORD* capacity); // the kept lock copy when it holds that many bytes (its capacity set), else null
  void KeepSpareStaging(std::unique_ptr<BYTE[]> block, DWORD capacity);  // keeps an unlocked copy unless a larger one is kept

  WhMixListener Listener;                         // what the mixer uses, master volume included
  WhSoundListenerSettings DeferredListener;       // as set
  DWORD PendingListener = 0;                      // WhSoundListener_ bits waiting for a commit

private:
  explicit WhSoundDevice(DWORD outputRate) : OutputRate_ui(outputRate) {}
  void StoreCursors(); // after a mix (both mutexes held): the mixed cursors and notifications of the states unchanged meanwhile

  // A playing voice as a pull copied it.
  struct MixCopy {
    WhSoundBufferState* State_p = nullptr;        // compared, never followed, until the serial matched
    std::uint64_t Serial = 0;
    std::uint64_t Changes = 0;
    std::shared_ptr<std::vector<BYTE>> Samples_p; // the block stays, unwritten, while it is mixed, whatever happens to the buffer
    std::size_t NotifyAt = 0;                     // its offsets in MixOffsets_v
    bool Live_b = false;                          // still listed and unchanged after the mix
  };

  std::mutex PullLock;                            // one pull at a time (its scratch); no other call takes it
  std::mutex Lock;
  DWORD OutputRate_ui;
  std::uint32_t OutputDevice_ui = 0;              // SDL audio device id; 0 without output
  std::uint64_t NextSerial = 0;
  std::atomic<bool> Mixing_b{false};
  std::vector<WhSoundBufferState*> Buffers_vp;
  void (*MixHook)(void*) = nullptr;               // set before the pulls that call it
  void* MixHookContext = nullptr;
  // Scratch of Render (under the pull mutex).
  std::vector<MixCopy> MixCopies_v;
  std::vector<WhMixVoice> MixVoices_v;
  std::vector<WhMixVoice*> MixPointers_v;
  std::vector<DWORD> MixOffsets_v;
  std::vector<WhMixNotification> Fired_v;
  std::shared_ptr<std::vector<BYTE>> SpareSamples_p;
  std::unique_ptr<BYTE[]> SpareStaging_p;
  DWORD SpareStagingBytes = 0;
};
