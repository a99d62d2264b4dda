/*
 * Lets scripts create and drive textures through a Python object that holds one texture pointer in
 * Inner_p and owns one reference on it. An object gets its texture either from NewBound, which
 * wraps an existing one, or from CreateNew followed by CreateInnerData, which makes a fresh one.
 * Script calls are looked up by name in a method table, fetch the pointer again each time and
 * answer Zero() while it is null. Unbind is the shared way out, used both when an object is
 * rebound and when it is deallocated.
 */
#include "render/ZPyTexture.h"

#include "core/ZPyBinding.h"
#include "render/ZTexture.h"

namespace {

// The all-null row ends the table, so new methods go above it.
PyMethodDef g_TextureMethods[] = {
    {"CreateInnerData", ZPyTexture::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"CreateEmpty", ZPyTexture::Py_CreateEmpty, METH_VARARGS, nullptr},
    {"GetFromScreenRect", ZPyTexture::Py_GetFromScreenRect, METH_VARARGS, nullptr},
    {"GetName", ZPyTexture::Py_GetName, METH_VARARGS, nullptr},
    {"SetName", ZPyTexture::Py_SetName, METH_VARARGS, nullptr},
    {"GetWidth", ZPyTexture::Py_GetWidth, METH_VARARGS, nullptr},
    {"SetWidth", ZPyTexture::Py_SetWidth, METH_VARARGS, nullptr},
    {"GetHeight", ZPyTexture::Py_GetHeight, METH_VARARGS, nullptr},
    {"SetHeight", ZPyTexture::Py_SetHeight, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_TextureModuleFunctions[] = {
    {"Texture_CreateNew", ZPyTexture::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_TextureType;

// Runs before each object is created, so NewBound and CreateNew do not depend on InitModule having
// been called first.
bool ReadyType() { return ZPyBinding::InitType(g_TextureType, "Texture", ZPyTexture::Dealloc, ZPyTexture::GetAttr); }

ZTexture* InnerOf(PyObject* self) { return ZPyBinding::Inner<ZTexture>(self); }

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }

// Unpacks one int argument; false (the error cleared) when it does not parse.
bool ParseInt(PyObject* args, int* value) {
  if (ZPythonObject(args).ParseArgs("i", value)) return true;
  // The callers go on to return a real result, and Python reports a SystemError when a result
  // comes back with an exception still pending.
  ZPyBinding::ClearError(1);
  return false;
}

// Lets go of the bound texture: it forgets this script object and loses its reference.
void Unbind(PyObject* self) {
  ZTexture* texture = InnerOf(self);
  // Cleared before the release, so the object never points at a texture it no longer owns.
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (texture == nullptr) return;
  // Must come before Release, which may drop the last reference and end the texture's life.
  texture->ForgetScriptObject();
  texture->Release();
}

} // namespace

void ZPyTexture::InitModule() {
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_TextureModuleFunctions);
}

PyObject* ZPyTexture::NewBound(ZTexture* texture) {
  if (texture == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_TextureType);
  if (object == nullptr) return nullptr;
  object->Inner_p = texture;
  // Pairs with the one Release in Unbind; the caller keeps its own reference.
  texture->AddRef();
  return reinterpret_cast<PyObject*>(object);
}

PyObject* ZPyTexture::CreateNew(PyObject*, PyObject*) {
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_TextureType));
}

PyObject* ZPyTexture::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_TextureMethods, self, name); }

void ZPyTexture::Dealloc(PyObject* self) {
  // Has to precede tp_free, because Unbind reads and writes Inner_p inside the object's memory.
  Unbind(self);
  Py_TYPE(self)->tp_free(self);
}

PyObject* ZPyTexture::Py_CreateInnerData(PyObject* self, PyObject*) {
  // A second call on the same object lets the earlier texture go first; on an unbound object this
  // does nothing.
  Unbind(self);
  ZTexture* texture = new ZTexture(); // its first reference belongs to this script object
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = texture;
  texture->AttachScriptObject(self);
  return One();
}

PyObject* ZPyTexture::Py_CreateEmpty(PyObject* self, PyObject*) {
  ZTexture* texture = InnerOf(self);
  if (texture == nullptr) return Zero();
  // A script gets the same 0 for an unbound object and for a failed creation.
  return texture->CreateEmpty() ? One() : Zero();
}

PyObject* ZPyTexture::Py_GetFromScreenRect(PyObject* self, PyObject* args) {
  ZTexture* texture = InnerOf(self);
  if (texture == nullptr) return Zero();
  int x = 0, y = 0, width = 0, height = 0;
  if (!ZPythonObject(args).ParseArgs("iiii", &x, &y, &width, &height)) {
    ZPyBinding::ClearError(1);
    return Zero();
  }
  texture->GetFromScreenRect(x, y, width, height);
  return One();
}

PyObject* ZPyTexture::Py_GetName(PyObject* self, PyObject*) {
  ZTexture* texture = InnerOf(self);
  if (texture == nullptr) return Zero();
  return ZPyBinding::Result(ZPythonObject(texture->GetName().c_str()));
}

PyObject* ZPyTexture::Py_SetName(PyObject* self, PyObject*) { return InnerOf(self) != nullptr ? One() : Zero(); }

PyObject* ZPyTexture::Py_GetWidth(PyObject* self, PyObject*) {
  ZTexture* texture = InnerOf(self);
  if (texture == nullptr) return Zero();
  return PyLong_FromLong(texture->Width);
}

PyObject* ZPyTexture::Py_SetWidth(PyObject* self, PyObject* args) {
  ZTexture* texture = InnerOf(self);
  int value = 0;
  // The null test comes first, so an unbound object answers 0 without its arguments being parsed.
  if (texture == nullptr || !ParseInt(args, &value)) return Zero();
  texture->Width = value;
  return One();
}

PyObject* ZPyTexture::Py_GetHeight(PyObject* self, PyObject*) {
  ZTexture* texture = InnerOf(self);
  if (texture == nullptr) return Zero();
  return PyLong_FromLong(texture->Height);
}

PyObject* ZPyTexture::Py_SetHeight(PyObject* self, PyObject* args) {
  ZTexture* texture = InnerOf(self);
  int value = 0;
  if (texture == nullptr || !ParseInt(args, &value)) return Zero();
  texture->Height = value;
  return One();
}
