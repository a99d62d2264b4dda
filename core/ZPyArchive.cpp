/*
 * Lets Python scripts drive a ZArchive through a script object whose Inner_p points at it. A
 * script makes the object with Archive_CreateNew, attaches an archive with CreateInnerData, starts
 * a save or load, passes values, and ends with DeleteInnerData; engine code can bind an archive of
 * its own through NewBound instead. Each method parses its arguments, calls the archive and turns
 * the outcome into a Python value. While no archive is attached, the methods other than the create
 * and delete pair answer int 0. LetGo is the one place where the link between the two objects is
 * cut.
 */
#include "core/ZPyArchive.h"

#include "core/ZArchive.h"
#include "core/ZEngineWalk.h"
#include "core/ZPyBinding.h"
#include "platform/WhFileSystem.h"

#include <string>
#include <vector>

namespace {

// GetAttr looks names up in this table, so a method missing here cannot be reached by scripts. The
// null entry marks the end and has to stay last.
PyMethodDef g_ArchiveMethods[] = {
    {"CreateInnerData", ZPyArchive::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"DeleteInnerData", ZPyArchive::Py_DeleteInnerData, METH_VARARGS, nullptr},
    {"EnumSlots", ZPyArchive::Py_EnumSlots, METH_VARARGS, nullptr},
    {"IsSuccess", ZPyArchive::Py_IsSuccess, METH_VARARGS, nullptr},
    {"GetErrorString", ZPyArchive::Py_GetErrorString, METH_VARARGS, nullptr},
    {"SSProc", ZPyArchive::Py_SSProc, METH_VARARGS, nullptr},
    {"SLProc", ZPyArchive::Py_SLProc, METH_VARARGS, nullptr},
    {"SavePyObject", ZPyArchive::Py_SavePyObject, METH_VARARGS, nullptr},
    {"LoadPyObject", ZPyArchive::Py_LoadPyObject, METH_VARARGS, nullptr},
    {"CopyGameFiles", ZPyArchive::Py_CopyGameFiles, METH_VARARGS, nullptr},
    {"SaveSlotDesc", ZPyArchive::Py_SaveSlotDesc, METH_VARARGS, nullptr},
    {"LoadSlotDesc", ZPyArchive::Py_LoadSlotDesc, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_ArchiveModuleFunctions[] = {
    {"Archive_CreateNew", ZPyArchive::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_ArchiveType;

// Called ahead of every use of the type, so it does not matter whether the module's start-up or
// the first NewBound comes first.
bool ReadyType() { return ZPyBinding::InitType(g_ArchiveType, "Archive", ZPyArchive::Dealloc, ZPyArchive::GetAttr); }

ZArchive* InnerOf(PyObject* self) { return ZPyBinding::Inner<ZArchive>(self); }

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }
PyObject* Flag(bool ok) { return ok ? One() : Zero(); }

// The reason is stored in the archive, so a script that gets 0 can ask for it afterwards with
// GetErrorString.
PyObject* BadArgument(ZArchive* archive) {
  archive->SetError(ERROR_INVALID_PARAMETER);
  return Zero();
}

} // namespace

void ZPyArchive::InitModule() {
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_ArchiveModuleFunctions);
}

// Sets only the script object's side of the link: ScriptObject_p and OwnedByScript_b of the
// archive stay as they are. An archive not marked as owned by the script is unlinked but not
// deleted when the object goes.
PyObject* ZPyArchive::NewBound(ZArchive* archive) {
  if (archive == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_ArchiveType);
  if (object == nullptr) return nullptr;
  object->Inner_p = archive;
  return reinterpret_cast<PyObject*>(object);
}

// Attaches no archive; that is left to CreateInnerData.
PyObject* ZPyArchive::CreateNew(PyObject*, PyObject*) {
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_ArchiveType));
}

PyObject* ZPyArchive::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_ArchiveMethods, self, name); }

// LetGo reads and clears Inner_p inside the object, so it has to run before tp_free releases that
// memory.
void ZPyArchive::Dealloc(PyObject* self) {
  LetGo(self);
  Py_TYPE(self)->tp_free(self);
}

// Both pointers are cleared before FinishSave, so a nested call on the same object finds no
// archive and returns at once instead of releasing it twice.
void ZPyArchive::LetGo(PyObject* self) {
  ZArchive* archive = InnerOf(self);
  if (archive == nullptr) return;
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  archive->ScriptObject_p = nullptr;
  if (!archive->OwnedByScript_b) return;
  // The save completes now: its file is whole when this returns (a value still
  // being written into it then finds the slot file closed and fails). The
  // archive itself may be in use further up the stack (a dict key's __hash__ or
  // a collection during SavePyObject, LoadPyObject or SaveSlotDesc lands here):
  // its memory goes once the engine's walks end.
  archive->FinishSave();
  ZEngineWalk::DeferFree([archive] { delete archive; });
}

// An archive already attached is finished and released first, so calling this twice neither leaks
// the old one nor leaves its save open. OwnedByScript_b is what makes LetGo delete the new archive
// later.
PyObject* ZPyArchive::Py_CreateInnerData(PyObject* self, PyObject* args) {
  ZPythonObject::Steal(Py_DeleteInnerData(self, args)).Clear(); // its answer, int 1, is not this call's
  ZArchive* archive = new ZArchive();
  archive->ScriptObject_p = self;
  archive->OwnedByScript_b = true;
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = archive;
  return One();
}

