// The script type "ResourceTable": the game manager's resource table as scripts
// see it. Both methods take the old single-argument form. The table owns its
// script object.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZResourceTable;

class ZPyResourceTable {
public:
  static PyObject* NewBound(ZResourceTable* table);     // a new script object bound to the table, or null
  static PyObject* GetAttr(PyObject* self, char* name); // method lookup; AttributeError when no row matches
  static void Dealloc(PyObject* self);                  // frees the script object only

  static PyObject* Py_LoadResource(PyObject* self, PyObject* args);   // does nothing; 1 when bound, 0 when unbound
  static PyObject* Py_AddFromTextFile(PyObject* self, PyObject* args); // "s": reads the index file; 1 (also when it is missing), 0 on a bad argument or when unbound
};
