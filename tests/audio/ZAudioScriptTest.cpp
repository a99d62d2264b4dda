// The Sound, Sound3D, Sound3DEx and Music script types through the real
// embedded interpreter, on the manual device.
#include "audio/ZMusic.h"
#include "audio/ZPyMusic.h"
#include "audio/ZPySound.h"
#include "audio/ZPySound3D.h"
#include "audio/ZPySound3DEx.h"
#include "audio/ZSound.h"
#include "audio/ZSound3D.h"
#include "audio/ZSound3DEx.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZResourceTable.h"
#include "tests/audio/ZAudioScriptEnvironment.h"
#include "tests/audio/ZAudioTestDevice.h"
#include "tests/fixtures/WhScriptEval.h"

namespace {

using WhScriptEval::Eval;
using WhScriptEval::MainDict;
using WhScriptEval::RunScript;

// Each test puts its script object into the one "__main__" dictionary and deletes the name at its
// end, because the dictionary outlives the test and a name left there would keep the object alive.
class ZAudioScriptTest : public ZAudioResourceTest {
protected:
  // Puts a script object into "__main__" under the name, taking over the reference.
  static void Bind(const char* name, PyObject* object) {
    // A fatal assertion returns from Bind only, so after a null object the calling test still runs
    // on with the name unset.
    ASSERT_NE(object, nullptr);
    // The dictionary takes a reference of its own, so the caller's has to be dropped here or the
    // object would survive the later "del".
    PyDict_SetItemString(MainDict(), name, object);
    Py_DECREF(object);
  }
  static int EvalInt(const std::string& e) { return Eval(e).AsInt(); }
};

TEST_F(ZAudioScriptTest, SoundMethodsAnswerOneOrZero) {
  const int live = ZResource::GetLiveCount();
  ZSound* sound = ZSound::Create();
  sound->Load(ToneWave().c_str());
  Bind("s", sound->GetPyObject().NewReference());
  sound->Release(); // the script object keeps it
  // The second list exists only if no call raises: a wrong type or a missing argument has to come
  // back as 0.
  ASSERT_TRUE(RunScript("r = [s.Play(0), s.SetVolume(-600), s.SetPan(1000), s.SetFrequency(11025), "
                        "s.SetPosition(1.0, 2.0, 3.0), s.Stop()]\n"
                        "bad = [s.Play('x'), s.SetVolume(), s.SetPan(None), s.SetPosition(1.0)]\n"));
  EXPECT_EQ(EvalInt("r == [1, 1, 1, 1, 1, 1]"), 1);
  EXPECT_EQ(EvalInt("bad == [0, 0, 0, 0]"), 1);
  // The raw pointer is good only up to CreateInnerData below, which drops the reference that keeps
  // this sound alive.
  EXPECT_EQ(sound->GetVolume(), -600);
  EXPECT_EQ(EvalInt("int(hasattr(s, 'GetClassId'))"), 0); // one table only
  // CreateInnerData lets go of the old sound and binds a new, unloaded one.
  EXPECT_EQ(EvalInt("s.CreateInnerData()"), 1);
  // One more than at the start, not two: the old sound went as the new one came.
  EXPECT_EQ(ZResource::GetLiveCount(), live + 1);
  ASSERT_TRUE(RunScript("del s\n"));
  EXPECT_EQ(ZResource::GetLiveCount(), live);
}

TEST_F(ZAudioScriptTest, Sound3DLengthsInSeconds) {
  ZSound3D* sound = ZSound3D::Create();
  sound->Load(ToneWave().c_str());
  Bind("t", sound->GetPyObject().NewReference());
  sound->Release();
  EXPECT_DOUBLE_EQ(Eval("t.GetSoundLen()").AsFloat(), ToneSeconds);
  ASSERT_TRUE(RunScript("r = [t.Play(1), t.RewindTo(0.75), t.SetDistances(1.0, 50.0), t.SetVolume(0.5), "
                        "t.SetPos(1.0, 0.0, 2.0), t.Disable3DProcessing(), t.Stop()]\n"
                        "bad = [t.Play(), t.RewindTo('x'), t.SetDistances(1.0), t.SetPos(1, 2)]\n"));
  EXPECT_EQ(EvalInt("r == [1, 1, 1, 1, 1, 1, 1]"), 1);
  EXPECT_EQ(EvalInt("bad == [0, 0, 0, 0]"), 1);
  DWORD play = 0;
  sound->GetBuffer()->GetCurrentPosition(&play, nullptr);
  // RewindTo counts in seconds: 0.75 s at 22,050 two-byte frames is 33,075 bytes, cut to the even
  // 33,074. Nothing is rendered, so the position stays there.
  EXPECT_EQ(play, 33074u); // 0.75 of 66,150 bytes, whole frames
  // The script's 0.5 lands midway between -10000 and 0, whereas Sound.SetVolume above stored its
  // -600 unchanged.
  EXPECT_EQ(sound->GetVolume(), -5000);
  ASSERT_TRUE(RunScript("del t\n"));
}

TEST_F(ZAudioScriptTest, Sound3DExFromTheFactory) {
  const int live = ZResource::GetLiveCount();
  ASSERT_TRUE(RunScript("import gamemodule\n"
                        "e = gamemodule.Sound3DEx_CreateNew()\n"
                        "unbound = [e.AddSound('x'), e.Play(0), e.Stop(), e.GetMaxSoundLen(), e.SetPos(0.0, 0.0, 0.0)]\n"));
  EXPECT_EQ(EvalInt("unbound == [0, 0, 0, 0, 0]"), 1);
  // Handing the path over as an object spares it from being quoted inside script text; the
  // dictionary's own reference outlasts the temporary.
  PyDict_SetItemString(MainDict(), "path", ZPythonObject(ToneWave().c_str()).GetObject());
  // List items run from left to right, so CreateInnerData has to come first: without it the other
  // calls answer 0, as in "unbound".
  ASSERT_TRUE(RunScript("r = [e.CreateInnerData(), e.SetMinMaxDistances(1.0, 20.0), e.SetMuteAtMaxDist(1), "
                        "e.SetPos(1.0, 2.0, 3.0), e.AddSound(path), e.SetMinMaxVolume(0.5, 0.5), "
                        "e.SetMinMaxTime(1.0, 2.0), e.SetVolume(0.7), e.Play(1)]\n"
                        "bad = [e.AddSound(3), e.SetVolume('x'), e.SetMinMaxTime(1.0), e.Play()]\n"));
  EXPECT_EQ(EvalInt("r == [1, 1, 1, 1, 1, 1, 1, 1, 1]"), 1);
  EXPECT_EQ(EvalInt("bad == [0, 0, 0, 0]"), 1);
  // The tone is the one sound added, since AddSound(3) was refused, so the longest length is its
  // 1.5 s.
  EXPECT_NEAR(Eval("e.GetMaxSoundLen()").AsFloat(), ToneSeconds, 1e-6);
  ZSound3DEx* emitter = ZPySound3DEx::GetEmitter(Eval("e").GetObject());
  ASSERT_NE(emitter, nullptr);
  EXPECT_TRUE(emitter->IsPlaying());
  EXPECT_EQ(ZResource::GetLiveCount(), live + 1);
  EXPECT_EQ(ZPySound3DEx::GetEmitter(Eval("1").GetObject()), nullptr);
  EXPECT_EQ(EvalInt("e.DeleteInnerData()"), 1);
  // The emitter is gone although "e" still exists; the object is back in its unbound state, where
  // Play answers 0.
  EXPECT_EQ(ZResource::GetLiveCount(), live);
  EXPECT_EQ(EvalInt("e.Play(0)"), 0);
  ASSERT_TRUE(RunScript("del e\n"));
}

TEST_F(ZAudioScriptTest, MusicObjects) {
  // Both settings are static and would carry over into later tests, so the end of this one sets
  // them back.
  ZMusic::SetManualStreaming(true);
  ZMusic::SetWaitTime(0);
  WhOggSpec spec;
  spec.Frames = 20000;
  const std::vector<std::uint8_t> ogg = WhMakeOgg(spec);
  const std::string path = Folder.Write("m.ogg", std::vector<unsigned char>(ogg.begin(), ogg.end()));
  // No Release follows, unlike with the sounds above: the music stays in the stream list until
  // DestroyAll.
  Bind("m", ZMusic::Create(path.c_str())->GetPyObject().NewReference());
  // No frames are mixed between the calls, so only Stop can turn IsPlaying from 1 to 0.
  ASSERT_TRUE(RunScript("r = [m.SetVolume(-300), m.Play(1), m.IsPlaying(), m.Stop(), m.IsPlaying()]\n"
                        "bad = [m.Play('x'), m.SetVolume()]\n"));
  EXPECT_EQ(EvalInt("r == [1, 1, 1, 1, 0]"), 1);
  EXPECT_EQ(EvalInt("bad == [0, 0]"), 1);
  ASSERT_TRUE(RunScript("del m\n")); // the music object lives on
  EXPECT_EQ(ZMusic::GetStreamCount(), 1);
  ZMusic::DestroyAll();
  EXPECT_EQ(ZMusic::GetStreamCount(), 0);

  ZMusic::SetManualStreaming(false);
  ZMusic::SetWaitTime(10);
}

} // namespace
