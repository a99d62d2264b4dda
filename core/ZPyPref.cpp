/*
 * Lets scripts read, replace and query the preferences through a script object that points to a
 * proxy, which in turn leads to the preferences. The link runs both ways: Inner_p is a bare
 * pointer to the proxy, while the proxy's ScriptObject owns a reference back. A script first makes
 * an unbound object, then binds it with CreateInnerData. The methods that need preferences follow
 * the chain anew on each call and answer 0 when a link is null.
 */
#include "core/ZPyPref.h"

#include "core/ZPref.h"
#include "core/ZPrefProxy.h"
#include "core/ZPyBinding.h"
#include "core/ZPyDeleteBound.h"

namespace {

PyMethodDef g_PrefMethods[] = {
    {"CreateInnerData", ZPyPref::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"DeleteInnerData", ZPyPref::Py_DeleteInnerData, METH_VARARGS, nullptr},
    {"SetMode", ZPyPref::Py_SetMode, METH_VARARGS, nullptr},
    {"ExportPref", ZPyPref::Py_ExportPref, METH_VARARGS, nullptr},
    {"ImportPref", ZPyPref::Py_ImportPref, METH_VARARGS, nullptr},
    {"IsKeyValid", ZPyPref::Py_IsKeyValid, METH_VARARGS, nullptr},
    {"RestoreDefPref", ZPyPref::Py_RestoreDefPref, METH_VARARGS, nullptr},
    {"LockKBRD", ZPyPref::Py_LockKBRD, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_PrefModuleFunctions[] = {
    {"PPref_CreateNew", ZPyPref::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_PrefType;

// Called before every creation of an object, so NewBound works even if RegisterModule has not run;
// the record is filled only once.
bool ReadyType() { return ZPyBinding::InitType(g_PrefType, "PPref", ZPyPref::Dealloc, ZPyPref::GetAttr); }

ZPrefProxy* ProxyOf(PyObject* self) { return ZPyBinding::Inner<ZPrefProxy>(self); }

// The preferences a bound object forwards to, null when unbound or gone.
ZPref* PrefOf(PyObject* self) {
  ZPrefProxy* proxy = ProxyOf(self);
  return proxy != nullptr ? proxy->GetPref() : nullptr;
}

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }
PyObject* Flag(bool ok) { return ok ? One() : Zero(); }

void Unbind(PyObject* self) {
  ZPrefProxy* proxy = ProxyOf(self);
  // Cleared before the proxy lets go of its reference, so the object already answers as unbound
  // during the release. With no proxy bound, ZPyDeleteBound returns at once, which makes a
  // repeated unbind harmless.
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  ZPyDeleteBound(proxy, &ZPrefProxy::ScriptObject); // drops the proxy's reference; the caller's reference keeps self alive
}

} // namespace

void ZPyPref::RegisterModule() {
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_PrefModuleFunctions);
}

PyObject* ZPyPref::NewBound(ZPrefProxy* proxy) {
  if (proxy == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_PrefType);
  if (object == nullptr) return nullptr;
  // Sets only this side of the link. The proxy's ScriptObject is left as it was, so the caller has
  // to store the new object there.
  object->Inner_p = proxy;
  return reinterpret_cast<PyObject*>(object);
}

PyObject* ZPyPref::CreateNew(PyObject*, PyObject*) {
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_PrefType));
}

PyObject* ZPyPref::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_PrefMethods, self, name); }

void ZPyPref::Dealloc(PyObject* self) {
  // The object's count has already reached zero, so the proxy must drop its pointer without
  // releasing a reference.
  if (ZPrefProxy* proxy = ProxyOf(self)) proxy->ScriptObject.Forget();
  Py_TYPE(self)->tp_free(self);
}

PyObject* ZPyPref::Py_CreateInnerData(PyObject* self, PyObject*) {
  // Runs before the preferences are looked up, so a call that then returns 0 still leaves the
  // object unbound, even if it was bound before.
  Unbind(self);
  ZPref* pref = ZPrefProxy::GetSourcePref();
  if (pref == nullptr) return Zero();
  ZPrefProxy* proxy = new ZPrefProxy(pref);
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = proxy;
  // The proxy now owns a reference, which keeps the script object alive after the script drops its
  // own, until the proxy lets go.
  proxy->ScriptObject = self;
  return One();
}

PyObject* ZPyPref::Py_DeleteInnerData(PyObject* self, PyObject*) {
  Unbind(self);
  return One();
}

PyObject* ZPyPref::Py_SetMode(PyObject* self, PyObject* args) {
  ZPref* pref = PrefOf(self);
  int mode = 0;
  if (pref == nullptr || !ZPythonObject(args).ParseArgs("i", &mode)) return Zero();
  // Only 1 turns the mode on; 0, 2 and -1 all turn it off.
  pref->SetMode(mode == 1);
  return One();
}

PyObject* ZPyPref::Py_ExportPref(PyObject* self, PyObject*) {
  ZPref* pref = PrefOf(self);
  if (pref == nullptr) return Zero();
  return ZPyBinding::Result(pref->GetPrefs());
}

PyObject* ZPyPref::Py_ImportPref(PyObject* self, PyObject* args) {
  ZPref* pref = PrefOf(self);
  ZPythonObject dict;
  if (pref == nullptr || !ZPythonObject(args).ParseArgs("O", &dict)) return Zero();
  // The "O" accepts any object, so the type is tested here, before the current preferences are
  // touched.
  if (dict.GetType() != ZPythonObject::TypeDict) return Zero();
  pref->ImportPrefs(dict);
  return One();
}

PyObject* ZPyPref::Py_IsKeyValid(PyObject* self, PyObject* args) {
  ZPref* pref = PrefOf(self);
  ZPythonObject keyMaps;
  int key = 0;
  ZPythonObject modeAction;
  if (pref == nullptr || !ZPythonObject(args).ParseArgs("OiO", &keyMaps, &key, &modeAction)) return Zero();
  return Flag(pref->IsKeyValid(keyMaps, key, modeAction));
}

PyObject* ZPyPref::Py_RestoreDefPref(PyObject* self, PyObject*) {
  ZPref* pref = PrefOf(self);
  if (pref == nullptr) return Zero();
  // Hands the defaults back without importing them; putting them in force takes a separate
  // ImportPref call.
  return ZPyBinding::Result(pref->GetDefaultPrefs());
}

PyObject* ZPyPref::Py_LockKBRD(PyObject* self, PyObject* args) {
  ZPref* pref = PrefOf(self);
  int on = 0;
  ZPythonObject allowed;
  if (pref == nullptr || !ZPythonObject(args).ParseArgs("iO", &on, &allowed)) return Zero();
  // A lock needs its list of allowed keys (None: nothing allowed); unlocking takes anything.
  if (on != 0 && !allowed.IsNone() && allowed.GetType() != ZPythonObject::TypeList) return Zero();
  // Any nonzero number locks, unlike in SetMode: (2, None) locks with nothing allowed, and (0, 7)
  // unlocks although 7 is no list.
  pref->LockKeyboard(on != 0, allowed);
  return One();
}
