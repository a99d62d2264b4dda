// The script type "TexturedLine" and the module function
// "TexturedLine_CreateNew" (an unbound script object; CreateInnerData makes the
// line). A bound object owns one reference of its line. Methods: Create (a
// straight line), CreateFromGraphObject (a bolt along an object's skeleton),
// GetMaterial, SetMaterial; every one answers the int 0 without a line or on
// bad arguments. Other names are looked up as those of every graph object.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZTexturedLine;

class ZPyTexturedLine {
public:
  static void InitModule();                              // adds "TexturedLine_CreateNew" to "gamemodule" (ZGameModuleSlot_TexturedLine)
  static PyObject* CreateNew(PyObject* self, PyObject* args); // a new unbound script object
  static PyObject* NewBound(ZTexturedLine* line);        // a new script object holding one reference of the line, or null
  static PyObject* GetAttr(PyObject* self, char* name);  // own table, then the GraphObjectBase lookup
  static void Dealloc(PyObject* self);                   // the line forgets it and loses the script object's reference
};
