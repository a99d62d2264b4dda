// The script type "Sound3D": stands for one ZSound3D and holds one reference on
// it. Scripts get one from LoadSound3D; CreateInnerData binds a new, unloaded
// sound. Volumes are 0 (silent) to 1 (full), times in seconds. Methods answer
// the int 0 while the object is unbound or the arguments do not parse, else the
// int 1 (GetSoundLen: the length in seconds).
#pragma once

struct _object;
typedef struct _object PyObject;

class ZSound3D;

class ZPySound3D {
public:
  static PyObject* NewBound(ZSound3D* sound);           // a new script object bound to the sound (one reference added), or null
  static ZSound3D* GetSound(PyObject* object);          // the bound sound of a Sound3D script object, null for anything else
  static PyObject* GetAttr(PyObject* self, char* name); // the Sound3D table only
  static void Dealloc(PyObject* self);                  // the sound forgets its script object and loses the reference

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args);     // binds a new sound (an earlier one is let go); 1
  static PyObject* Py_Play(PyObject* self, PyObject* args);                // "i": ZSound3D::Play, looping when not 0
  static PyObject* Py_Stop(PyObject* self, PyObject* args);                // ZSound3D::Stop
  static PyObject* Py_SetDistances(PyObject* self, PyObject* args);        // "ff": ZSound3D::SetDistances
  static PyObject* Py_SetVolume(PyObject* self, PyObject* args);           // "f": ZSound3D::SetVolume
  static PyObject* Py_SetPos(PyObject* self, PyObject* args);              // "fff": ZSound3D::SetPos
  static PyObject* Py_GetSoundLen(PyObject* self, PyObject* args);         // the length in seconds (float)
  static PyObject* Py_RewindTo(PyObject* self, PyObject* args);            // "f" seconds: ZSound3D::RewindTo with t x 1000 truncated
  static PyObject* Py_Disable3DProcessing(PyObject* self, PyObject* args); // ZSound3D::Disable3D
};
