// Ambient emitters with the shared generator seeded: the pick, the random
// volume and pause, refusals, the fog of war through a test owner, and the
// owner's ticks, moves and destruction.
#include "audio/ZSound3DEx.h"
#include "audio/ZSound3D.h"
#include "audio/ZSoundOwner.h"
#include "core/ZResourceTable.h"
#include "platform/WhRandom.h"
#include "tests/audio/ZAudioTestDevice.h"

namespace {

// The seed whose next ZRand() result is r.
unsigned SeedFor(int r) {
  std::uint32_t inverse = 1; // of 214013 modulo 2^32, by Newton's iteration
  for (int i = 0; i < 5; ++i) inverse *= 2u - 214013u * inverse;
  const std::uint32_t next = static_cast<std::uint32_t>(r) << 16;
  return (next - 2531011u) * inverse;
}

class TestOwner : public ZSoundOwner {
public:
  bool IsVisibleInFogOfWar() const override { return Visible_b; }
  bool Visible_b = true;
};

class ZSound3DExTest : public ZAudioResourceTest {
protected:
  // A mono tone file of the given length; the name the emitter adds.
  std::string Sound(int milliseconds, const char* name) {
    WhWaveSpec s;
    s.Rate = 22050;
    s.Frames = static_cast<std::size_t>(milliseconds) * 22050 / 1000;
    return WriteWave(name, s);
  }
  static LONG VolumeOf(const ZSound3DEx& e) {
    LONG v = 1;
    e.GetSound(e.GetCurrent())->GetBuffer()->GetVolume(&v);
    return v;
  }
};

TEST_F(ZSound3DExTest, ThePickStaysInsideTheUsedSlots) {
  const std::string path = Sound(100, "a.wav");
  for (int count : {1, 2, 7, 32}) {
    ZSound3DEx emitter;
    for (int i = 0; i < count; ++i) emitter.AddSound(path.c_str());
    ASSERT_EQ(emitter.GetCount(), count);
    struct Draw {
      int r, slot;
    } draws[] = {{0, 0}, {1, 0}, {32767, count - 1}};
    for (const Draw& d : draws) {
      ZSRand(SeedFor(d.r));
      emitter.Play(false);
      EXPECT_EQ(emitter.GetCurrent(), count == 1 ? 0 : d.slot) << count << " r " << d.r;
    }
    emitter.Stop();
  }
  ZSRand(SeedFor(0));
  EXPECT_EQ(ZRand(), 0);
}

TEST_F(ZSound3DExTest, RandomEmittersNeverLoopAndRepeatAfterTheirPause) {
  ZSound3DEx emitter;
  emitter.AddSound(Sound(1500, "a.wav").c_str());
  emitter.SetMinMaxTime(2.0f, 5.0f);
  ZSRand(7);
  for (int i = 0; i < 20; ++i) {
    emitter.Play(true);
    EXPECT_FALSE(emitter.IsLooping());
    EXPECT_GE(emitter.GetDelay(), 3.5f);
    EXPECT_LE(emitter.GetDelay(), 6.5f);
  }
  // The next pick comes on the first tick after the delay drops below 0.
  const float delay = emitter.GetDelay();
  emitter.Update(delay - 0.01f);
  EXPECT_NEAR(emitter.GetDelay(), 0.01f, 1e-4f);
  emitter.Update(0.02f);
  EXPECT_GE(emitter.GetDelay(), 3.5f);

  // Without a time range an emitter plays once and reports playing until Stop.
  ZSound3DEx once;
  once.AddSound(Sound(800, "b.wav").c_str());
  once.Play(false);
  EXPECT_TRUE(once.IsPlaying());
  EXPECT_EQ(once.GetDelay(), ZSound3DEx::NoRepeat);
  EXPECT_EQ(VolumeOf(once), 0);
  once.Update(10.0f);
  EXPECT_TRUE(once.IsPlaying());
  once.Stop();
  EXPECT_FALSE(once.IsPlaying());
  EXPECT_EQ(once.GetCurrent(), -1);
}

TEST_F(ZSound3DExTest, RandomVolumeStaysInItsRange) {
  ZSound3DEx emitter;
  emitter.AddSound(Sound(100, "a.wav").c_str());
  emitter.SetMinMaxVolume(0.2f, 0.6f);
  ZSRand(3);
  for (int i = 0; i < 20; ++i) {
    emitter.Play(false);
    EXPECT_GE(emitter.GetVolume(), 0.2f);
    EXPECT_LE(emitter.GetVolume(), 0.6f);
    EXPECT_EQ(VolumeOf(emitter), ZSound3D::VolumeOf(emitter.GetVolume()));
  }
}

TEST_F(ZSound3DExTest, SlotsLengthsAndSettingsForLaterSounds) {
  ZSound3DEx emitter;
  EXPECT_EQ(emitter.GetMaxSoundLen(), 0.0f);
  emitter.Play(false); // no sounds: nothing
  EXPECT_FALSE(emitter.IsPlaying());
  emitter.AddSound(Sound(800, "a.wav").c_str());
  emitter.SetMinMaxDistances(3.0f, 30.0f);
  emitter.SetPosition(ZVector3(1.0f, 2.0f, 3.0f));
  emitter.AddSound(Sound(2300, "b.wav").c_str());
  EXPECT_NEAR(emitter.GetMaxSoundLen(), 2.3f, 1e-6f);
  Listener_p->CommitDeferredSettings();
  float minimum = 0.0f, maximum = 0.0f;
  D3DVECTOR at;
  emitter.GetSound(0)->Get3DBuffer()->GetMinDistance(&minimum);
  EXPECT_EQ(minimum, 1.0f); // added before: the default
  emitter.GetSound(1)->Get3DBuffer()->GetMinDistance(&minimum);
  emitter.GetSound(1)->Get3DBuffer()->GetMaxDistance(&maximum);
  emitter.GetSound(1)->Get3DBuffer()->GetPosition(&at);
  EXPECT_EQ(minimum, 3.0f);
  EXPECT_EQ(maximum, 30.0f);
  EXPECT_EQ(at.z, -3.0f);
  // A missing file takes a slot and is silent; the 33rd sound is refused.
  for (int i = 2; i < 40; ++i) emitter.AddSound(Folder.File("missing.wav").c_str());
  EXPECT_EQ(emitter.GetCount(), ZSound3DEx::MaxSounds);
}

TEST_F(ZSound3DExTest, TheFogOfWarSilencesAndRestoresEveryTick) {
  TestOwner owner;
  for (bool random : {false, true}) {
    ZSound3DEx emitter;
    emitter.SetOwner(&owner);
    emitter.AddSound(Sound(100, "a.wav").c_str());
    if (random) emitter.SetMinMaxTime(1.0f, 2.0f);
    emitter.SetVolume(0.5f);
    owner.Visible_b = false;
    emitter.Play(!random);
    EXPECT_EQ(VolumeOf(emitter), -10000) << random;
    owner.Visible_b = true;
    emitter.Update(0.01f);
    EXPECT_EQ(VolumeOf(emitter), -5000) << random;
    owner.Visible_b = false;
    emitter.Update(0.01f);
    EXPECT_EQ(VolumeOf(emitter), -10000) << random;
  }
}

TEST_F(ZSound3DExTest, TheOwnerMovesAndDestroysItsEmitter) {
  const int live = ZResource::GetLiveCount();
  TestOwner owner;
  ZSound3DEx* emitter = new ZSound3DEx();
  emitter->SetOwner(&owner);
  emitter->AddSound(Sound(100, "a.wav").c_str());
  emitter->SetPos(ZVector3(9.0f, 0.0f, 0.0f)); // not playing: nothing moves
  emitter->Play(true);
  emitter->SetPos(ZVector3(4.0f, 5.0f, 6.0f));
  Listener_p->CommitDeferredSettings();
  D3DVECTOR at;
  emitter->GetSound(0)->Get3DBuffer()->GetPosition(&at);
  EXPECT_EQ(at.x, 4.0f);
  EXPECT_EQ(at.z, -6.0f);
  const ZSound3DEx::Handle handle = emitter->GetHandle();
  EXPECT_EQ(*handle, emitter);
  EXPECT_GT(ZResource::GetLiveCount(), live);
  delete emitter;
  EXPECT_EQ(*handle, nullptr);
  EXPECT_EQ(ZResource::GetLiveCount(), live);
}

TEST_F(ZSound3DExTest, WhileSoundIsOffNothingPlays) {
  ZSound3DEx emitter;
  emitter.AddSound(Sound(100, "a.wav").c_str());
  Services.Enabled_b = false;
  emitter.Play(true);
  EXPECT_FALSE(emitter.IsPlaying());
}

} // namespace

