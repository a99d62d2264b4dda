// The script type "PlanarProjTexture": the scripts' handle on a ground decal.
// Made unbound by "PlanarProjTexture_CreateNew"; CreateInnerData makes a new
// decal owned by the script object (one reference), letting an earlier one go.
// Lookup goes through the PlanarProjTexture table, then GraphObjectBase's and
// Resource's. Every method but CreateInnerData answers the int 0 while the
// object is unbound or its arguments do not unpack. The decal draws once it has
// a texture and the terrain quadtree as its parent (AddChild on the tree).
#pragma once

struct _object;
typedef struct _object PyObject;

class ZPlanarProjTexture;

class ZPyPlanarProjTexture {
public:
  static void InitModule();                             // adds "PlanarProjTexture_CreateNew" to "gamemodule" (ZGameModuleSlot_PlanarProjTexture)
  static PyObject* CreateNew(PyObject* self, PyObject* args); // PlanarProjTexture_CreateNew: a new unbound script object
  static PyObject* NewBound(ZPlanarProjTexture* decal); // a new script object bound to the decal (one reference added), or null
  static PyObject* GetAttr(PyObject* self, char* name); // own table, then GraphObjectBase's lookup
  static void Dealloc(PyObject* self);                  // the decal forgets it and loses the script object's reference
  static ZPlanarProjTexture* GetDecal(PyObject* object); // the decal of a bound PlanarProjTexture script object, null for anything else

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args); // a new decal bound (an earlier one let go); 1
  static PyObject* Py_SetTexture(PyObject* self, PyObject* args);      // "s" texture name; 1
  static PyObject* Py_SetRect(PyObject* self, PyObject* args);         // "ffff" x, z, width, depth; 1
  static PyObject* Py_GetMaterial(PyObject* self, PyObject* args);     // the material's script object; 0 before SetTexture
  static PyObject* Py_SetColor(PyObject* self, PyObject* args);        // "ffff" r, g, b, a; 1
  static PyObject* Py_SetRange(PyObject* self, PyObject* args);        // "ff" low, high; 1
};
