/*
 * Ties a script object to a font through the object's Inner_p pointer. NewBound adds a reference
 * to an existing font, while CreateInnerData swaps in a fresh font whose first reference it keeps.
 * Both leave the object owing one reference, which Unbind pays back on rebinding or deletion.
 */
#include "render/ZPyFont.h"

#include "core/ZPyBinding.h"
#include "render/ZFont.h"

namespace {

PyMethodDef g_FontMethods[] = {
    {"CreateInnerData", ZPyFont::Py_CreateInnerData, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_FontType;

bool ReadyType() { return ZPyBinding::InitType(g_FontType, "Font", ZPyFont::Dealloc, ZPyFont::GetAttr); }

// Lets go of the bound font: it forgets this script object and loses its reference.
void Unbind(PyObject* self) {
  ZFont* font = ZPyBinding::Inner<ZFont>(self);
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (font == nullptr) return;
  // Inner_p is already null here, so anything the release sets off finds the object unbound.
  font->ForgetScriptObject();
  font->Release();
}

} // namespace

PyObject* ZPyFont::NewBound(ZFont* font) {
  if (font == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_FontType);
  if (object == nullptr) return nullptr;
  object->Inner_p = font;
  font->AddRef();
  return reinterpret_cast<PyObject*>(object);
}

ZFont* ZPyFont::FromObject(PyObject* object) {
  // The type must match exactly: an object of a derived type would give null too.
  if (object == nullptr || !ReadyType() || Py_TYPE(object) != &g_FontType) return nullptr;
  return ZPyBinding::Inner<ZFont>(object);
}

PyObject* ZPyFont::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_FontMethods, self, name); }

void ZPyFont::Dealloc(PyObject* self) {
  Unbind(self);
  Py_TYPE(self)->tp_free(self);
}

PyObject* ZPyFont::Py_CreateInnerData(PyObject* self, PyObject*) {
  Unbind(self);
  ZFont* font = new ZFont(); // its first reference belongs to this script object
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = font;
  font->AttachScriptObject(self);
  return ZPyBinding::Result(ZPythonObject::PyOne);
}
