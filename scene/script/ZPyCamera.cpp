/*
 * Lets scripts drive a camera through a thin handle: a method name is found in one table, its
 * handler takes the camera from Inner_p, unpacks the arguments, calls the camera and answers 1, or
 * 0 when there is no camera or the arguments do not fit. The handle and the camera point at each
 * other, through Inner_p and PyWrapper, so whichever side goes first has to clear the other's
 * link. Creating and deleting a camera from a script both stop at a camera that belongs to a
 * scene.
 */
#include "scene/script/ZPyCamera.h"

#include "audio/ZSound3DListener.h"
#include "core/ZPyBinding.h"
#include "core/ZPyDeleteBound.h"
#include "scene/base/ZCamera.h"
#include "scene/script/ZPyScene.h"

namespace {

// Method names as scripts write them, each with its handler. The row of nulls ends the table, so
// new rows go above it.
PyMethodDef g_CameraMethods[] = {
    {"CreateInnerData", ZPyCamera::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"DeleteInnerData", ZPyCamera::Py_DeleteInnerData, METH_VARARGS, nullptr},
    {"SetScene", ZPyCamera::Py_SetScene, METH_VARARGS, nullptr},
    {"LookAt", ZPyCamera::Py_LookAt, METH_VARARGS, nullptr},
    {"Move", ZPyCamera::Py_Move, METH_VARARGS, nullptr},
    {"Rotate", ZPyCamera::Py_Rotate, METH_VARARGS, nullptr},
    {"RotateAbs", ZPyCamera::Py_RotateAbs, METH_VARARGS, nullptr},
    {"MoveAlignedXZ", ZPyCamera::Py_MoveAlignedXZ, METH_VARARGS, nullptr},
    {"RotateAroundY", ZPyCamera::Py_RotateAroundY, METH_VARARGS, nullptr},
    {"MoveY", ZPyCamera::Py_MoveY, METH_VARARGS, nullptr},
    {"GetPos", ZPyCamera::Py_GetPos, METH_VARARGS, nullptr},
    {"SetPos", ZPyCamera::Py_SetPos, METH_VARARGS, nullptr},
    {"SetOrtho", ZPyCamera::Py_SetOrtho, METH_VARARGS, nullptr},
    {"SetScale", ZPyCamera::Py_SetScale, METH_VARARGS, nullptr},
    {"SetMinHeight", ZPyCamera::Py_SetMinHeight, METH_VARARGS, nullptr},
    {"GetDirection", ZPyCamera::Py_GetDirection, METH_VARARGS, nullptr},
    {"GetDirectionAngle", ZPyCamera::Py_GetDirectionAngle, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_CameraType;

bool ReadyType() { return ZPyBinding::InitType(g_CameraType, "Camera", ZPyCamera::Dealloc, ZPyCamera::GetAttr); }

// Inner_p holds the ZCamera address itself, with no step through a base class, so whatever is
// stored there must be a ZCamera pointer.
ZCamera* InnerOf(PyObject* self) { return ZPyBinding::Inner<ZCamera>(self); }

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }

PyObject* Vector(const ZVector3& v) {
  ZPythonObject list;
  list.BuildList("fff", static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
  return ZPyBinding::Result(list);
}

// Methods taking three floats: the camera operation with them, or 0.
template <void (ZCamera::*Operation)(const ZVector3&)> PyObject* WithVector(PyObject* self, PyObject* args) {
  ZCamera* camera = InnerOf(self);
  double x, y, z;
  // The camera is tested first, so an unbound handle answers 0 without its arguments being read.
  // The values arrive as doubles and are narrowed to float for the camera.
  if (camera == nullptr || !ZPythonObject(args).ParseArgs("fff", &x, &y, &z)) return Zero();
  (camera->*Operation)(ZVector3(float(x), float(y), float(z)));
  return One();
}

// Differs from WithVector only in the signature of the camera operation: three separate floats
// instead of one vector. The operation is a template argument, so one that does not fit fails to
// compile.
template <void (ZCamera::*Operation)(float, float, float)> PyObject* WithThree(PyObject* self, PyObject* args) {
  ZCamera* camera = InnerOf(self);
  double x, y, z;
  if (camera == nullptr || !ZPythonObject(args).ParseArgs("fff", &x, &y, &z)) return Zero();
  (camera->*Operation)(float(x), float(y), float(z));
  return One();
}

template <void (ZCamera::*Operation)(float)> PyObject* WithOne(PyObject* self, PyObject* args) {
  ZCamera* camera = InnerOf(self);
  double v;
  if (camera == nullptr || !ZPythonObject(args).ParseArgs("f", &v)) return Zero();
  (camera->*Operation)(float(v));
  return One();
}

} // namespace

PyObject* ZPyCamera::New(ZCamera* camera) {
  if (camera == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_CameraType);
  // Only the script side of the link is made here. The camera's PyWrapper is left as it was, and
  // no reference to the camera is counted.
  if (object != nullptr) object->Inner_p = camera;
  return reinterpret_cast<PyObject*>(object);
}

PyObject* ZPyCamera::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_CameraMethods, self, name); }

