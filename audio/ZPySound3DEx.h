// The script type "Sound3DEx": stands for one ambient emitter. Made unbound by
// "Sound3DEx_CreateNew"; CreateInnerData makes a free emitter bound to it, and
// scene objects hand out the script objects of the emitters they own. The
// emitter holds its script object; the script object's deallocation never
// destroys the emitter. Methods answer the int 0 while the object is unbound or
// the arguments do not parse, else the int 1 (GetMaxSoundLen: seconds).
#pragma once

struct _object;
typedef struct _object PyObject;

class ZSound3DEx;

class ZPySound3DEx {
public:
  static void InitModule();                             // adds "Sound3DEx_CreateNew" to "gamemodule" (ZGameModuleSlot_Sound3DEx)
  static PyObject* NewBound(ZSound3DEx* emitter);       // a new script object bound to the emitter, or null
  static ZSound3DEx* GetEmitter(PyObject* object);      // the bound emitter of a Sound3DEx script object, null for anything else
  static PyObject* CreateNew(PyObject* self, PyObject* args); // Sound3DEx_CreateNew: a new unbound script object
  static PyObject* GetAttr(PyObject* self, char* name); // the Sound3DEx table only
  static void Dealloc(PyObject* self);                  // a still bound emitter forgets its script object

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args);    // binds a new free emitter (an earlier one let go as DeleteInnerData does); 1
  static PyObject* Py_DeleteInnerData(PyObject* self, PyObject* args);    // destroys a free emitter; an owned one is stopped, unbound and left to its owner; 1
  static PyObject* Py_AddSound(PyObject* self, PyObject* args);           // "s": ZSound3DEx::AddSound
  static PyObject* Py_SetVolume(PyObject* self, PyObject* args);          // "f": ZSound3DEx::SetVolume
  static PyObject* Py_SetMinMaxDistances(PyObject* self, PyObject* args); // "ff"
  static PyObject* Py_Play(PyObject* self, PyObject* args);               // "i": the loop flag
  static PyObject* Py_Stop(PyObject* self, PyObject* args);
  static PyObject* Py_SetMinMaxTime(PyObject* self, PyObject* args);      // "ff" seconds
  static PyObject* Py_SetMinMaxVolume(PyObject* self, PyObject* args);    // "ff"
  static PyObject* Py_SetPos(PyObject* self, PyObject* args);             // "fff": the stored position for later sounds
  static PyObject* Py_SetMuteAtMaxDist(PyObject* self, PyObject* args);   // "i": the mute flag for later sounds
  static PyObject* Py_GetMaxSoundLen(PyObject* self, PyObject* args);     // the longest sound in seconds (float)
};
