// The script type "Material": stands for one material and holds one reference on
// it; the material keeps the script object in its holder. Made unbound by
// "Material_CreateNew"; CreateInnerData makes a new empty material and binds it.
// Every method answers the int 0 while the object is unbound or when its
// arguments do not parse, and a bad argument (an index or comparison out of
// range) answers 0 without changing anything. Attribute lookup finds only the
// Material methods.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZMaterial;

class ZPyMaterial {
public:
  static void RegisterScriptTypes(); // installs the makers of Material, ShaderPass and TCModScale and fills their module slots
  static void InitModule();          // adds "Material_CreateNew" to "gamemodule" (the ZGameModuleSlot_Material registration)
  static PyObject* NewBound(ZMaterial* material);             // a new script object bound to the material (one reference added), or null
  static ZMaterial* GetMaterial(PyObject* object);            // the material of a bound Material script object, null for anything else
  static bool IsMaterialObject(PyObject* object);             // a Material script object, bound or not
  static PyObject* CreateNew(PyObject* self, PyObject* args); // Material_CreateNew: a new unbound script object
  static PyObject* GetAttr(PyObject* self, char* name);       // method lookup over the Material table; AttributeError when no row matches
  static void Dealloc(PyObject* self);                        // the material forgets its script object and loses the object's reference

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args);           // binds a new empty material; 1
  static PyObject* Py_GetNumberOfPasses(PyObject* self, PyObject* args);         // number of passes
  static PyObject* Py_GetPass(PyObject* self, PyObject* args);                   // "i": the pass (appended at index == count), None otherwise
  static PyObject* Py_RemovePass(PyObject* self, PyObject* args);                // "i": releases the pass; 1, 0 for an index out of range
  static PyObject* Py_GetName(PyObject* self, PyObject* args);                   // the material's own name
  static PyObject* Py_SetName(PyObject* self, PyObject* args);                   // "s": the own name (the table key stays); 1
  static PyObject* Py_AddVertexDeformerWave_Sin(PyObject* self, PyObject* args); // "fffffff": appends a sine deformer; 1
  static PyObject* Py_SetPriority(PyObject* self, PyObject* args);               // "i": Priority; 1 (a bad argument's error is printed)
  static PyObject* Py_GetPriority(PyObject* self, PyObject* args);               // Priority
  static PyObject* Py_ChangeName(PyObject* self, PyObject* args);                // "s": moves the table entry; 1
  static PyObject* Py_Duplicate(PyObject* self, PyObject* args);                 // the script object of a private copy
  static PyObject* Py_SetCastShadows(PyObject* self, PyObject* args);            // "i": CastShadows; 1
  static PyObject* Py_SetRecieveShadows(PyObject* self, PyObject* args);         // "i": RecieveShadows; 1
  static PyObject* Py_SetShadowAlphaTest(PyObject* self, PyObject* args);        // "i": ShadowAlphaTest; 1
  static PyObject* Py_SetShadowAlphaFunc(PyObject* self, PyObject* args);        // "i" ZCmp: ShadowAlphaFunc; 1, 0 out of range
  static PyObject* Py_SetShadowAlphaRef(PyObject* self, PyObject* args);         // "f": ShadowAlphaRef; 1
  static PyObject* Py_SetShadowTexture(PyObject* self, PyObject* args);          // "s": the shadow texture from the table (null when missing); 1
  static PyObject* Py_SetRecieveLighting(PyObject* self, PyObject* args);        // "i": RecieveLighting; 1
};
