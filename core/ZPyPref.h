// The script type "PPref": the player's preferences and key bindings for the
// scripts. Made unbound by "PPref_CreateNew"; CreateInnerData binds a ZPrefProxy of
// the main window's preferences (the proxy owns one reference of the script object),
// DeleteInnerData deletes it. Every method answers the int 0 while the object is
// unbound, and for arguments it cannot use.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZPrefProxy;

class ZPyPref {
public:
  static void RegisterModule();                          // adds "PPref_CreateNew" to "gamemodule" (the dispatcher's ZGameModuleSlot_PPref registration)
  static PyObject* NewBound(ZPrefProxy* proxy);          // a new script object bound to the proxy, or null
  static PyObject* CreateNew(PyObject* self, PyObject* args); // PPref_CreateNew: a new unbound script object
  static PyObject* GetAttr(PyObject* self, char* name);  // method lookup; AttributeError when no row matches
  static void Dealloc(PyObject* self);                   // a still bound proxy forgets the object, then it is freed

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args); // a proxy of the main window's preferences (an earlier one deleted); 1, 0 without preferences
  static PyObject* Py_DeleteInnerData(PyObject* self, PyObject* args); // deletes the proxy and unbinds; 1
  static PyObject* Py_SetMode(PyObject* self, PyObject* args);         // "i": translation on when the mode is 1; 1
  static PyObject* Py_ExportPref(PyObject* self, PyObject* args);      // the preferences dict itself
  static PyObject* Py_ImportPref(PyObject* self, PyObject* args);      // "O": a dict becomes the preferences, key maps rebuilt; 1, 0 for anything but a dict
  static PyObject* Py_IsKeyValid(PyObject* self, PyObject* args);      // "OiO": key maps, key, [mode, action]; 1 when the key was bound, else 0
  static PyObject* Py_RestoreDefPref(PyObject* self, PyObject* args);  // the defaults dict (without "lockedkeys") itself
  static PyObject* Py_LockKBRD(PyObject* self, PyObject* args);        // "iO": on, allowed keys (a list, or None); 1, 0 when locking with anything else
};
