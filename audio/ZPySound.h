// The script type "Sound": stands for one ZSound and holds one reference on it.
// Scripts get one from LoadSound; CreateInnerData binds a new, unloaded sound.
// Volumes and pans are in hundredths of a decibel. Methods answer the int 0
// while the object is unbound or the arguments do not parse, else the int 1.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZSound;

class ZPySound {
public:
  static PyObject* NewBound(ZSound* sound);             // a new script object bound to the sound (one reference added), or null
  static ZSound* GetSound(PyObject* object);            // the bound sound of a Sound script object, null for anything else
  static PyObject* GetAttr(PyObject* self, char* name); // the Sound table only
  static void Dealloc(PyObject* self);                  // the sound forgets its script object and loses the reference

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args); // binds a new sound (an earlier one is let go); 1
  static PyObject* Py_Play(PyObject* self, PyObject* args);            // "i" (not used): ZSound::Play
  static PyObject* Py_Stop(PyObject* self, PyObject* args);            // ZSound::Stop
  static PyObject* Py_SetVolume(PyObject* self, PyObject* args);       // "i": ZSound::SetVolume
  static PyObject* Py_SetPosition(PyObject* self, PyObject* args);     // "fff": ZSound::SetPosition (changes nothing)
  static PyObject* Py_SetPan(PyObject* self, PyObject* args);          // "i": ZSound::SetPan
  static PyObject* Py_SetFrequency(PyObject* self, PyObject* args);    // "i": ZSound::SetFrequency
};
