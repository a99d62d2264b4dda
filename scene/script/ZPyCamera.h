// The script type "Camera": the scripts' handle on a camera, got from the Scene
// method GetCamera (there is no factory). The camera keeps its script object;
// the script object points at the camera and never destroys it, except through
// DeleteInnerData, which a scene's own camera refuses.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZCamera;

class ZPyCamera {
public:
  static PyObject* New(ZCamera* camera);                // a new script object bound to the camera, or null
  static PyObject* GetAttr(PyObject* self, char* name); // own table only; AttributeError when no row matches
  static void Dealloc(PyObject* self);                  // the camera forgets it; the camera stays
  static ZCamera* GetCamera(PyObject* object);          // the camera of a bound Camera script object, null for anything else

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args); // a new script-made camera (refused for a scene's camera)
  static PyObject* Py_DeleteInnerData(PyObject* self, PyObject* args); // destroys a script-made camera (refused for a scene's camera)
  static PyObject* Py_SetScene(PyObject* self, PyObject* args);        // "O" a Scene script object
  static PyObject* Py_LookAt(PyObject* self, PyObject* args);          // "fffffffff" eye, target, up
  static PyObject* Py_Move(PyObject* self, PyObject* args);            // "fff"
  static PyObject* Py_Rotate(PyObject* self, PyObject* args);          // "fff" degrees
  static PyObject* Py_RotateAbs(PyObject* self, PyObject* args);       // "fff" degrees
  static PyObject* Py_MoveAlignedXZ(PyObject* self, PyObject* args);   // "fff"
  static PyObject* Py_RotateAroundY(PyObject* self, PyObject* args);   // "f" radians
  static PyObject* Py_MoveY(PyObject* self, PyObject* args);           // "f"
  static PyObject* Py_GetPos(PyObject* self, PyObject* args);          // [x, y, z] of the eye
  static PyObject* Py_SetPos(PyObject* self, PyObject* args);          // "fff"
  static PyObject* Py_SetOrtho(PyObject* self, PyObject* args);        // "i"
  static PyObject* Py_SetScale(PyObject* self, PyObject* args);        // "f" orthographic zoom; 1 without parsing in perspective
  static PyObject* Py_SetMinHeight(PyObject* self, PyObject* args);    // "f" the listener's minimum height
  static PyObject* Py_GetDirection(PyObject* self, PyObject* args);    // [x, y, z]: the camera's +z axis
  static PyObject* Py_GetDirectionAngle(PyObject* self, PyObject* args); // float angle 0 to 2 pi
};
