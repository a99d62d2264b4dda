// The scene's viewpoint: the view matrix, its inverse (the camera matrix, whose
// translation is the eye and whose rows 0 to 2 are the camera's axes in world
// space; the camera looks along -z), the projection and the six frustum planes
// of view x projection, kept consistent by every operation that changes a
// matrix. A scene's camera also moves the 3D sound listener with the eye.
#pragma once

#include "core/ZFrustum.h"
#include "core/ZMatrix4.h"
#include "core/ZPythonObject.h"
#include "core/ZVector3.h"

class ZScene;
class ZSound3DListener;

class ZCamera {
public:
  static constexpr float DefaultAspect = 1.3333334f;
  static const float DefaultFov; // the float 0x3F860A87: 60 degrees by the engine's degree factor
  static constexpr float DefaultNear = 0.1f;
  static constexpr float DefaultFar = 400.0f;

  explicit ZCamera(ZScene* owner); // a scene's camera: perspective projection, identity view, a sound listener; planes not yet computed
  ZCamera();                       // a script-made camera: no owner, no listener, all three matrices the identity
  virtual ~ZCamera();              // destroys the listener and lets the script object go (unbinding it)
  ZCamera(const ZCamera&) = delete;
  ZCamera& operator=(const ZCamera&) = delete;

  virtual ZPythonObject GetPyObject(); // the Camera script object, made on first use and kept (its only reference)

  ZVector3 GetPos() const { return CameraMatrix.GetTranslation(); } // the eye
  void SetPos(const ZVector3& eye);                  // moves the eye, keeps the axes
  void SetViewMatrix(const ZMatrix4& view);          // view; camera = its inverse
  void SetProjectionMatrix(const ZMatrix4& projection); // projection
  static void BuildLookAtMatrix(ZMatrix4& result, const ZVector3& eye, const ZVector3& target,
                                const ZVector3& up); // view matrix from the eye towards the target
  void LookAt(const ZVector3& eye, const ZVector3& target, const ZVector3& up); // aims the camera
  void Move(const ZVector3& offset);                 // the eye by -offset in the camera's axes (Move(0, 0, s): forward by s)
  void MoveY(float dy);                              // the eye by -dy along the world y axis
  void MoveAlignedXZ(const ZVector3& offset);        // as Move, but horizontally only and by the offset's full length
  void Rotate(float x, float y, float z);            // degrees, about the camera's own y, x and z axes through the eye
  void RotateAbs(float x, float y, float z);         // degrees, about the world's y, x and z axes through the eye
  void RotateAroundY(float angle);                   // radians, about the world y axis through the eye
  void SetOrtho(bool on);                            // orthographic 80 x 60 view at the origin, or the perspective back
  bool SetOrthoScale(float scale);                   // the orthographic zoom relative to the current one; false (nothing changed) unless ortho and scale finite and positive
  void UpdateListener();                             // the listener to the eye and the camera's axis, committed
  float GetDirectionAngle();                         // angle of the camera's horizontal +z axis from world +x, 0 to 2 pi; kept for the console
  int TestSphere(const ZVector3& centre, float radius) const; // 2 when outside an enabled frustum plane, else 1
  bool IsSceneCamera() const { return SceneCamera_b; } // made by a scene, which owns it

  static float LastDirectionAngle; // the last GetDirectionAngle result
  static float LastDirectionDot;   // the cosine it came from

  ZPythonObject PyWrapper; // the Camera script object bound to this camera (one reference), or None
  ZSound3DListener* SoundListener_p;
  ZFrustum Frustum;
  ZScene* Scene_p;
  ZMatrix4 ViewMatrix;
  ZMatrix4 CameraMatrix;
  ZMatrix4 ProjectionMatrix;
  bool Ortho_b;
  float Scale;
  float Aspect;
  float Fov;
  float Near;
  float Far;

private:
  void ExtractPlanes();         // the frustum of view x projection
  void ViewFromCamera();        // view = inverse(camera), planes
  void CameraFromView();        // camera = inverse(view), planes
  bool SceneCamera_b;
};
