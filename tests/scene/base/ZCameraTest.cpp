// The camera: a new scene's camera and its moves as a table, the inverse and
// plane invariants over random operations, the frustum test with plane masks,
// and the sound listener on a device of SDL's dummy audio driver.
#include "scene/base/ZCamera.h"

#include "audio/ZSound3DListener.h"
#include "audio/ZSoundServices.h"
#include "core/ZMathConstants.h"
#include "platform/WhDirectSound.h"
#include "platform/WhMessageBox.h"
#include "scene/world/ZScene.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

// Compares component by component with an absolute tolerance, so a failure names the axis that is
// off.
void ExpectNear(const ZVector3& a, const ZVector3& b, float tolerance = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

// Reads the third row of the camera matrix, the camera's +z axis in world space. The view runs the
// opposite way: a camera looking straight down gives (0, 1, 0).
ZVector3 Direction(const ZCamera& c) { return ZVector3(c.CameraMatrix.m[8], c.CameraMatrix.m[9], c.CameraMatrix.m[10]); }

// Checks that the matrices and planes a camera stores still agree. Camera times view must be the
// identity, and planes extracted afresh from view times projection must match the stored ones in D
// and Normal.y. A move that changes one matrix but not its inverse or the frustum fails here.
void ExpectInvariants(const ZCamera& camera, const char* after) {
  const ZMatrix4 product = camera.CameraMatrix * camera.ViewMatrix;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product.m[i], ZMatrix4::Identity.m[i], 2e-3f) << after << " element " << i;
  ZFrustum expected;
  ZMatrix4::ExtractFrustumPlanes(camera.ViewMatrix * camera.ProjectionMatrix, expected);
  for (int p = 0; p < ZFrustum::PlaneCount; ++p) {
    EXPECT_NEAR(camera.Frustum.Planes[p].D, expected.Planes[p].D, 1e-3f) << after << " plane " << p;
    EXPECT_NEAR(camera.Frustum.Planes[p].Normal.y, expected.Planes[p].Normal.y, 1e-4f) << after << " plane " << p;
  }
}

class ZCameraTest : public testing::Test {
protected:
  void SetUp() override { WhSetMessageBoxBatch(true); }
  // GoogleTest builds a new fixture for each test, so moves made in one test don't reach the next.
  // The scene is constructed before SetUp runs.
  ZScene Scene; // its camera looks down at (15, 0, 15) from (15, 30, 15)
};

