// 3D sounds heard through a real scene: the scene's camera owns the sound
// listener, and the scene's update moves it to the eye, turns it with the
// camera and commits every deferred 3D setting, on the manual sound device with
// the real embedded interpreter (for globalscript.S3D_ROLLOFF).
#include "audio/ZPySound3DEx.h"
#include "audio/ZSound3D.h"
#include "audio/ZSound3DListener.h"
#include "core/ZPythonInterpreter.h"
#include "scene/base/ZCamera.h"
#include "scene/world/ZScene.h"
#include "tests/audio/ZAudioScriptEnvironment.h"
#include "tests/audio/ZAudioTestDevice.h"
#include "tests/fixtures/WhScriptEval.h"
#include "tests/scene/ZSceneTestObjects.h"

#include <memory>

namespace {

using WhScriptEval::RunScript;

constexpr double kToneRms = 0.5 * 32767.0 / 1.4142135623730951;
const ZVector3 kEye(10.0f, 5.0f, 20.0f);

class ZSceneListenerTest : public ZAudioTest {
protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ZAudioTest::SetUp());
    RunScript("import sys\nsys.modules.pop('globalscript', None)\n");
    WhWaveSpec s;
    s.Rate = 44100;
    s.Frames = 44100;
    Tone = WriteWave("tone.wav", s);
  }
  void TearDown() override {
    if (Sound_p != nullptr) Sound_p->Release();
    Scene.reset();
    RunScript("import sys\nsys.modules.pop('globalscript', None)\n");
    ZAudioTest::TearDown();
  }
  // The scene (made now, so that its camera's listener reads the roll-off), its
  // camera at kEye looking along -z, the listener at the eye's own height.
  ZCamera& MakeScene() {
    Scene = std::make_unique<ZScene>();
    ZCamera& camera = *Scene->Camera_p;
    camera.LookAt(kEye, kEye + ZVector3(0.0f, 0.0f, -10.0f), ZVector3(0.0f, 1.0f, 0.0f));
    EXPECT_NE(camera.SoundListener_p, nullptr);
    if (camera.SoundListener_p != nullptr) camera.SoundListener_p->SetMinHeight(1.0f);
    Sound_p = ZSound3D::Create();
    Sound_p->Load(Tone.c_str());
    Sound_p->SetDistances(1.0f, 1000.0f);
    Sound_p->Play(true);
    return camera;
  }
  static ZVector3 Axis(const ZCamera& c, int row) { return ZVector3(c.CameraMatrix.m[4 * row], c.CameraMatrix.m[4 * row + 1], c.CameraMatrix.m[4 * row + 2]); }
  // The sound placed in world coordinates, one scene frame, then its levels.
  ZChannelLevels HearAt(const ZVector3& where) {
    Sound_p->SetPos(where);
    Scene->Update();
    Render(441); // what was mixed before the commit
    return Rms(Render(4410));
  }

  ZTestSceneEnvironment Environment;
  std::unique_ptr<ZScene> Scene;
  ZSound3D* Sound_p = nullptr;
  std::string Tone;
};

TEST_F(ZSceneListenerTest, TheCamerasRightIsHeardRightAndTurnsWithIt) {
  ZCamera& camera = MakeScene();
  const ZVector3 right = Axis(camera, 0);
  const ZChannelLevels r = HearAt(kEye + right * 5.0f);
  EXPECT_GT(r.Right, r.Left * 4.0);
  const ZChannelLevels l = HearAt(kEye - right * 5.0f);
  EXPECT_GT(l.Left, l.Right * 4.0);
  // Turned half round, the same place is on the camera's left.
  camera.RotateAroundY(3.14159265f);
  const ZChannelLevels turned = HearAt(kEye + right * 5.0f);
  EXPECT_GT(turned.Left, turned.Right * 4.0);
}

TEST_F(ZSceneListenerTest, LevelsFallSixDecibelsPerDoublingAndWaitForTheSceneUpdate) {
  ZCamera& camera = MakeScene();
  const ZVector3 ahead = Axis(camera, 2) * -1.0f;
  const double at2 = HearAt(kEye + ahead * 2.0f).Left;
  const double at4 = HearAt(kEye + ahead * 4.0f).Left;
  EXPECT_NEAR(at2, kToneRms / 2.0, 40.0);
  EXPECT_NEAR(at4 / at2, 0.5, 0.02);
  // The camera walks up to the sound: nothing changes until the scene's update commits.
  camera.SetPos(kEye + ahead * 3.5f);
  EXPECT_NEAR(Rms(Render(4410)).Left, at4, 20.0);
  Scene->Update();
  Render(441);
  EXPECT_NEAR(Rms(Render(4410)).Left, kToneRms, 60.0);
  // Without 3D processing the sound plays at the listener, whatever its place.
  Sound_p->SetPos(kEye + ahead * 100.0f);
  EXPECT_TRUE(Sound_p->Disable3D());
  const ZChannelLevels flat = HearAt(kEye + ahead * 100.0f);
  EXPECT_NEAR(flat.Left, kToneRms, 60.0);
  EXPECT_NEAR(flat.Right, kToneRms, 60.0);
}

TEST_F(ZSceneListenerTest, TheRolloffComesFromGlobalscript) {
  struct Case {
    const char* Module; // globalscript's text, or null for no such module
    double Gain;        // at 2 with minimum 1: 1 / (1 + rolloff)
  };
  const Case cases[] = {{nullptr, 0.5}, {"X = 1\n", 0.5}, {"S3D_ROLLOFF = 'far'\n", 0.5}, {"S3D_ROLLOFF = 3.0\n", 0.25}};
  for (const Case& c : cases) {
    RunScript("import sys\nsys.modules.pop('globalscript', None)\n");
    if (c.Module != nullptr) {
      ASSERT_TRUE(RunScript(std::string("import sys, types\ng = types.ModuleType('globalscript')\nexec(") + "'''" +
                            c.Module + "''', g.__dict__)\nsys.modules['globalscript'] = g\n"));
    }
    if (Sound_p != nullptr) Sound_p->Release();
    Sound_p = nullptr;
    Scene.reset();
    ZCamera& camera = MakeScene();
    const double level = HearAt(kEye + Axis(camera, 2) * -2.0f).Left;
    EXPECT_NEAR(level, kToneRms * c.Gain, 40.0) << (c.Module != nullptr ? c.Module : "no globalscript");
  }
}

} // namespace
