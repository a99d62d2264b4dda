/*
 * Runs the software DirectSound implementation and compares its mixed output sample by sample.
 * Most tests use a manual device from the fixture: they create buffers, fill them through Lock and
 * Unlock, start them and pull frames with WhRender, so cursors and events move only as far as the
 * test asks. Others pull on a second thread to show that calls on buffers neither wait for a mix
 * nor are undone by it. The last two open a real output through SDL's audio driver setting
 * instead.
 */
#include "platform/WhDirectSound.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr DWORD kRate = 44100;
HWND const kWindow = reinterpret_cast<HWND>(0x1);

WAVEFORMATEX Pcm(WORD channels, WORD bits, DWORD rate = kRate) {
  WAVEFORMATEX f;
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  // A frame is one sample per channel: 16-bit stereo gives 2 * 16 / 8 = 4 bytes, and at 44,100 Hz
  // 176,400 bytes per second.
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// The description keeps only the pointer to the format, so the caller's format must live until the
// buffer has been created.
DSBUFFERDESC Desc(DWORD flags, DWORD bytes, WAVEFORMATEX* format) {
  DSBUFFERDESC d;
  d.dwSize = WH_DSBUFFERDESC_SIZE32;
  d.dwFlags = flags;
  d.dwBufferBytes = bytes;
  d.lpwfxFormat = format;
  return d;
}

// A manual device: frames are mixed only when the test asks.
class WhDirectSoundTest : public ::testing::Test {
protected:
  // The cooperative level is set before any buffer is created, so that each test starts with a
  // device ready for use.
  void SetUp() override {
    ASSERT_EQ(WhDirectSoundCreateManual(kRate, &Ds), DS_OK);
    ASSERT_EQ(Ds->SetCooperativeLevel(kWindow, DSSCL_NORMAL), DS_OK);
  }
  // Drops one reference for each listed buffer and then the device. A test that releases a listed
  // buffer itself must take it out of the list first, or it would be released twice.
  void TearDown() override {
    for (IDirectSoundBuffer* b : Buffers) b->Release();
    if (Ds != nullptr) Ds->Release();
  }

  // The fixture keeps the reference and releases it in TearDown, so tests must not release the
  // result. It is null if creation failed, which is recorded without stopping the test.
  IDirectSoundBuffer* Make(DWORD flags, WORD channels, WORD bits, DWORD bytes, DWORD rate = kRate) {
    WAVEFORMATEX f = Pcm(channels, bits, rate);
    DSBUFFERDESC d = Desc(flags, bytes, &f);
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(Ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    if (b != nullptr) Buffers.push_back(b);
    return b;
  }

  // Writes 16-bit samples from the byte offset on (wrapping as the lock does).
  void Write16(IDirectSoundBuffer* b, DWORD offset, const std::vector<std::int16_t>& samples) {
    // Lengths and offsets are in bytes, two for each sample.
    const DWORD bytes = static_cast<DWORD>(samples.size() * 2);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(b->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::vector<BYTE> raw(bytes);
    std::memcpy(raw.data(), samples.data(), bytes);
    std::memcpy(p1, raw.data(), n1);
    // The second part exists only when the region runs past the buffer's end; it continues with
    // the bytes after the first n1.
    if (n2 > 0) std::memcpy(p2, raw.data() + n1, n2);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  }

  std::vector<BYTE> ReadAll(IDirectSoundBuffer* b) {
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The flag asks for the whole buffer, so the offset and length of 0 are ignored.
    EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    std::vector<BYTE> copy(static_cast<BYTE*>(p1), static_cast<BYTE*>(p1) + n1);
    // Reporting 0 bytes written ends the lock without storing anything, which makes this a pure
    // read.
    EXPECT_EQ(b->Unlock(p1, 0, p2, 0), DS_OK);
    return copy;
  }

  // Pulls stereo output, so the result has two values per frame, left then right: Render(2) gives
  // four. This is also what moves the play cursors on.
  std::vector<int> Render(DWORD frames) {
    std::vector<std::int16_t> out(frames * 2);
    Ds->WhRender(out.data(), frames);
    return std::vector<int>(out.begin(), out.end());
  }

  IDirectSound* Ds = nullptr;
  // Holds one reference to each buffer the fixture must release.
  std::vector<IDirectSoundBuffer*> Buffers;
};

} // namespace

TEST_F(WhDirectSoundTest, PrimaryBufferGivesMasterVolumeAndListener) {
  DSBUFFERDESC d = Desc(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, 0, nullptr);
  ASSERT_EQ(d.dwFlags, 0x91u);
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(Ds->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
  Buffers.push_back(primary);
  IDirectSound3DListener* listener = nullptr;
  ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), DS_OK);
  ASSERT_NE(listener, nullptr);
  // Starting from a non-null value shows that a failed query clears the pointer.
  void* none = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(primary->QueryInterface(IID_IDirectSound3DBuffer, &none), DSERR_NOINTERFACE);
  EXPECT_EQ(none, nullptr);

  IDirectSoundBuffer* b = Make(DSBCAPS_CTRLVOLUME, 1, 16, 8);
  Write16(b, 0, {10000, 10000, 10000, 10000});
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(primary->SetVolume(-2000), DS_OK);
  // Volumes are in hundredths of a decibel: -2000 is -20 dB, a factor of 0.1, so 10000 becomes
  // 1000. The buffer itself is at full level, so the cut comes from the primary buffer alone, and
  // the mono sample goes to both sides.
  EXPECT_EQ(Render(1), (std::vector<int>{1000, 1000}));
  EXPECT_EQ(primary->SetVolume(-10001), DSERR_INVALIDPARAM);
  LONG v = 0;
  EXPECT_EQ(primary->GetVolume(&v), DS_OK);
  EXPECT_EQ(v, -2000);
  // The primary buffer holds no samples of its own.
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  EXPECT_EQ(primary->Lock(0, 4, &p1, &n1, &p2, &n2, 0), DSERR_PRIOLEVELNEEDED);
  IDirectSoundBuffer* dup = nullptr;
  EXPECT_EQ(Ds->DuplicateSoundBuffer(primary, &dup), DSERR_INVALIDCALL);
  EXPECT_EQ(dup, nullptr);

  // Roll-off outside 0 .. 10 is refused and the default stays.
  EXPECT_EQ(listener->SetRolloffFactor(-10000.0f, DS3D_DEFERRED), DSERR_INVALIDPARAM);
  // The commit would bring in a deferred value, so the default of 1 afterwards shows that the
  // refused one was never kept.
  EXPECT_EQ(listener->CommitDeferredSettings(), DS_OK);
  float rolloff = 0.0f;
  EXPECT_EQ(listener->GetRolloffFactor(&rolloff), DS_OK);
  EXPECT_EQ(rolloff, 1.0f);
  EXPECT_EQ(listener->SetOrientation(0, 0, 1, 0, 0, 2, DS3D_IMMEDIATE), DSERR_INVALIDPARAM); // parallel
  EXPECT_EQ(listener->SetOrientation(0, 0, 0, 0, 1, 0, DS3D_IMMEDIATE), DSERR_INVALIDPARAM); // no front
  listener->Release();
}

TEST_F(WhDirectSoundTest, CreationRefusesBadDescriptions) {
  struct Case {
    const char* What;
    DWORD Flags, Bytes;
    WAVEFORMATEX Format;
    // When false, the description carries a null format pointer and Format is ignored.
    bool HasFormat;
    HRESULT Result;
  };
  WAVEFORMATEX badTag = Pcm(1, 16);
  badTag.wFormatTag = 3;
  WAVEFORMATEX badAlign = Pcm(2, 16);
  badAlign.nBlockAlign = 0;
  const Case cases[] = {
      {"no format", 0, 100, {}, false, DSERR_INVALIDPARAM},
      {"float samples", 0, 100, badTag, true, DSERR_BADFORMAT},
      {"three channels", 0, 100, Pcm(3, 16), true, DSERR_BADFORMAT},
      {"24 bits", 0, 99, Pcm(1, 24), true, DSERR_BADFORMAT},
      {"block align 0", 0, 100, badAlign, true, DSERR_BADFORMAT},
      {"rate 50", 0, 100, Pcm(1, 16, 50), true, DSERR_BADFORMAT},
      {"rate 300000", 0, 100, Pcm(1, 16, 300000), true, DSERR_BADFORMAT},
      {"zero bytes", 0, 0, Pcm(1, 16), true, DSERR_INVALIDPARAM},
      {"three bytes", 0, 3, Pcm(1, 8), true, DSERR_INVALIDPARAM},
      {"too large", 0, 0x10000000, Pcm(1, 16), true, DSERR_INVALIDPARAM},
      {"hardware and software", DSBCAPS_LOCHARDWARE | DSBCAPS_LOCSOFTWARE, 100, Pcm(1, 16), true, DSERR_INVALIDPARAM},
      {"mute without 3D", DSBCAPS_MUTE3DATMAXDISTANCE, 100, Pcm(1, 16), true, DSERR_INVALIDPARAM},
      {"primary with a size", DSBCAPS_PRIMARYBUFFER, 100, {}, false, DSERR_INVALIDPARAM},
      {"primary with a format", DSBCAPS_PRIMARYBUFFER, 0, Pcm(1, 16), true, DSERR_INVALIDPARAM},
  };
  for (const Case& c : cases) {
    // The description takes a pointer to a format that is not const, so each const case is copied
    // first.
    WAVEFORMATEX f = c.Format;
    DSBUFFERDESC d = Desc(c.Flags, c.Bytes, c.HasFormat ? &f : nullptr);
    // A non-null start proves that each refusal writes null to the result.
    IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(0x1);
    EXPECT_EQ(Ds->CreateSoundBuffer(&d, &b, nullptr), c.Result) << c.What;
    EXPECT_EQ(b, nullptr) << c.What;
  }

  WAVEFORMATEX f = Pcm(1, 16);
  DSBUFFERDESC d = Desc(0, 100, &f);
  IDirectSoundBuffer* b = nullptr;
  int outer = 0;
  EXPECT_EQ(Ds->CreateSoundBuffer(&d, &b, &outer), DSERR_NOAGGREGATION);
  EXPECT_EQ(Ds->CreateSoundBuffer(nullptr, &b, nullptr), DSERR_INVALIDPARAM);
  EXPECT_EQ(Ds->CreateSoundBuffer(&d, nullptr, nullptr), DSERR_INVALIDPARAM);
  // From here on the same description is changed step by step, so each check rests on the fields
  // set before it.
  d.dwSize = 20;
  EXPECT_EQ(Ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
  // The full size makes the algorithm field part of the description; it is refused here only
  // because the flags, still 0, lack 3D control.
  d.dwSize = sizeof(DSBUFFERDESC);
  d.guid3DAlgorithm = DS3DALG_NO_VIRTUALIZATION;
  EXPECT_EQ(Ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM); // an algorithm needs 3D control

  // A 3D buffer asking for an HRTF algorithm gets the plain one, which still counts as success.
  d.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_MUTE3DATMAXDISTANCE;
  d.guid3DAlgorithm = DS3DALG_HRTF_FULL;
  // This result is a success code other than DS_OK and comes with a usable buffer, so callers must
  // test it with SUCCEEDED and not compare it with DS_OK.
  EXPECT_EQ(Ds->CreateSoundBuffer(&d, &b, nullptr), DS_NO_VIRTUALIZATION);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(SUCCEEDED(DS_NO_VIRTUALIZATION));
  b->Release();
  d.guid3DAlgorithm = DS3DALG_NO_VIRTUALIZATION;
  EXPECT_EQ(Ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  b->Release();

  // The sound effects' static buffer: a stereo 44,100 Hz 16-bit format.
  WAVEFORMATEX s = Pcm(2, 16);
  d = Desc(0xEA, 4000, &s);
  EXPECT_EQ(Ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  WAVEFORMATEX got;
  EXPECT_EQ(b->GetFormat(&got), DS_OK);
  // 44,100 frames of 4 bytes each.
  EXPECT_EQ(got.nAvgBytesPerSec, 176400u);
  b->Release();
}

TEST_F(WhDirectSoundTest, ControlsNeedTheirCapabilityAndRange) {
  // With no capability flags, each control is refused even though the values are in range.
  IDirectSoundBuffer* bare = Make(0, 1, 16, 8);
  EXPECT_EQ(bare->SetVolume(-100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(bare->SetPan(100), DSERR_CONTROLUNAVAIL);
  EXPECT_EQ(bare->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(bare->QueryInterface(IID_IDirectSound3DBuffer, &p), DSERR_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(bare->QueryInterface(IID_IDirectSoundNotify, &p), DSERR_NOINTERFACE);

  // These flags include volume, pan and frequency control, as the accepted values below need all
  // three.
  IDirectSoundBuffer* b = Make(0xEA, 1, 16, 8);
  struct Case {
    // Lambdas without captures convert to this plain function pointer, so one table can drive
    // three setters with different value ranges.
    HRESULT (*Set)(IDirectSoundBuffer*, LONG);
    LONG Value;
    HRESULT Result;
  };
  auto vol = [](IDirectSoundBuffer* x, LONG v) { return x->SetVolume(v); };
  auto pan = [](IDirectSoundBuffer* x, LONG v) { return x->SetPan(v); };
  auto freq = [](IDirectSoundBuffer* x, LONG v) { return x->SetFrequency(static_cast<DWORD>(v)); };
  const Case cases[] = {
      {vol, -10000, DS_OK},  {vol, 0, DS_OK},       {vol, 1, DSERR_INVALIDPARAM},  {vol, -10001, DSERR_INVALIDPARAM},
      {pan, -10000, DS_OK},  {pan, 10000, DS_OK},   {pan, 10001, DSERR_INVALIDPARAM}, {pan, -10001, DSERR_INVALIDPARAM},
      {freq, 100, DS_OK},    {freq, 200000, DS_OK}, {freq, 0, DS_OK},               {freq, 99, DSERR_INVALIDPARAM},
      {freq, 200001, DSERR_INVALIDPARAM},
  };
  // The limits themselves are accepted and the next value beyond is not. Frequency 0 is the
  // exception below the minimum of 100: it selects the buffer's original rate.
  for (const Case& c : cases) EXPECT_EQ(c.Set(b, c.Value), c.Result) << c.Value;

  // Refused values leave the buffer as it was.
  ASSERT_EQ(b->SetVolume(-1234), DS_OK);
  EXPECT_EQ(b->SetVolume(5), DSERR_INVALIDPARAM);
  LONG v = 0;
  EXPECT_EQ(b->GetVolume(&v), DS_OK);
  EXPECT_EQ(v, -1234);
  DWORD f = 0;
  ASSERT_EQ(b->SetFrequency(0), DS_OK);
  EXPECT_EQ(b->GetFrequency(&f), DS_OK);
  EXPECT_EQ(f, kRate); // the original rate
  EXPECT_EQ(b->GetVolume(nullptr), DSERR_INVALIDPARAM);
}

TEST_F(WhDirectSoundTest, LockWrapsAroundWithTwoParts) {
  IDirectSoundBuffer* b = Make(0, 1, 8, 10);
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  // 8 bytes from offset 6 of a 10-byte buffer: 4 reach the end and the other 4 start again at 0.
  ASSERT_EQ(b->Lock(6, 8, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 4u);
  EXPECT_EQ(n2, 4u);
  ASSERT_NE(p1, nullptr);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(static_cast<BYTE*>(p1)[0], 0x80); // a new 8-bit buffer holds silence
  std::memset(p1, 0xAA, n1);
  std::memset(p2, 0xBB, n2);
  ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  EXPECT_EQ(ReadAll(b), (std::vector<BYTE>{0xBB, 0xBB, 0xBB, 0xBB, 0x80, 0x80, 0xAA, 0xAA, 0xAA, 0xAA}));

  // A region inside the buffer has one part; only the bytes reported written are stored.
  ASSERT_EQ(b->Lock(4, 2, &p1, &n1, &p2, &n2, 0), DS_OK);
  EXPECT_EQ(n1, 2u);
  EXPECT_EQ(p2, nullptr);
  EXPECT_EQ(n2, 0u);
  static_cast<BYTE*>(p1)[0] = 1;
  static_cast<BYTE*>(p1)[1] = 2;
  // Two bytes were locked and changed but one is reported, so byte 4 becomes 1 while byte 5 keeps
  // its 0x80.
  ASSERT_EQ(b->Unlock(p1, 1, nullptr, 0), DS_OK);
  EXPECT_EQ(ReadAll(b)[4], 1);
  EXPECT_EQ(ReadAll(b)[5], 0x80);

  // From the write cursor: where the play cursor is.
  ASSERT_EQ(b->SetCurrentPosition(7), DS_OK);
  // The flag replaces the offset of 0 with the cursor at 7: 3 bytes remain to the end and 2 wrap
  // to the start. That is why the first part shows the 0xAA written above and the second the 0xBB.
  ASSERT_EQ(b->Lock(0, 5, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR), DS_OK);
  EXPECT_EQ(n1, 3u);
  EXPECT_EQ(n2, 2u);
  EXPECT_EQ(static_cast<BYTE*>(p1)[0], 0xAA);
  EXPECT_EQ(static_cast<BYTE*>(p2)[0], 0xBB);
  ASSERT_EQ(b->Unlock(p1, 0, p2, 0), DS_OK);
}

TEST_F(WhDirectSoundTest, BadLocksAndUnlocksAreRefused) {
  IDirectSoundBuffer* b = Make(0, 1, 16, 16);
  void *p1 = nullptr, *p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  EXPECT_EQ(b->Lock(0, 17, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);  // longer than the buffer
  EXPECT_EQ(b->Lock(16, 2, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);  // starts past the end
  EXPECT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);   // nothing
  EXPECT_EQ(b->Lock(10, 10, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM); // wraps with nowhere for part 2
  EXPECT_EQ(b->Lock(0, 4, nullptr, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
  // None of the refused locks handed out a pointer.
  EXPECT_EQ(p1, nullptr);
  // Valid positions are 0 to 15; the buffer's size is already outside.
  EXPECT_EQ(b->SetCurrentPosition(16), DSERR_INVALIDPARAM);

  // Offset 10 of 16 leaves 6 bytes in the first part and 4 in the second, so both parts can be
  // checked by the unlocks below.
  ASSERT_EQ(b->Lock(10, 10, &p1, &n1, &p2, &n2, 0), DS_OK);
  BYTE elsewhere[8] = {};
  EXPECT_EQ(b->Unlock(elsewhere, 2, nullptr, 0), DSERR_INVALIDPARAM);     // not a locked region
  EXPECT_EQ(b->Unlock(p1, n1 + 1, p2, n2), DSERR_INVALIDPARAM);           // more written than locked
  EXPECT_EQ(b->Unlock(p1, n1, elsewhere, n2), DSERR_INVALIDPARAM);        // part 2 from elsewhere
  EXPECT_EQ(b->Unlock(nullptr, 0, nullptr, 0), DSERR_INVALIDPARAM);
  // The refused attempts must leave the lock standing, or this correct unlock would fail.
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
  EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDPARAM);               // already unlocked
}

TEST_F(WhDirectSoundTest, PlaysStopsAndReportsItsCursor) {
  IDirectSoundBuffer* b = Make(0xEA, 1, 16, 8);
  Write16(b, 0, {100, 200, 300, 400});
  DWORD status = 99;
  EXPECT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DSBSTATUS_PLAYING);
  // A mono sample appears on both sides, so two frames give four values.
  EXPECT_EQ(Render(2), (std::vector<int>{100, 100, 200, 200}));
  DWORD play = 0, write = 0;
  EXPECT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
  // Positions are in bytes: two frames of 2 bytes. The write cursor is equal to the play cursor in
  // this implementation.
  EXPECT_EQ(play, 4u);
  EXPECT_EQ(write, 4u);

  ASSERT_EQ(b->Stop(), DS_OK);
  EXPECT_EQ(Render(1), (std::vector<int>{0, 0}));
  EXPECT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
  EXPECT_EQ(play, 4u); // stopping keeps the cursor

  ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
  // Playing resumes at byte 4 with 300. Two frames are left, so the third is silence and not the
  // start of the buffer.
  EXPECT_EQ(Render(3), (std::vector<int>{300, 300, 400, 400, 0, 0}));
  EXPECT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u); // a one-shot buffer stops at its end, cursor back at the start
  EXPECT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
  EXPECT_EQ(play, 0u);

  ASSERT_EQ(b->SetCurrentPosition(5), DS_OK); // aligned down to a whole frame
  EXPECT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
  EXPECT_EQ(play, 4u);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  EXPECT_EQ(b->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  // From byte 4 the loop plays the last two samples and goes on with the first, without a gap.
  EXPECT_EQ(Render(3), (std::vector<int>{300, 300, 400, 400, 100, 100}));
  EXPECT_EQ(b->Play(1, 0, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(b->GetStatus(nullptr), DSERR_INVALIDPARAM);
}

TEST_F(WhDirectSoundTest, DuplicatesShareSamplesAndKeepTheirOwnState) {
  IDirectSoundBuffer* original = Make(0xEA, 1, 16, 8);
  Write16(original, 0, {1000, 1000, 1000, 1000});
  ASSERT_EQ(original->SetVolume(-2000), DS_OK);
  ASSERT_EQ(original->SetPan(2000), DS_OK);
  ASSERT_EQ(original->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // Moves the original's cursor off 0, so a duplicate that copied it would be noticed below.
  Render(1);

  IDirectSoundBuffer* dup = nullptr;
  ASSERT_EQ(Ds->DuplicateSoundBuffer(original, &dup), DS_OK);
  Buffers.push_back(dup);
  // It starts with the original's controls, stopped at the start.
  LONG v = 0, pan = 0;
  DWORD status = 9, play = 9;
  EXPECT_EQ(dup->GetVolume(&v), DS_OK);
  EXPECT_EQ(v, -2000);
  EXPECT_EQ(dup->GetPan(&pan), DS_OK);
  EXPECT_EQ(pan, 2000);
  EXPECT_EQ(dup->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  EXPECT_EQ(dup->GetCurrentPosition(&play, nullptr), DS_OK);
  EXPECT_EQ(play, 0u);

  // Its own controls from now on.
  ASSERT_EQ(original->Stop(), DS_OK);
  ASSERT_EQ(dup->SetVolume(0), DS_OK);
  ASSERT_EQ(dup->SetPan(0), DS_OK);
  EXPECT_EQ(original->GetVolume(&v), DS_OK);
  EXPECT_EQ(v, -2000);

  // Samples written through either buffer are heard through both.
  Write16(dup, 4, {-500, -500});
  ASSERT_EQ(dup->Play(0, 0, 0), DS_OK);
  // Byte offset 4 is the third sample, so the duplicate plays two old samples and two new ones, at
  // full level after its own SetVolume(0).
  EXPECT_EQ(Render(4), (std::vector<int>{1000, 1000, 1000, 1000, -500, -500, -500, -500}));
  ASSERT_EQ(original->SetCurrentPosition(4), DS_OK);
  ASSERT_EQ(original->SetPan(0), DS_OK);
  ASSERT_EQ(original->Play(0, 0, 0), DS_OK);
  // The one-shot duplicate has reached its end, so only the original is heard: -500 at its own -20
  // dB is -50.
  EXPECT_EQ(Render(1), (std::vector<int>{-50, -50}));

  // The duplicate outlives the original.
  Buffers.erase(Buffers.begin());
  // It was the first buffer made, so the erase took out its entry, and TearDown will not release
  // it again.
  original->Release();
  Write16(dup, 0, {7, 7, 7, 7});
  ASSERT_EQ(dup->Play(0, 0, 0), DS_OK);
  EXPECT_EQ(Render(1), (std::vector<int>{7, 7}));
  // The list holds its own copy of the pointer, so the duplicate is released in TearDown whatever
  // this call leaves in dup.
  EXPECT_EQ(Ds->DuplicateSoundBuffer(nullptr, &dup), DSERR_INVALIDPARAM);
}

TEST_F(WhDirectSoundTest, DeferredThreeDimensionalSettingsWaitForTheCommit) {
  DSBUFFERDESC pd = Desc(0x91, 0, nullptr);
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(Ds->CreateSoundBuffer(&pd, &primary, nullptr), DS_OK);
  Buffers.push_back(primary);
  IDirectSound3DListener* listener = nullptr;
  ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), DS_OK);

  WAVEFORMATEX f = Pcm(1, 16);
  // The same flags as the primary buffer's 0x91, less the bit that makes it primary.
  DSBUFFERDESC d = Desc(0x90, 8, &f);
  d.guid3DAlgorithm = DS3DALG_NO_VIRTUALIZATION;
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(Ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  Buffers.push_back(b);
  IDirectSound3DBuffer* b3 = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), DS_OK);
  Write16(b, 0, {8000, 8000, 8000, 8000});
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

  // Defaults: at the listener, full level.
  EXPECT_EQ(Render(1), (std::vector<int>{8000, 8000}));
  ASSERT_EQ(b3->SetPosition(4, 0, 0, DS3D_DEFERRED), DS_OK);
  ASSERT_EQ(listener->SetPosition(0, 0, 0, DS3D_DEFERRED), DS_OK);
  D3DVECTOR p;
  // Until the commit, the getter too reports the old position, not the pending one.
  EXPECT_EQ(b3->GetPosition(&p), DS_OK);
  EXPECT_EQ(p.x, 0.0f);
  EXPECT_EQ(Render(1), (std::vector<int>{8000, 8000}));
  // One commit on the listener also applies what was deferred on the buffers.
  ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
  EXPECT_EQ(b3->GetPosition(&p), DS_OK);
  EXPECT_EQ(p.x, 4.0f);
  // At distance 4 with the default minimum of 1 the level is 1 / 4, so 8000 becomes 2000; the
  // source lies on the listener's right, so the left side is silent.
  EXPECT_EQ(Render(1), (std::vector<int>{0, 2000})); // to the right, a quarter at four times the minimum

  ASSERT_EQ(b3->SetMinDistance(2.0f, DS3D_IMMEDIATE), DS_OK); // applies at once
  // A minimum of 2 at distance 4 gives 2 / 4, hence 4000.
  EXPECT_EQ(Render(1), (std::vector<int>{0, 4000}));
  ASSERT_EQ(listener->SetRolloffFactor(0.0f, DS3D_DEFERRED), DS_OK);
  ASSERT_EQ(b3->SetMode(DS3DMODE_DISABLE, DS3D_DEFERRED), DS_OK);
  EXPECT_EQ(Render(1), (std::vector<int>{0, 4000}));
  ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
  // No roll-off removes the loss by distance, and the disabled 3D mode brings the left side back
  // as well.
  EXPECT_EQ(Render(1), (std::vector<int>{8000, 8000}));
  DWORD mode = 0;
  EXPECT_EQ(b3->GetMode(&mode), DS_OK);
  EXPECT_EQ(mode, DS3DMODE_DISABLE);

  EXPECT_EQ(b3->SetMode(3, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  EXPECT_EQ(b3->SetMinDistance(-1.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  EXPECT_EQ(b3->SetPosition(0, std::numeric_limits<float>::infinity(), 0, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
  // The distance is acceptable; the 7 is refused because it is neither immediate nor deferred.
  EXPECT_EQ(b3->SetMaxDistance(5.0f, 7), DSERR_INVALIDPARAM);

  // A duplicate of a 3D buffer starts where the original is and gets its own 3D interface.
  IDirectSoundBuffer* dup = nullptr;
  ASSERT_EQ(Ds->DuplicateSoundBuffer(b, &dup), DS_OK);
  Buffers.push_back(dup);
  IDirectSound3DBuffer* d3 = nullptr;
  ASSERT_EQ(dup->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&d3)), DS_OK);
  float minDistance = 0.0f;
  EXPECT_EQ(d3->GetMinDistance(&minDistance), DS_OK);
  EXPECT_EQ(minDistance, 2.0f);
  // Each QueryInterface added a reference of its own, which the test gives back here; the buffers
  // themselves stay with the fixture.
  d3->Release();
  b3->Release();
  listener->Release();
}

TEST_F(WhDirectSoundTest, NotificationsSignalTheirEventsInOrder) {
  // 400 bytes of 16-bit mono are 200 frames, so the offset of 200 bytes is reached after 100
  // frames.
  IDirectSoundBuffer* b = Make(DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_LOCSOFTWARE, 1, 16, 400);
  IDirectSoundNotify* notify = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), DS_OK);
  // The events reset themselves when a wait succeeds, so a second wait on the same passage must
  // time out.
  HANDLE atStart = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE atHalf = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DSBPOSITIONNOTIFY positions[2];
  // The later offset is listed first on purpose; the events must follow the play position and not
  // the order of this list.
  positions[0].dwOffset = 200;
  positions[0].hEventNotify = atHalf;
  positions[1].dwOffset = 0;
  positions[1].hEventNotify = atStart;
  ASSERT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);
  HANDLE both[2] = {atStart, atHalf};

  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  Render(50); // bytes 0 .. 99: playing from 0 passes offset 0
  // The result names the index in both, so WAIT_OBJECT_0 stands for atStart and one more for
  // atHalf.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  Render(50); // bytes 100 .. 199
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  Render(1); // byte 200
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  // Frames 101 to 199 finish the first round: 50 + 50 + 1 + 99 is 200. The start event must wait
  // for the frame after that.
  Render(99);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  Render(1); // wraps to 0
  EXPECT_EQ(WaitForSingleObject(atStart, 0), WAIT_OBJECT_0);

  // Not while playing, nor past the end, nor with something that is no event.
  EXPECT_EQ(notify->SetNotificationPositions(0, nullptr), DSERR_INVALIDCALL);
  ASSERT_EQ(b->Stop(), DS_OK);
  positions[0].dwOffset = 400;
  EXPECT_EQ(notify->SetNotificationPositions(2, positions), DSERR_INVALIDPARAM);
  // The address of a plain int is non-null but no event handle, so checking for null alone would
  // let it through.
  int notAnEvent = 0;
  positions[0].dwOffset = 10;
  positions[0].hEventNotify = &notAnEvent;
  EXPECT_EQ(notify->SetNotificationPositions(2, positions), DSERR_INVALIDPARAM);
  EXPECT_EQ(notify->SetNotificationPositions(1, nullptr), DSERR_INVALIDPARAM);

  // The buffer keeps its events alive after the caller closed them.
  CloseHandle(atStart);
  CloseHandle(atHalf);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // 500 frames are two and a half rounds, so both offsets are passed several times after the
  // handles were closed.
  Render(500);
  ASSERT_EQ(b->Stop(), DS_OK);
  // An empty list is accepted now that the buffer is stopped; the same call was refused while it
  // played.
  EXPECT_EQ(notify->SetNotificationPositions(0, nullptr), DS_OK);
  notify->Release();
}

// Half the buffer is rewritten over and over while another thread mixes without pause. The test
// checks results and cursor range, not the sound, since the two threads interleave differently on
// each run.
TEST_F(WhDirectSoundTest, LockingIsSafeWhileTheMixerRuns) {
  IDirectSoundBuffer* b = Make(DSBCAPS_CTRLVOLUME, 2, 16, 4000);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  std::atomic<bool> done{false};
  std::thread mixer([&] {
    std::vector<std::int16_t> out(512 * 2);
    while (!done) Ds->WhRender(out.data(), 512);
  });
  for (int i = 0; i < 300; ++i) {
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The offset moves on by one 4-byte stereo frame each time, so it stays aligned to whole
    // frames.
    ASSERT_EQ(b->Lock(static_cast<DWORD>(i * 4 % 4000), 2000, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memset(p1, i & 0xFF, n1);
    if (n2 > 0) std::memset(p2, i & 0xFF, n2);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    ASSERT_EQ(b->SetVolume(-(i % 100) * 10), DS_OK);
    DWORD play = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
    ASSERT_LT(play, 4000u);
  }
  // The flag must be set before the join, as the mixer thread loops until it sees it.
  done = true;
  mixer.join();
}

// A pull held inside its mix: the hook tells the test it is there and waits
// for the test to let it go on.
struct HeldMix {
  std::mutex Lock;
  std::condition_variable Changed;
  // Both flags are read and written only under Lock. They are never cleared, so an object serves
  // for one held mix; later calls of the hook would pass straight through.
  bool Inside_b = false;
  bool Released_b = false;
  // Runs on the pulling thread, inside the mix. It is static so that it fits a plain callback,
  // with the object passed as context.
  static void Hook(void* context) {
    HeldMix* held = static_cast<HeldMix*>(context);
    std::unique_lock<std::mutex> hold(held->Lock);
    held->Inside_b = true;
    held->Changed.notify_all();
    // Waiting on the flag rather than on the signal copes with spurious wakeups and with a release
    // that came first.
    held->Changed.wait(hold, [held] { return held->Released_b; });
  }
  // Blocks the test until the mix has reached the hook. Without it, the writes could land before
  // the mix took its copies.
  void WaitInside() {
    std::unique_lock<std::mutex> hold(Lock);
    Changed.wait(hold, [this] { return Inside_b; });
  }
  void Release() {
    std::lock_guard<std::mutex> hold(Lock);
    Released_b = true;
    Changed.notify_all();
  }
};

// Locks and unlocks complete while a mix is in progress (the mix holding its
// copies and the samples): the mix goes on with the bytes it began with, the
// buffer and its duplicates read the new ones at once, and the next pull plays
// them. Were the locks to wait for the mix, this would never end.
TEST_F(WhDirectSoundTest, LocksAndUnlocksDuringAMixDoNotWaitForIt) {
  // 8000 bytes are 4000 mono frames, enough for all three pulls of 256 without wrapping.
  IDirectSoundBuffer* b = Make(DSBCAPS_CTRLVOLUME, 1, 16, 8000);
  ASSERT_NE(b, nullptr);
  Write16(b, 0, std::vector<std::int16_t>(4000, 1000));
  IDirectSoundBuffer* copy = nullptr;
  ASSERT_EQ(Ds->DuplicateSoundBuffer(b, &copy), DS_OK);
  Buffers.push_back(copy);
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
  // The reference output: every sample is 1000, so any later pull that still plays the old bytes
  // must be equal to it.
  const std::vector<int> before = Render(256);
  ASSERT_NE(before[0], 0);

  HeldMix held;
  Ds->WhSetMixHook(&HeldMix::Hook, &held);
  std::vector<std::int16_t> heldOut(256 * 2);
  std::thread pull([&] { Ds->WhRender(heldOut.data(), 256); });
  // From here to the release, the mix is certainly in progress, so each lock below is tested
  // against it.
  held.WaitInside();
  Write16(b, 0, std::vector<std::int16_t>(4000, 2000));  // into a fresh block: the mix holds the old one
  // 2000 samples from byte 4000 fill the second half, which leaves the whole buffer at 2000.
  Write16(b, 4000, std::vector<std::int16_t>(2000, 2000)); // a lock of a range, as a stream's refill makes
  const std::vector<BYTE> seen = ReadAll(copy);
  held.Release();
  pull.join();
  // Removed only after the join, when the mix no longer uses it, and before the last pull, so that
  // no callback refers to held beyond its lifetime.
  Ds->WhSetMixHook(nullptr, nullptr);

  ASSERT_EQ(seen.size(), 8000u);
  std::int16_t first = 0, last = 0;
  std::memcpy(&first, seen.data(), 2);
  // 7998 is the offset of the last 16-bit sample in 8000 bytes.
  std::memcpy(&last, seen.data() + 7998, 2);
  EXPECT_EQ(first, 2000);
  EXPECT_EQ(last, 2000);
  EXPECT_EQ(std::vector<int>(heldOut.begin(), heldOut.end()), before); // the held mix kept the old bytes
  const std::vector<int> after = Render(256);
  // Samples twice as large give twice the output; the tolerance of 1 allows for rounding.
  for (std::size_t k = 0; k < after.size(); ++k) EXPECT_NEAR(after[k], 2 * before[k], 1) << k;
}

// Calls made while a pull mixes return at once, and what they set wins over
// the mix: the volume and position are heard from the next pull on, a buffer
// stopped or moved meanwhile stays stopped or where it was put.
TEST_F(WhDirectSoundTest, CallsDuringAMixDoNotWaitForIt) {
  DSBUFFERDESC d = Desc(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D, 0, nullptr);
  IDirectSoundBuffer* primary = nullptr;
  ASSERT_EQ(Ds->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
  Buffers.push_back(primary);
  void* out = nullptr;
  ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, &out), DS_OK);
  IDirectSound3DListener* listener = static_cast<IDirectSound3DListener*>(out);
  std::vector<IDirectSoundBuffer*> voices;
  for (int i = 0; i < 16; ++i) {
    // 44,100 bytes are 22,050 frames, exactly one second at this buffer's own rate, so the mixer
    // has to resample each voice by half.
    IDirectSoundBuffer* b = Make(DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME, 1, 16, 44100, 22050);
    ASSERT_NE(b, nullptr);
    Write16(b, 0, std::vector<std::int16_t>(22050, 1000));
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    voices.push_back(b);
  }
  // Each of these voices is changed in a different way during the pull; voices[3] is left alone
  // for comparison.
  IDirectSoundBuffer* moved = voices[0];
  IDirectSoundBuffer* stopped = voices[1];
  IDirectSoundBuffer* placed = voices[2];
  ASSERT_EQ(moved->QueryInterface(IID_IDirectSound3DBuffer, &out), DS_OK);
  IDirectSound3DBuffer* moved3D = static_cast<IDirectSound3DBuffer*>(out);

  // The length must keep the mix busy until all calls below have returned, which the checks on
  // done and WhIsMixing confirm.
  constexpr DWORD Frames = 46100; // a long pull: 1 s of output for 16 voices
  std::atomic<bool> done{false};
  std::thread pull([&] {
    std::vector<std::int16_t> mix(Frames * 2);
    Ds->WhRender(mix.data(), Frames);
    done = true;
  });
  while (!Ds->WhIsMixing() && !done) std::this_thread::yield();
  EXPECT_FALSE(done) << "the pull ended before the calls";
  // The calls touch volume, 3D position, listener, play state and cursor, so a wait in any of
  // these paths would let the pull finish first.
  EXPECT_EQ(moved->SetVolume(-1000), DS_OK);
  EXPECT_EQ(moved3D->SetPosition(3.0f, 0.0f, 4.0f, DS3D_IMMEDIATE), DS_OK);
  EXPECT_EQ(listener->SetPosition(0.0f, 0.0f, 1.0f, DS3D_IMMEDIATE), DS_OK);
  EXPECT_EQ(stopped->Stop(), DS_OK);
  EXPECT_EQ(placed->SetCurrentPosition(200), DS_OK);
  DWORD cursor = 1;
  EXPECT_EQ(moved->GetCurrentPosition(&cursor, nullptr), DS_OK);
  EXPECT_EQ(cursor, 0u); // the mix stores its cursors when it ends
  EXPECT_FALSE(done);
  EXPECT_TRUE(Ds->WhIsMixing());
  pull.join();

  // 46,100 output frames at 44,100 Hz move a 22,050 Hz cursor by 23,050 frames: once round and 2,000 bytes on.
  EXPECT_EQ(moved->GetCurrentPosition(&cursor, nullptr), DS_OK);
  EXPECT_EQ(cursor, 2000u);
  EXPECT_EQ(voices[3]->GetCurrentPosition(&cursor, nullptr), DS_OK);
  EXPECT_EQ(cursor, 2000u);
  EXPECT_EQ(placed->GetCurrentPosition(&cursor, nullptr), DS_OK);
  // The mix would have ended this voice at 2000 like the others, but the position set meanwhile
  // takes precedence.
  EXPECT_EQ(cursor, 200u);
  DWORD status = 0;
  EXPECT_EQ(stopped->GetStatus(&status), DS_OK);
  EXPECT_EQ(status, 0u);
  LONG volume = 0;
  EXPECT_EQ(moved->GetVolume(&volume), DS_OK);
  EXPECT_EQ(volume, -1000);
  D3DVECTOR at;
  EXPECT_EQ(listener->GetPosition(&at), DS_OK);
  EXPECT_EQ(at.z, 1.0f);
  moved3D->Release();
  listener->Release();
}

TEST(WhDirectSoundOutput, DummyDriverOpensAndPullsFrames) {
  // SDL reads the variable when it opens audio, so it must be set before the device is created.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  IDirectSound* ds = nullptr;
  ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->WhOutputRate(), 44100u);
  ASSERT_EQ(ds->SetCooperativeLevel(kWindow, DSSCL_NORMAL), DS_OK);

  // The music's streaming layout: a looping buffer with notifications at both halves.
  WAVEFORMATEX f = Pcm(2, 16);
  // 8820 bytes are 2205 stereo frames of 4 bytes. The flags must allow position notification, or
  // the query below would fail.
  DSBUFFERDESC d = Desc(0x188, 8820, &f);
  IDirectSoundBuffer* b = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
  IDirectSoundNotify* notify = nullptr;
  ASSERT_EQ(b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), DS_OK);
  HANDLE atStart = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE atHalf = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  DSBPOSITIONNOTIFY positions[2];
  positions[0].dwOffset = 0;
  positions[0].hEventNotify = atStart;
  positions[1].dwOffset = 4410;
  positions[1].hEventNotify = atHalf;
  ASSERT_EQ(notify->SetNotificationPositions(2, positions), DS_OK);
  // The positions belong to the buffer, so they keep working after this interface is given back.
  notify->Release();
  ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);

  // 8,820 bytes are 50 ms; the output pulls them in real time.
  EXPECT_EQ(WaitForSingleObject(atStart, 3000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(atHalf, 3000), WAIT_OBJECT_0);
  // The first wait reset the event, so this one succeeds only once the loop has come round to 0
  // again. The 3000 ms are an upper limit and not an expected time.
  EXPECT_EQ(WaitForSingleObject(atStart, 3000), WAIT_OBJECT_0);

  ds->Release();   // closes the output; the buffer stays usable
  DWORD status = 0;
  EXPECT_EQ(b->GetStatus(&status), DS_OK);
  // No fixture is in use here, so the test itself must release the buffer and close the events.
  b->Release();
  CloseHandle(atStart);
  CloseHandle(atHalf);
}

TEST(WhDirectSoundOutput, CreationFailsCleanlyWithoutADriver) {
  setenv("SDL_AUDIODRIVER", "wh_no_such_driver", 1);
  IDirectSound* ds = reinterpret_cast<IDirectSound*>(0x1);
  // Creation has to fail when SDL cannot open the named driver, and must clear the pointer that
  // was deliberately non-null.
  EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
  EXPECT_TRUE(FAILED(DSERR_NODRIVER));
  // A second try fails the same way.
  EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
  int notADevice = 0;
  // A device identifier other than null gets the same answer.
  EXPECT_EQ(DirectSoundCreate(&notADevice, &ds, nullptr), DSERR_NODRIVER);
  EXPECT_EQ(DirectSoundCreate(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
  // Environment variables outlast the test, so the bad name is removed for whatever runs later in
  // this process.
  unsetenv("SDL_AUDIODRIVER");
}