TEST_F(ZCameraTest, ANewScenesCameraAndItsMoves) {
  struct Case {
    const char* Name;
    std::function<void(ZCamera&)> Change;
    ZVector3 Eye;
    ZVector3 Axis; // the camera's +z axis
  };
  const Case cases[] = {
      {"new", [](ZCamera&) {}, {15, 30, 15}, {0, 1, 0}},
      {"Move forward", [](ZCamera& c) { c.Move({0, 0, 1}); }, {15, 29, 15}, {0, 1, 0}},
      {"MoveY", [](ZCamera& c) { c.MoveY(1); }, {15, 29, 15}, {0, 1, 0}},
      {"MoveAlignedXZ straight down", [](ZCamera& c) { c.MoveAlignedXZ({0, 0, 1}); }, {15, 30, 15}, {0, 1, 0}},
      {"MoveAlignedXZ across", [](ZCamera& c) { c.MoveAlignedXZ({2, 0, 0}); }, {17, 30, 15}, {0, 1, 0}},
      {"RotateAroundY keeps the eye", [](ZCamera& c) { c.RotateAroundY(ZHalfPi); }, {15, 30, 15}, {0, 1, 0}},
      {"Rotate 90 about the camera's x", [](ZCamera& c) { c.Rotate(0, 90, 0); }, {15, 30, 15}, {0, 0, 1}},
      {"RotateAbs 90 about the world x", [](ZCamera& c) { c.RotateAbs(0, 90, 0); }, {15, 30, 15}, {0, 0, 1}},
      {"SetPos", [](ZCamera& c) { c.SetPos({1, 2, 3}); }, {1, 2, 3}, {0, 1, 0}},
      {"ortho on: eye at the origin", [](ZCamera& c) { c.SetOrtho(true); }, {0, 0, 0}, {0, 0, 1}},
      {"ortho off keeps the eye",
       [](ZCamera& c) {
         c.SetOrtho(true);
         c.SetOrtho(false);
       },
       {0, 0, 0},
       {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ZCamera& camera = *Scene.Camera_p;
    // Every row starts from this pose, whatever the row before left behind. The up vector is z
    // because y would be parallel to a straight-down view. Leaving ortho afterwards keeps the eye
    // set here, as the last row of the table shows.
    camera.LookAt({15, 30, 15}, {15, 0, 15}, {0, 0, 1});
    camera.SetOrtho(false);
    c.Change(camera);
    ExpectNear(camera.GetPos(), c.Eye);
    ExpectNear(Direction(camera), c.Axis);
    ExpectInvariants(camera, c.Name);
  }
  // Compares the bits, so a difference in the last place fails; EXPECT_FLOAT_EQ would let a few
  // such steps pass.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(Scene.Camera_p->Fov), 0x3F860A87u);
  EXPECT_FLOAT_EQ(Scene.Camera_p->Near, 0.1f);
  EXPECT_FLOAT_EQ(Scene.Camera_p->Far, 400.0f);
  // 63 is six set bits, one for each frustum plane, so a new camera tests against all of them.
  EXPECT_EQ(Scene.Camera_p->Frustum.Mask, 63);
}

TEST_F(ZCameraTest, MoveAlignedXZStaysHorizontalAtFullLength) {
  ZCamera& camera = *Scene.Camera_p;
  camera.LookAt({0, 10, 10}, {0, 0, 0}, {0, 1, 0}); // pitched down 45 degrees, looking along -z
  camera.MoveAlignedXZ({0, 0, 2});                  // forward, along the ground
  // The whole length 2 goes into z, 10 to 8. Merely dropping the y part of the pitched direction
  // would have moved only 1.414.
  ExpectNear(camera.GetPos(), {0, 10, 8});
  camera.Move({0, 0, 2}); // Move follows the pitch
  // The same length along the pitched view splits evenly: 2 x 0.7071 = 1.414 off both y and z.
  ExpectNear(camera.GetPos(), {0, 10 - std::sqrt(2.0f), 8 - std::sqrt(2.0f)});
}

TEST_F(ZCameraTest, OrthographicZoomIsRelativeAndRefusesBadScales) {
  ZCamera& camera = *Scene.Camera_p;
  EXPECT_FALSE(camera.SetOrthoScale(2.0f)); // perspective: nothing
  // Element 11 is -1 only in the perspective matrix, where it puts -z into w, so the refused call
  // did not swap in another projection.
  EXPECT_EQ(camera.ProjectionMatrix.m[11], -1.0f);
  camera.SetOrtho(true);
  EXPECT_FLOAT_EQ(camera.ProjectionMatrix.m[0], 0.025f);
  EXPECT_FLOAT_EQ(camera.ProjectionMatrix.m[5], -0.033333335f);
  EXPECT_TRUE(camera.SetOrthoScale(2.0f));
  EXPECT_FLOAT_EQ(camera.ProjectionMatrix.m[0], 0.05f);
  EXPECT_TRUE(camera.SetOrthoScale(2.0f)); // relative to the scale in force: no change
  EXPECT_FLOAT_EQ(camera.ProjectionMatrix.m[0], 0.05f);
  for (const float bad : {0.0f, -1.0f, NAN, INFINITY}) EXPECT_FALSE(camera.SetOrthoScale(bad)) << bad;
  // A refused scale must leave the stored one alone, because the next accepted call is measured
  // against it.
  EXPECT_FLOAT_EQ(camera.Scale, 2.0f);
  EXPECT_TRUE(std::isfinite(camera.ProjectionMatrix.m[0]));
  // Depth runs the other way round: camera z = -near maps to +1.
  const float zNear = -camera.Near;
  EXPECT_NEAR(zNear * camera.ProjectionMatrix.m[10] + camera.ProjectionMatrix.m[14], 1.0f, 1e-5f);
}

// The angle is that of the +z axis laid on the ground, counted from world +x and kept positive:
// (0, 0, -1) gives three quarters of a turn, 4.712, not -1.571. The dot is the flattened axis's x
// part.
TEST_F(ZCameraTest, DirectionAngleIncludingAVerticalAxis) {
  ZCamera& camera = *Scene.Camera_p;
  struct Case {
    ZVector3 Eye;
    float Angle, Dot;
  };
  const Case cases[] = {
      {{0, 0, -1}, 4.71238f, 0.0f}, // +z axis (0, 0, -1)
      {{1, 0, 0}, 0.0f, 1.0f},      // +z axis (1, 0, 0)
      {{-1, 0, 0}, 3.1415927f, -1.0f},
      {{0, 5, 0}, 0.0f, 1.0f},      // straight down: no heading, no NaN
  };
  for (const Case& c : cases) {
    camera.LookAt(c.Eye, {0, 0, 0}, c.Eye.y != 0 ? ZVector3(0, 0, 1) : ZVector3(0, 1, 0));
    const float angle = camera.GetDirectionAngle();
    EXPECT_NEAR(angle, c.Angle, 1e-4f);
    // These statics hold the result of the latest GetDirectionAngle call on whichever camera, so
    // they are read right after it.
    EXPECT_NEAR(ZCamera::LastDirectionAngle, c.Angle, 1e-4f);
    EXPECT_NEAR(ZCamera::LastDirectionDot, c.Dot, 1e-5f);
  }
}

// The camera is never reset between steps, so rounding errors add up and must stay within the
// tolerances for all 200 operations. The fixed seed repeats the run, though the distributions may
// give other values with another standard library.
TEST_F(ZCameraTest, InverseAndPlanesHoldOverRandomOperations) {
  ZCamera& camera = *Scene.Camera_p;
  std::mt19937 random(77);
  std::uniform_real_distribution<float> v(-5.0f, 5.0f), deg(-180.0f, 180.0f);
  for (int step = 0; step < 200; ++step) {
    switch (random() % 7) {
    case 0: camera.Move({v(random), v(random), v(random)}); break;
    case 1: camera.MoveY(v(random)); break;
    case 2: camera.MoveAlignedXZ({v(random), v(random), v(random)}); break;
    case 3: camera.Rotate(deg(random), deg(random), deg(random)); break;
    case 4: camera.RotateAbs(deg(random), deg(random), deg(random)); break;
    // This angle is in radians, unlike those of Rotate and RotateAbs, so the range of -5 to 5
    // covers more than a full turn.
    case 5: camera.RotateAroundY(v(random)); break;
    default: camera.SetPos({v(random), v(random), v(random)}); break;
    }
    ExpectInvariants(camera, "random step");
    // Later steps build on the broken state and would only repeat the failure.
    if (HasFailure()) break;
  }
}

// TestSphere gives 2 for a sphere wholly outside a tested plane and 1 otherwise. From the eye at y
// = 30 looking down, the near plane lies at 29.9 and the far plane at -370.
TEST_F(ZCameraTest, SphereTestWithPlaneMasks) {
  ZCamera& camera = *Scene.Camera_p;
  EXPECT_EQ(camera.TestSphere({15, 0, 15}, 1), 1);   // under the eye
  EXPECT_EQ(camera.TestSphere({15, 40, 15}, 1), 2);  // behind the eye
  EXPECT_EQ(camera.TestSphere({15, 40, 15}, 11), 1); // reaching past the near plane
  EXPECT_EQ(camera.TestSphere({15, -500, 15}, 1), 2); // beyond the far plane
  EXPECT_EQ(camera.TestSphere({200, 0, 15}, 1), 2);  // off to the side
  // Bit p of the mask switches plane p on, so clearing one bit drops that plane alone.
  camera.Frustum.Mask = ZFrustum::AllPlanes & ~(1 << ZFrustum::Far);
  EXPECT_EQ(camera.TestSphere({15, -500, 15}, 1), 1); // the far plane no longer counts
  camera.Frustum.Mask = 0;
  EXPECT_EQ(camera.TestSphere({200, 0, 15}, 1), 1);
  camera.Frustum.Mask = ZFrustum::AllPlanes;
}

// The device of SDL's dummy driver as the sound code sees it.
class DummySoundServices : public ZSoundServices {
public:
  // Sound counts as enabled only once the primary buffer exists.
  bool IsSoundEnabled() const override { return Primary_p != nullptr; }
  IDirectSound* GetDirectSound() const override { return Device_p; }
  IDirectSoundBuffer* GetPrimaryBuffer() const override { return Primary_p; }
  IDirectSound* Device_p = nullptr;
  IDirectSoundBuffer* Primary_p = nullptr;
};

TEST(ZCameraListenerTest, ListenerFollowsTheEyeOnADummyDevice) {
  WhSetMessageBoxBatch(true);
  // Must come before the device is created, since SDL picks its driver when audio starts. The
  // setting stays for the rest of the process.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  DummySoundServices services;
  ASSERT_EQ(DirectSoundCreate(nullptr, &services.Device_p, nullptr), DS_OK);
  ASSERT_EQ(services.Device_p->SetCooperativeLevel(reinterpret_cast<HWND>(0x1), DSSCL_NORMAL), DS_OK);
  DSBUFFERDESC desc{};
  desc.dwSize = WH_DSBUFFERDESC_SIZE32;
  // DirectSound gives out a 3D listener only from a primary buffer made with the 3D control flag.
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME;
  ASSERT_EQ(services.Device_p->CreateSoundBuffer(&desc, &services.Primary_p, nullptr), DS_OK);
  // Set before the scene is built, because its camera gets its listener on construction. The inner
  // block then destroys the scene while the device and buffer are still alive.
  const ZSoundServices* previous = ZSoundServices::Set(&services);
  {
    ZScene scene;
    ZCamera& camera = *scene.Camera_p;
    ASSERT_NE(camera.SoundListener_p, nullptr);
    ASSERT_TRUE(camera.SoundListener_p->HasListener());
    camera.SoundListener_p->SetMinHeight(4);
    camera.LookAt({3, 10, 5}, {3, 0, 0}, {0, 1, 0});
    camera.UpdateListener();

    IDirectSound3DListener* device = nullptr;
    // Asks the device itself for the values, not the wrapper. The query adds a reference, which
    // the Release below gives back.
    ASSERT_EQ(services.Primary_p->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&device)), DS_OK);
    D3DVECTOR position, front, top;
    ASSERT_EQ(device->GetPosition(&position), DS_OK);
    EXPECT_FLOAT_EQ(position.x, 3.0f);
    EXPECT_FLOAT_EQ(position.y, 7.0f); // height 10, minimum 4: 10 - 4 + 1
    // DirectSound's z axis runs the other way, so the eye's z of 5 arrives as -5.
    EXPECT_FLOAT_EQ(position.z, -5.0f);
    ASSERT_EQ(device->GetOrientation(&front, &top), DS_OK);
    const float* m = camera.CameraMatrix.m;
    EXPECT_NEAR(front.x, m[8], 1e-5f);
    EXPECT_NEAR(front.y, m[9], 1e-5f);
    // Front is the camera's +z axis with z mirrored, about (0, 0.894, -0.447), and top points
    // down. With both reversed together, left and right stay in place.
    EXPECT_NEAR(front.z, -m[10], 1e-5f);
    EXPECT_FLOAT_EQ(top.y, -1.0f);
    float rolloff = 0.0f;
    ASSERT_EQ(device->GetRolloffFactor(&rolloff), DS_OK);
    EXPECT_FLOAT_EQ(rolloff, 1.0f); // no interpreter here: the device's default
    device->Release();

    ZCamera scriptMade; // a script's camera has no listener: the update does nothing
    EXPECT_EQ(scriptMade.SoundListener_p, nullptr);
    scriptMade.UpdateListener();
  }
  ZSoundServices::Set(previous);
  // The buffer goes before the device that made it, and both only after the old services are back.
  services.Primary_p->Release();
  services.Device_p->Release();
}

// Needs no sound services in force, so the test above has to restore the previous ones. The
// setters must return quietly without a device, and the minimum height is still remembered.
TEST(ZCameraListenerTest, WithoutSoundTheListenerHoldsNothing) {
  ZSound3DListener listener;
  EXPECT_FALSE(listener.HasListener());
  listener.SetPosition({1, 2, 3});
  listener.SetOrientation({0, 0, 1}, {0, 1, 0});
  listener.CommitDeferredSettings();
  listener.SetMinHeight(3);
  EXPECT_FLOAT_EQ(listener.GetMinHeight(), 3.0f);
}

} // namespace
