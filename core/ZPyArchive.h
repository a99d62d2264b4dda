// The script type "Archive": saved-game slots for the scripts. Made unbound by
// "Archive_CreateNew"; CreateInnerData makes its ZArchive, which the script
// object owns: DeleteInnerData deletes it, and so does the script object's end
// (a save in progress is then completed and its slot freed). The object is
// unbound at once; the archive is freed through ZEngineWalk, so a deletion from
// a script the archive's own reading or writing runs leaves it whole until then. Every method answers the int 0 while the
// object is unbound; a bad argument sets ERROR_INVALID_PARAMETER and answers 0.
#pragma once

struct _object;
typedef struct _object PyObject;

class ZArchive;

class ZPyArchive {
public:
  static void InitModule();                              // adds "Archive_CreateNew" to "gamemodule" (the dispatcher's ZGameModuleSlot_Archive registration)
  static PyObject* NewBound(ZArchive* archive);          // a new script object bound to the archive, or null
  static PyObject* CreateNew(PyObject* self, PyObject* args); // Archive_CreateNew: a new unbound script object
  static PyObject* GetAttr(PyObject* self, char* name);  // method lookup; AttributeError when no row matches
  static void Dealloc(PyObject* self);                   // frees the script object, deleting an archive it made (an engine's archive only forgets it)
  static void LetGo(PyObject* self);                     // unbinds the object; an archive it made finishes its save at once and is deleted through ZEngineWalk

  static PyObject* Py_CreateInnerData(PyObject* self, PyObject* args); // a new archive (an earlier one is deleted first); 1
  static PyObject* Py_DeleteInnerData(PyObject* self, PyObject* args); // finishes a save in progress, deletes the archive; 1, 0 when the save could not be completed
  static PyObject* Py_EnumSlots(PyObject* self, PyObject* args);       // [next slot name, [[slot name, time text], ...]]
  static PyObject* Py_IsSuccess(PyObject* self, PyObject* args);       // 1 when the last error code is 0
  static PyObject* Py_GetErrorString(PyObject* self, PyObject* args);  // the last error text
  static PyObject* Py_SSProc(PyObject* self, PyObject* args);          // "s": start saving into the slot; 1 or 0
  static PyObject* Py_SLProc(PyObject* self, PyObject* args);          // "s": open the slot's slot file for reading; 1 or 0
  static PyObject* Py_SavePyObject(PyObject* self, PyObject* args);    // "O": append a value; 1 or 0
  static PyObject* Py_LoadPyObject(PyObject* self, PyObject* args);    // the next value, None on failure
  static PyObject* Py_CopyGameFiles(PyObject* self, PyObject* args);   // "sOi": slot, list of names, direction (1 into the slot); 1, 0 for an invalid name or (back out) a slot replaced at every read
  static PyObject* Py_SaveSlotDesc(PyObject* self, PyObject* args);    // "sO": writes slot.dsc; 1 or 0
  static PyObject* Py_LoadSlotDesc(PyObject* self, PyObject* args);    // "s": the value of slot.dsc; None when it is no value, 0 when it cannot be read
};
