// The script type "Font": stands for one font and holds one reference on it.
// Scripts get fonts from the game module's LoadFont (the font's GetPyObject);
// there is no factory. Its one method, CreateInnerData, puts a new empty font
// behind the object. Deleting the object detaches it from its font and releases
// the font. Attribute lookup finds only the Font methods.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZFont;

class ZPyFont {
public:
  static PyObject* NewBound(ZFont* font);               // a new script object bound to the font (one reference added), or null
  static ZFont* FromObject(PyObject* object);           // the font behind a Font object; null for anything else or an unbound one
  static PyObject* GetAttr(PyObject* self, char* name); // method lookup over the Font table; AttributeError when no row matches
  static void Dealloc(PyObject* self);                  // the font forgets its script object and loses the object's reference

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args); // binds a new empty font (an earlier one is let go); 1
};