// The result of FinishSave is taken before LetGo, after which the archive may be gone. Without an
// archive there is nothing left to complete and the answer is 1, so a repeated call also answers
// 1.
PyObject* ZPyArchive::Py_DeleteInnerData(PyObject* self, PyObject*) {
  ZArchive* archive = InnerOf(self);
  const bool completed = archive == nullptr || archive->FinishSave(); // an engine's archive finishes its save too
  LetGo(self);
  return Flag(completed);
}

// Answers [next, [[name, time], ...]], all strings; with no slots the inner list is empty.
PyObject* ZPyArchive::Py_EnumSlots(PyObject* self, PyObject*) {
  ZArchive* archive = InnerOf(self);
  if (archive == nullptr) return Zero();
  std::string next;
  std::vector<ZArchive::SlotInfo> slots;
  archive->EnumSlots(next, slots);
  ZPythonObject list;
  list.NewList(static_cast<int>(slots.size()));
  for (size_t i = 0; i < slots.size(); ++i) {
    ZPythonObject pair;
    pair.BuildList("ss", slots[i].Name.c_str(), slots[i].TimeText.c_str());
    list.SetListItem(static_cast<int>(i), pair);
  }
  ZPythonObject result;
  result.BuildList("sO", next.c_str(), &list);
  return ZPyBinding::Result(result);
}

// A 0 can also mean that no archive is attached, for instance after DeleteInnerData, and not only
// that an error is recorded.
PyObject* ZPyArchive::Py_IsSuccess(PyObject* self, PyObject*) {
  ZArchive* archive = InnerOf(self);
  if (archive == nullptr) return Zero();
  return Flag(archive->GetError(nullptr) == ERROR_SUCCESS);
}

// Answers a string while an archive is attached, but int 0 without one, so callers must not count
// on a string.
PyObject* ZPyArchive::Py_GetErrorString(PyObject* self, PyObject*) {
  ZArchive* archive = InnerOf(self);
  if (archive == nullptr) return Zero();
  char text[256];
  archive->GetError(text);
  return ZPyBinding::Result(ZPythonObject(text));
}

PyObject* ZPyArchive::Py_SSProc(PyObject* self, PyObject* args) {
  ZArchive* archive = InnerOf(self);
  if (archive == nullptr) return Zero();
  const char* slot = nullptr;
  if (!ZPythonObject(args).ParseArgs("s", &slot)) return BadArgument(archive);
  return Flag(archive->StartSave(slot));
}

PyObject* ZPyArchive::Py_SLProc(PyObject* self, PyObject* args) {
  ZArchive* archive = InnerOf(self);
  if (archive == nullptr) return Zero();
  const char* slot = nullptr;
  if (!ZPythonObject(args).ParseArgs("s", &slot)) return BadArgument(archive);
  return Flag(archive->StartLoad(slot));
}

PyObject* ZPyArchive::Py_SavePyObject(PyObject* self, PyObject* args) {
  ZArchive* archive = InnerOf(self);
  if (archive == nullptr) return Zero();
  ZPythonObject value;
  if (!ZPythonObject(args).ParseArgs("O", &value)) return BadArgument(archive);
  return Flag(archive->SaveValue(value));
}

// Hands back the value itself with no success flag: int 0 may be a stored 0 or the answer without
// an archive.
PyObject* ZPyArchive::Py_LoadPyObject(PyObject* self, PyObject*) {
  ZArchive* archive = InnerOf(self);
  if (archive == nullptr) return Zero();
  ZPythonObject value;
  archive->LoadValue(value);
  return ZPyBinding::Result(value);
}

// Items that are no strings are skipped without an error: ["a", 5, "b"] passes on "a" and "b". The
// direction goes to the archive unchecked.
PyObject* ZPyArchive::Py_CopyGameFiles(PyObject* self, PyObject* args) {
  ZArchive* archive = InnerOf(self);
  if (archive == nullptr) return Zero();
  const char* slot = nullptr;
  ZPythonObject names;
  int direction = 0;
  if (!ZPythonObject(args).ParseArgs("sOi", &slot, &names, &direction)) return BadArgument(archive);
  std::vector<std::string> list;
  const int n = names.ListSize(); // -1 for a value that is no list: nothing is copied
  for (int i = 0; i < n; ++i) {
    const ZPythonObject item = names.GetListItem(i);
    if (item.GetType() != ZPythonObject::TypeString) continue;
    if (const char* name = item.AsString()) list.emplace_back(name);
  }
  return Flag(archive->CopyGameFiles(slot, list, direction));
}

PyObject* ZPyArchive::Py_SaveSlotDesc(PyObject* self, PyObject* args) {
  ZArchive* archive = InnerOf(self);
  if (archive == nullptr) return Zero();
  const char* slot = nullptr;
  ZPythonObject value;
  if (!ZPythonObject(args).ParseArgs("sO", &slot, &value)) return BadArgument(archive);
  return Flag(archive->SaveSlotDesc(slot, value));
}

// A result of 0 from the archive becomes int 0 and any other result hands over the value, so a
// description that is itself 0 looks the same as a failed load.
PyObject* ZPyArchive::Py_LoadSlotDesc(PyObject* self, PyObject* args) {
  ZArchive* archive = InnerOf(self);
  if (archive == nullptr) return Zero();
  const char* slot = nullptr;
  if (!ZPythonObject(args).ParseArgs("s", &slot)) return BadArgument(archive);
  ZPythonObject value;
  const int result = archive->LoadSlotDesc(slot, value);
  if (result == 0) return Zero();
  return ZPyBinding::Result(value);
}
