// The script type "Scene": the scripts' handle on a scene. "Scene_CreateNew" makes
// an unbound Scene script object; CreateInnerData binds a new scene to it (the
// scene owns one reference of its script object) and DeleteInnerData deletes it.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZScene;

class ZPyScene {
public:
  static void InitModule();                              // adds "Scene_CreateNew" to "gamemodule"
  static PyObject* CreateNew(PyObject* self, PyObject* args); // Scene_CreateNew: a new unbound script object
  static PyObject* NewBound(ZScene* scene);              // a new script object bound to the scene, or null
  static void Unbind(PyObject* object, ZScene* scene);   // a Scene script object bound to the scene no longer reaches it
  static PyObject* GetAttr(PyObject* self, char* name);  // method lookup; AttributeError when no row matches
  static void Dealloc(PyObject* self);                   // a still bound scene forgets the object, then it is freed
  static ZScene* GetScene(PyObject* object);             // the scene bound to a Scene script object, null for anything else

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args); // binds a new scene (an earlier one deleted); 1
  static PyObject* Py_DeleteInnerData(PyObject* self, PyObject* args); // deletes the scene and unbinds; 1
  static PyObject* Py_GetCamera(PyObject* self, PyObject* args);       // the camera's script object; 0 without a scene
  static PyObject* Py_AddBillboard(PyObject* self, PyObject* args);    // "O" Billboard: into the sorted billboard list; 1
  static PyObject* Py_RemoveBillboard(PyObject* self, PyObject* args); // "O" Billboard: out of it; 1
  static PyObject* Py_AddGraphObjectBase(PyObject* self, PyObject* args);    // "O" graph object: into the landscape's plain list; 0 without landscape
  static PyObject* Py_RemoveGraphObjectBase(PyObject* self, PyObject* args); // "O" graph object (not None): out of it; 1
  static PyObject* Py_InsertGraphObject(PyObject* self, PyObject* args);     // "Oi" graph object, layer 0 to 9: filed in the landscape; 1
};