// An emitter played again while its first pick loops: what is heard is one
// sound, and Stop, the volume, the fog and a move reach all of it.
TEST_F(ZSound3DExTest, PlayingAgainLeavesOneSoundThatEveryControlReaches) {
  const std::string a = Sound(1500, "a.wav");
  const std::string b = Sound(1500, "b.wav");
  TestOwner owner;
  const auto level = [&] { return Rms(Render(4410)).Left; };
  // One loop alone, for the level a single sound has.
  double single = 0.0;
  {
    ZSound3DEx one;
    one.AddSound(a.c_str());
    one.Play(true);
    single = level();
    one.Stop();
  }
  ASSERT_GT(single, 1000.0);
  struct Control {
    const char* Name;
    void (*Apply)(ZSound3DEx&, TestOwner&);
  } controls[] = {
      {"stop", [](ZSound3DEx& e, TestOwner&) { e.Stop(); }},
      {"volume", [](ZSound3DEx& e, TestOwner&) { e.SetVolume(0.0f); }},
      {"fog", [](ZSound3DEx& e, TestOwner& o) {
         o.Visible_b = false;
         e.Update(0.01f);
       }},
      {"move", [](ZSound3DEx& e, TestOwner&) { e.SetPos(ZVector3(0.0f, 0.0f, 10000.0f)); }},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.Name);
    owner.Visible_b = true;
    ZSound3DEx emitter;
    emitter.SetOwner(&owner);
    emitter.AddSound(a.c_str());
    emitter.AddSound(b.c_str());
    ZSRand(SeedFor(0));
    emitter.Play(true);
    ASSERT_EQ(emitter.GetCurrent(), 0);
    Render(1000);
    ZSRand(SeedFor(32767));
    emitter.Play(true);
    ASSERT_EQ(emitter.GetCurrent(), 1);
    EXPECT_NEAR(level(), single, single * 0.05);
    c.Apply(emitter, owner);
    Listener_p->CommitDeferredSettings();
    EXPECT_LT(level(), single * 0.01);
    emitter.Stop();
  }
}
