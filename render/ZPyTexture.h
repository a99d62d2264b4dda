// The script type "Texture": stands for one texture and holds one reference on
// it. Made unbound by "Texture_CreateNew"; CreateInnerData makes a new texture
// and binds it. Every method answers the int 0 while the object is unbound, and
// a bad argument answers 0 without changing anything. Attribute lookup finds only
// the Texture methods.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZTexture;

class ZPyTexture {
public:
  static void InitModule();                                   // adds "Texture_CreateNew" to "gamemodule" (the dispatcher's ZGameModuleSlot_Texture registration)
  static PyObject* NewBound(ZTexture* texture);               // a new script object bound to the texture (one reference added), or null
  static PyObject* CreateNew(PyObject* self, PyObject* args); // Texture_CreateNew: a new unbound script object
  static PyObject* GetAttr(PyObject* self, char* name);       // method lookup over the Texture table; AttributeError when no row matches
  static void Dealloc(PyObject* self);                        // the texture forgets its script object and loses the object's reference

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args);   // binds a new texture (an earlier one is let go); 1
  static PyObject* Py_CreateEmpty(PyObject* self, PyObject* args);       // ZTexture::CreateEmpty; 1, 0 for sizes the driver cannot make
  static PyObject* Py_GetFromScreenRect(PyObject* self, PyObject* args); // "iiii" x, y, width, height; 1, 0 when the arguments do not parse
  static PyObject* Py_GetName(PyObject* self, PyObject* args);           // the texture's name
  static PyObject* Py_SetName(PyObject* self, PyObject* args);           // does nothing; 1
  static PyObject* Py_GetWidth(PyObject* self, PyObject* args);          // Width
  static PyObject* Py_SetWidth(PyObject* self, PyObject* args);          // "i": Width only (the GL texture is not changed); 1
  static PyObject* Py_GetHeight(PyObject* self, PyObject* args);         // Height
  static PyObject* Py_SetHeight(PyObject* self, PyObject* args);         // "i": Height only; 1
};
