// Ambient emitters attached to scene objects, on the manual sound device and
// through the real embedded interpreter: the object hands out the emitter's
// Sound3DEx script object, ticks it, moves it, mutes it behind the fog of war
// and destroys it with itself.
#include "audio/ZPySound3DEx.h"
#include "audio/ZSound.h"
#include "audio/ZSound3D.h"
#include "audio/ZSound3DEx.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZResourceTable.h"
#include "scene/mesh/ZGroupsAnimator.h"
#include "scene/world/ZSceneSoundEmitter.h"
#include "tests/audio/ZAudioScriptEnvironment.h"
#include "tests/audio/ZAudioTestDevice.h"
#include "tests/fixtures/WhScriptEval.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <string>

namespace {

using WhScriptEval::Eval;
using WhScriptEval::EvalInt;
using WhScriptEval::MainDict;
using WhScriptEval::RunScript;

class ZSceneSoundEmitterTest : public ZAudioResourceTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZAudioResourceTest::SetUp());
    ZSceneSoundEmitter::Install();
    Object_p = new ZTestGraphObject();
  }
  void TearDown() override {
    if (Object_p != nullptr) Object_p->Release();
    RunScript("e = None\n");
    ZSoundEmitter::SetFactory(nullptr);
    ZAudioResourceTest::TearDown();
  }
  // The object's new emitter as "e" in "__main__", with the tone added; the emitter.
  ZSound3DEx* MakeEmitter() {
    const ZPythonObject object = Object_p->CreateSoundEx();
    PyDict_SetItemString(MainDict(), "e", object.GetObject());
    EXPECT_EQ(RunScript("r = e.AddSound('" + ToneWave() + "')\n"), true);
    return ZPySound3DEx::GetEmitter(object.GetObject());
  }
  static LONG VolumeOf(const ZSound3DEx& e) {
    LONG v = 1;
    e.GetSound(e.GetCurrent())->GetBuffer()->GetVolume(&v);
    return v;
  }

  ZTestSceneEnvironment Environment;
  ZTestGraphObject* Object_p = nullptr;
};

TEST_F(ZSceneSoundEmitterTest, WithoutTheFactoryThereIsNoEmitter) {
  ZSoundEmitter::SetFactory(nullptr);
  EXPECT_EQ(Object_p->CreateSoundEx().GetObject(), Py_None);
  EXPECT_TRUE(Object_p->GetSounds().empty());
}

TEST_F(ZSceneSoundEmitterTest, TheObjectTicksAndMovesItsPlayingEmitter) {
  ZSound3DEx* emitter = MakeEmitter();
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(std::string(Eval("type(e).__name__").AsString()), "Sound3DEx");
  EXPECT_EQ(Object_p->GetSounds().size(), 1u);
  EXPECT_NE(Object_p->CreateSoundEx().GetObject(), Eval("e").GetObject()); // each call makes another emitter
  ASSERT_EQ(Object_p->GetSounds().size(), 2u);
  EXPECT_EQ(emitter->GetCount(), 1);

  // A pending repeat counts down by the game-time step of each update.
  EXPECT_EQ(EvalInt("e.SetMinMaxTime(2.0, 2.0)"), 1);
  EXPECT_EQ(EvalInt("e.Play(0)"), 1);
  ASSERT_TRUE(emitter->IsPlaying());
  const float delay = emitter->GetDelay();
  Environment.StepMs = 250;
  Object_p->Update();
  Object_p->Update();
  EXPECT_NEAR(emitter->GetDelay(), delay - 0.5f, 1e-4f);

  // Moving the object moves the playing sound (z negated on the device).
  ZMatrix4 m = ZMatrix4::Identity;
  m.SetTranslation(ZVector3(4.0f, 5.0f, 6.0f));
  Object_p->SetLocalMatrix(m);
  Listener_p->CommitDeferredSettings();
  D3DVECTOR at;
  emitter->GetSound(emitter->GetCurrent())->Get3DBuffer()->GetPosition(&at);
  EXPECT_EQ(at.x, 4.0f);
  EXPECT_EQ(at.y, 5.0f);
  EXPECT_EQ(at.z, -6.0f);
  // A stopped emitter neither ticks nor moves.
  EXPECT_EQ(EvalInt("e.Stop()"), 1);
  const float stopped = emitter->GetDelay();
  Object_p->Update();
  EXPECT_EQ(emitter->GetDelay(), stopped);
}

