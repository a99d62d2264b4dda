// The script type "Music": stands for one streamed music object. Scripts get one
// from LoadMusic; the music object holds its script object and lives on until
// DeleteInnerData (or the game's end), whatever the script keeps. Volumes are in
// hundredths of a decibel. Methods answer the int 0 while the object is unbound
// or the arguments do not parse, else the int 1 (IsPlaying: 1 or 0).
#pragma once

struct _object;
typedef struct _object PyObject;

class ZMusic;

class ZPyMusic {
public:
  static PyObject* NewBound(ZMusic* music);             // a new script object bound to the music object, or null
  static ZMusic* GetMusic(PyObject* object);            // the music object of a Music script object; null for anything else or unbound
  static PyObject* GetAttr(PyObject* self, char* name); // the Music table only
  static void Dealloc(PyObject* self);                  // a still bound music object forgets its script object

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args); // binds a music object made without a file (it does nothing); 1
  static PyObject* Py_DeleteInnerData(PyObject* self, PyObject* args); // destroys the music object and unbinds; 1
  static PyObject* Py_Play(PyObject* self, PyObject* args);            // "i": ZMusic::Play, looping when not 0
  static PyObject* Py_Stop(PyObject* self, PyObject* args);            // ZMusic::Stop
  static PyObject* Py_SetVolume(PyObject* self, PyObject* args);       // "i": ZMusic::SetVolume
  static PyObject* Py_IsPlaying(PyObject* self, PyObject* args);       // 1 or 0
};