void ZPyCamera::Dealloc(PyObject* self) {
  // Must come before the memory is freed, or the camera's PyWrapper would still name a script
  // object that no longer exists.
  if (ZCamera* camera = InnerOf(self)) camera->PyWrapper.Forget();
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  Py_TYPE(self)->tp_free(self);
}

ZCamera* ZPyCamera::GetCamera(PyObject* object) {
  // The type must match exactly, so an object of a type derived from Camera also gives null. The
  // test comes before the cast because Inner_p of another type may point at something else.
  if (object == nullptr || Py_TYPE(object) != &g_CameraType) return nullptr;
  return InnerOf(object);
}

PyObject* ZPyCamera::Py_CreateInnerData(PyObject* self, PyObject*) {
  ZCamera* old = InnerOf(self);
  // A scene's camera stays bound: the scene uses it every frame.
  if (old != nullptr && old->IsSceneCamera()) return Zero();
  // The old camera is the script's alone: it goes as DeleteInnerData would delete it
  // (the caller's reference keeps this object alive meanwhile).
  ZPyDeleteBound(old, &ZCamera::PyWrapper);
  ZCamera* camera = new ZCamera();
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = camera;
  // Closes the link from the camera's side. It has to follow the removal of the old camera, whose
  // own PyWrapper named this same object.
  camera->PyWrapper = self;
  return One();
}

PyObject* ZPyCamera::Py_DeleteInnerData(PyObject* self, PyObject*) {
  ZCamera* camera = InnerOf(self);
  // Nothing to delete counts as success, so a second call in a row also answers 1.
  if (camera == nullptr) return One();
  // Destroying a scene's camera would leave the scene drawing through freed memory.
  if (camera->IsSceneCamera()) return Zero();
  // Cleared before the camera is destroyed, so code that reaches this object meanwhile, Dealloc
  // included, finds no camera instead of a dying one.
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  ZPyDeleteBound(camera, &ZCamera::PyWrapper); // drops the camera's reference of this object (the caller's keeps it alive)
  return One();
}

PyObject* ZPyCamera::Py_SetScene(PyObject* self, PyObject* args) {
  ZCamera* camera = InnerOf(self);
  ZPythonObject object;
  if (camera == nullptr || !ZPythonObject(args).ParseArgs("O", &object)) return Zero();
  ZScene* scene = ZPyScene::GetScene(object.GetObject());
  // An object that yields no scene leaves the camera with the scene it had.
  if (scene == nullptr) return Zero();
  camera->Scene_p = scene;
  return One();
}

PyObject* ZPyCamera::Py_LookAt(PyObject* self, PyObject* args) {
  ZCamera* camera = InnerOf(self);
  // Three points in a row: 0 to 2 the eye, 3 to 5 the target, 6 to 8 the up vector. Arguments 0,
  // 5, -10, 0, 0, 0, 0, 1, 0 look from (0, 5, -10) at the origin with +y up.
  double v[9];
  if (camera == nullptr ||
      !ZPythonObject(args).ParseArgs("fffffffff", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]))
    return Zero();
  camera->LookAt(ZVector3(float(v[0]), float(v[1]), float(v[2])), ZVector3(float(v[3]), float(v[4]), float(v[5])),
                 ZVector3(float(v[6]), float(v[7]), float(v[8])));
  return One();
}