TEST_F(ZSceneSoundEmitterTest, AChainSoundPlaysWithTheChainAndStopsWithIt) {
  ZSound3DEx* emitter = MakeEmitter();
  ASSERT_NE(emitter, nullptr);
  ZGroupsAnimator* animator = Object_p->GetGroupsAnimator(true);
  ASSERT_NE(animator, nullptr);
  // Bit 0x200 of the animation id is the loop flag the sound plays with.
  for (const int id : {0x201, 0x001}) {
    animator->AddAnimationChain(id, 0, 10);
    animator->AssignChainSound(id, 0, emitter);
    EXPECT_FALSE(emitter->IsPlaying()) << id;
    animator->SetAnimation(id);
    EXPECT_TRUE(emitter->IsPlaying()) << id;
    EXPECT_EQ(emitter->IsLooping(), (id & 0x200) != 0) << id;
    animator->StopAll();
    EXPECT_FALSE(emitter->IsPlaying()) << id;
    EXPECT_EQ(emitter->GetCurrent(), -1) << id;
  }
}

TEST_F(ZSceneSoundEmitterTest, TheOwnersFogOfWarMutesIt) {
  ZSound3DEx* emitter = MakeEmitter();
  ASSERT_NE(emitter, nullptr);
  Environment.FogOn = true;
  Object_p->GroupID = 2; // another side
  Object_p->SeenCount = 0;
  EXPECT_EQ(EvalInt("e.SetVolume(0.5)"), 1);
  EXPECT_EQ(EvalInt("e.Play(1)"), 1);
  EXPECT_EQ(VolumeOf(*emitter), -10000);
  Object_p->SeenCount = 1;
  Object_p->Update();
  EXPECT_EQ(VolumeOf(*emitter), -5000);
  Object_p->SeenCount = 0;
  Object_p->Update();
  EXPECT_EQ(VolumeOf(*emitter), -10000);
}

TEST_F(ZSceneSoundEmitterTest, DestroyingTheObjectStopsTheEmitterAndUnbindsTheScriptObject) {
  const int live = ZResource::GetLiveCount();
  ZSound3DEx* emitter = MakeEmitter();
  ASSERT_NE(emitter, nullptr);
  EXPECT_EQ(EvalInt("e.Play(1)"), 1);
  ASSERT_TRUE(emitter->IsPlaying());
  const ZSound3DEx::Handle handle = emitter->GetHandle();
  IDirectSoundBuffer* buffer = emitter->GetSound(0)->GetBuffer();
  buffer->AddRef(); // to look at it after the emitter is gone
  DWORD status = 0;
  buffer->GetStatus(&status);
  ASSERT_NE(status & DSBSTATUS_PLAYING, 0u);
  Object_p->Release();
  Object_p = nullptr;
  buffer->GetStatus(&status);
  EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
  buffer->Release();
  EXPECT_EQ(*handle, nullptr);
  EXPECT_EQ(ZResource::GetLiveCount(), live - 1); // the sound, and the object itself
  // The script still holds the object: every method answers the int 0.
  for (const char* call : {"e.Play(1)", "e.Stop()", "e.AddSound('a')", "e.SetVolume(1.0)", "e.SetPos(1.0, 2.0, 3.0)",
                           "e.GetMaxSoundLen()"})
    EXPECT_EQ(EvalInt(call), 0) << call;
  EXPECT_EQ(ZPySound3DEx::GetEmitter(Eval("e").GetObject()), nullptr);
}

} // namespace
