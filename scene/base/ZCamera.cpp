/*
 * Keeps a camera's view matrix, its inverse and the frustum planes in step while the camera is
 * moved, turned, aimed or switched between projections. Operations in the camera's own axes edit
 * the view and finish in CameraFromView; those on the eye or about world axes mostly edit the
 * camera matrix and finish in ViewFromCamera. Both re-extract the planes that TestSphere reads, so
 * a new operation must end in one of them. Vectors are rows, so the left factor of a product acts
 * first.
 */
#include "scene/base/ZCamera.h"

#include "audio/ZSound3DListener.h"
#include "core/ZMathConstants.h"
#include "core/ZPyBinding.h"
#include "render/ZRenderBackEnd.h"
#include "render/ZRenderTypes.h"
#include "scene/base/ZScriptFactory.h"

#include <bit>
#include <cmath>
#include <new>

const float ZCamera::DefaultFov = std::bit_cast<float>(0x3F860A87u);
// Shared by all cameras: these hold the result of whichever camera was asked last.
float ZCamera::LastDirectionAngle = 0.0f;
float ZCamera::LastDirectionDot = 0.0f;

namespace {

ZMatrix4 Translation(const ZVector3& t) {
  ZMatrix4 m;
  m.SetTranslation(t);
  return m;
}

// The elementary rotations, turning row vectors by +a about their axis.
ZMatrix4 RotationX(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return ZMatrix4(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
}

ZMatrix4 RotationY(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return ZMatrix4(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
}

ZMatrix4 RotationZ(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return ZMatrix4(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// Ry(x) x Rx(y) x Rz(z), the angles in degrees.
ZMatrix4 RotationDegrees(float x, float y, float z) {
  return RotationY(x * ZDegreesToRadians) * RotationX(y * ZDegreesToRadians) * RotationZ(z * ZDegreesToRadians);
}

// The rotation part of m turned by r, m's translation kept.
ZMatrix4 TurnRotationPart(const ZMatrix4& m, const ZMatrix4& r) {
  ZMatrix4 rotation = m;
  // Without this the turn would also swing the eye about the world origin: an eye at (10,0,0)
  // turned 90 degrees about y would land at (0,0,-10).
  rotation.SetTranslation(ZVector3());
  ZMatrix4 result = rotation * r;
  result.SetTranslation(m.GetTranslation());
  return result;
}

} // namespace

ZCamera::ZCamera(ZScene* owner) : ZCamera() {
  Scene_p = owner;
  SceneCamera_b = true;
  // The delegated constructor has already set the field of view, aspect and depth range used here.
  ProjectionMatrix.MakePerspective(Fov, Aspect, Near, Far);
  // A failed allocation leaves null, which UpdateListener checks for and delete accepts.
  SoundListener_p = new (std::nothrow) ZSound3DListener();
}

ZCamera::ZCamera()
    : SoundListener_p(nullptr), Scene_p(nullptr), Ortho_b(false), Scale(1.0f), Aspect(DefaultAspect),
      Fov(DefaultFov), Near(DefaultNear), Far(DefaultFar), SceneCamera_b(false) {
  Frustum.Mask = ZFrustum::AllPlanes;
}

ZCamera::~ZCamera() {
  delete SoundListener_p;
  SoundListener_p = nullptr;
  // A script may still hold the script object: it must no longer reach this camera.
  if (PyObject* object = Py_IsInitialized() ? PyWrapper.GetObject() : nullptr) reinterpret_cast<ZPyScriptObject*>(object)->Inner_p = nullptr;
  // Cleared only after the unbinding above, since dropping this reference may destroy the script
  // object.
  PyWrapper.Clear();
}

ZPythonObject ZCamera::GetPyObject() {
  if (PyWrapper.IsNone()) PyWrapper = ZPythonObject::Steal(ZScriptFactory<ZCamera>::New(this));
  return PyWrapper;
}

// View times projection takes world points to clip space, so the planes come out in world space
// and TestSphere can take a world centre as it is.
void ZCamera::ExtractPlanes() { ZMatrix4::ExtractFrustumPlanes(ViewMatrix * ProjectionMatrix, Frustum); }

void ZCamera::ViewFromCamera() {
  ViewMatrix = ZMatrix4::GetAffineInverse(CameraMatrix);
  ExtractPlanes();
}

void ZCamera::CameraFromView() {
  CameraMatrix = ZMatrix4::GetAffineInverse(ViewMatrix);
  ExtractPlanes();
}

void ZCamera::SetPos(const ZVector3& eye) {
  CameraMatrix.SetTranslation(eye);
  ViewFromCamera();
}

void ZCamera::SetViewMatrix(const ZMatrix4& view) {
  ViewMatrix = view;
  CameraFromView();
}

void ZCamera::SetProjectionMatrix(const ZMatrix4& projection) {
  ProjectionMatrix = projection;
  ExtractPlanes();
}

void ZCamera::BuildLookAtMatrix(ZMatrix4& result, const ZVector3& eye, const ZVector3& target, const ZVector3& up) {
  // The camera looks along -z, so its z axis points from the target back to the eye. With the eye
  // at (0,0,5), the target at the origin and up +y, the axes are the world's and the target lands
  // at (0,0,-5). An up vector parallel to z leaves x without a direction.
  ZVector3 z = eye - target;
  z.Normalize();
  ZVector3 x = up.Cross(z);
  x.Normalize();
  ZVector3 y = z.Cross(x);
  y.Normalize();
  // The axes stand in the columns: this is the transpose, and so the inverse, of the camera's
  // rotation.
  const ZMatrix4 m(x.x, y.x, z.x, 0.0f, x.y, y.y, z.y, 0.0f, x.z, y.z, z.z, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
  result = Translation(-eye) * m;
}

void ZCamera::LookAt(const ZVector3& eye, const ZVector3& target, const ZVector3& up) {
  BuildLookAtMatrix(ViewMatrix, eye, target, up);
  CameraFromView();
}

void ZCamera::Move(const ZVector3& offset) {
  // Multiplied on the right, the offset acts after the view, in camera axes; MoveY puts it on the
  // left, where it acts on world points. Either way the world shifts by the offset and the eye by
  // its opposite.
  ViewMatrix = ViewMatrix * Translation(offset);
  CameraFromView();
}

void ZCamera::MoveY(float dy) {
  ViewMatrix = Translation(ZVector3(0.0f, dy, 0.0f)) * ViewMatrix;
  CameraFromView();
}

void ZCamera::MoveAlignedXZ(const ZVector3& offset) {
  const ZVector3 w = ZMatrix4::TransformVector(offset, CameraMatrix);
  // An offset with no horizontal part, such as forward while looking straight down, moves nothing.
  if (w.x == 0.0f && w.z == 0.0f) return;
  const ZVector3 c = ZMatrix4::TransformVector(ZVector3(w.x, 0.0f, w.z), ViewMatrix);
  const float length = c.Length();
  if (length == 0.0f) return;
  // Scaling makes up for the dropped height. Looking 60 degrees down, an offset of (0,0,1) keeps a
  // horizontal length of 0.5 and is doubled back to 1.
  Move(c * (offset.Length() / length));
}

void ZCamera::Rotate(float x, float y, float z) {
  // This turns the world in front of the camera, so the camera itself turns by the inverse;
  // RotateAbs turns the camera, and from the identity the same single angle goes the opposite way.
  ViewMatrix = ViewMatrix * RotationDegrees(x, y, z);
  CameraFromView();
}

void ZCamera::RotateAbs(float x, float y, float z) {
  CameraMatrix = TurnRotationPart(CameraMatrix, RotationDegrees(x, y, z));
  ViewFromCamera();
}

void ZCamera::RotateAroundY(float angle) {
  CameraMatrix = TurnRotationPart(CameraMatrix, RotationY(angle));
  ViewFromCamera();
}

void ZCamera::SetOrtho(bool on) {
  Ortho_b = on;
  if (on) {
    ProjectionMatrix = ZMatrix4();
    ProjectionMatrix.m[0] = 0.025f;
    ProjectionMatrix.m[5] = -0.033333335f;
    // With this and m[14], z = -Near maps to 1 and z = -Far to -1.
    ProjectionMatrix.m[10] = 2.0f / (Far - Near);
    ProjectionMatrix.m[14] = (Far + Near) / (Far - Near);
    ViewMatrix = ZMatrix4();
    CameraMatrix = ZMatrix4();
  } else {
    // The view is left as it stands; the pose from before the orthographic mode is not brought
    // back.
    ProjectionMatrix.MakePerspective(Fov, Aspect, Near, Far);
  }
  if (RenderBackEnd_p != nullptr) {
    RenderBackEnd_p->SetTransform(ZTransform_Projection, ProjectionMatrix.m);
    RenderBackEnd_p->SetTransform(ZTransform_View, ViewMatrix.m);
  }
  ExtractPlanes();
}

bool ZCamera::SetOrthoScale(float scale) {
  // A zoom of 0 or less, or no number, would leave a projection later zooms divide by.
  if (!Ortho_b || !std::isfinite(scale) || !(scale > 0.0f)) return false;
  // The matrix already carries the old zoom, so only the ratio is applied: going from 1 to 2 takes
  // m[0] from 0.025 to 0.05, and going on to 4 doubles it again.
  const float k = scale / Scale;
  ProjectionMatrix.m[0] *= k;
  ProjectionMatrix.m[5] *= k;
  ExtractPlanes();
  Scale = scale;
  return true;
}

void ZCamera::UpdateListener() {
  if (SoundListener_p == nullptr) return;
  const float* m = CameraMatrix.m;
  SoundListener_p->SetPosition(GetPos());
  SoundListener_p->SetOrientation(ZVector3(m[8], m[9], -m[10]), ZVector3(m[4], m[5], -m[6]));
  SoundListener_p->CommitDeferredSettings();
}

float ZCamera::GetDirectionAngle() {
  const float x = CameraMatrix.m[8];
  const float z = CameraMatrix.m[10];
  const float length = std::sqrt(x * x + z * z);
  // A vertical axis has no horizontal direction: angle 0 rather than 0/0.
  float e = 1.0f;
  float angle = 0.0f;
  if (length != 0.0f) {
    e = x / length;
    // The clamp guards acos against a quotient rounded just past 1.
    angle = std::acos(e < -1.0f ? -1.0f : (e > 1.0f ? 1.0f : e));
    // acos covers only 0 to pi, so the half with negative z is mirrored: x = 0, z = -1 gives 3 pi
    // / 2, not pi / 2.
    if (z < 0.0f) angle = ZTwoPi - angle;
  }
  LastDirectionAngle = angle;
  LastDirectionDot = e;
  return angle;
}

int ZCamera::TestSphere(const ZVector3& centre, float radius) const {
  for (int i = 0; i < ZFrustum::PlaneCount; ++i) {
    if (!(Frustum.Mask & (1 << i))) continue;
    // The sphere must lie wholly behind one plane: with radius 2, a distance of -3 gives 2, while
    // -2 still counts as inside. A sphere near a corner of the frustum can be outside it and yet
    // give 1.
    if (-radius > Frustum.Planes[i].Distance(centre)) return 2;
  }
  return 1;
}