PyObject* ZPyCamera::Py_Move(PyObject* self, PyObject* args) { return WithVector<&ZCamera::Move>(self, args); }

PyObject* ZPyCamera::Py_Rotate(PyObject* self, PyObject* args) { return WithThree<&ZCamera::Rotate>(self, args); }

PyObject* ZPyCamera::Py_RotateAbs(PyObject* self, PyObject* args) { return WithThree<&ZCamera::RotateAbs>(self, args); }

PyObject* ZPyCamera::Py_MoveAlignedXZ(PyObject* self, PyObject* args) {
  return WithVector<&ZCamera::MoveAlignedXZ>(self, args);
}

PyObject* ZPyCamera::Py_RotateAroundY(PyObject* self, PyObject* args) {
  return WithOne<&ZCamera::RotateAroundY>(self, args);
}

PyObject* ZPyCamera::Py_MoveY(PyObject* self, PyObject* args) { return WithOne<&ZCamera::MoveY>(self, args); }

PyObject* ZPyCamera::Py_GetPos(PyObject* self, PyObject*) {
  ZCamera* camera = InnerOf(self);
  if (camera == nullptr) return Zero();
  return Vector(camera->GetPos());
}

PyObject* ZPyCamera::Py_SetPos(PyObject* self, PyObject* args) { return WithVector<&ZCamera::SetPos>(self, args); }

PyObject* ZPyCamera::Py_SetOrtho(PyObject* self, PyObject* args) {
  ZCamera* camera = InnerOf(self);
  int on;
  if (camera == nullptr || !ZPythonObject(args).ParseArgs("i", &on)) return Zero();
  // Any nonzero number switches to orthographic, so 1, 2 and -1 do the same; 0 goes back to
  // perspective.
  camera->SetOrtho(on != 0);
  return One();
}

PyObject* ZPyCamera::Py_SetScale(PyObject* self, PyObject* args) {
  ZCamera* camera = InnerOf(self);
  if (camera == nullptr) return Zero();
  // Tested before the arguments are read: in perspective even a call with unfit arguments answers
  // 1 and changes nothing, while in orthographic mode the same call answers 0.
  if (!camera->Ortho_b) return One();
  double scale;
  if (!ZPythonObject(args).ParseArgs("f", &scale)) return Zero();
  // The camera may turn the value down, and the script then sees 0, the same answer as for unfit
  // arguments.
  return camera->SetOrthoScale(float(scale)) ? One() : Zero();
}

PyObject* ZPyCamera::Py_SetMinHeight(PyObject* self, PyObject* args) {
  ZCamera* camera = InnerOf(self);
  double h;
  if (camera == nullptr || !ZPythonObject(args).ParseArgs("f", &h)) return Zero();
  // A camera without a listener drops the height: it is not kept for a listener attached later,
  // yet the answer is still 1.
  if (camera->SoundListener_p != nullptr) camera->SoundListener_p->SetMinHeight(float(h));
  return One();
}

PyObject* ZPyCamera::Py_GetDirection(PyObject* self, PyObject*) {
  ZCamera* camera = InnerOf(self);
  if (camera == nullptr) return Zero();
  // Elements 8 to 10 are the third group of four in the flat matrix, the z axis. An identity
  // matrix has 1 at element 10 and gives [0, 0, 1].
  const float* m = camera->CameraMatrix.m;
  return Vector(ZVector3(m[8], m[9], m[10]));
}

PyObject* ZPyCamera::Py_GetDirectionAngle(PyObject* self, PyObject*) {
  ZCamera* camera = InnerOf(self);
  if (camera == nullptr) return Zero();
  // Already a new float object, so it is returned directly. An unbound camera answers the int 0
  // instead of a float.
  return PyFloat_FromDouble(static_cast<double>(camera->GetDirectionAngle()));
}
