#include "core/ZPrefProxy.h"

#include "core/ZPyBinding.h"
#include "core/ZPyPref.h"

#include <algorithm>
#include <vector>

namespace {

ZPrefProxy::PrefSource& Source() {
  static ZPrefProxy::PrefSource source;
  return source;
}

// Every live proxy, so that preferences going away can be forgotten by the proxies
// that scripts still hold.
std::vector<ZPrefProxy*>& LiveProxies() {
  static std::vector<ZPrefProxy*> proxies;
  return proxies;
}

} // namespace

void ZPrefProxy::SetPrefSource(PrefSource source) { Source() = std::move(source); }

ZPref* ZPrefProxy::GetSourcePref() { return Source() ? Source()() : nullptr; }

void ZPrefProxy::ForgetPref(const ZPref* pref) {
  for (ZPrefProxy* proxy : LiveProxies())
    if (proxy->Pref_p == pref) proxy->Pref_p = nullptr;
}

ZPrefProxy::ZPrefProxy(ZPref* pref) : Pref_p(pref) { LiveProxies().push_back(this); }

ZPythonObject ZPrefProxy::GetPyObject() {
  if (ScriptObject.IsNone()) ScriptObject = ZPythonObject::Steal(ZPyPref::NewBound(this));
  return ScriptObject;
}

ZPrefProxy::~ZPrefProxy() {
  std::vector<ZPrefProxy*>& proxies = LiveProxies();
  proxies.erase(std::remove(proxies.begin(), proxies.end(), this), proxies.end());
  // A script object that outlives its proxy must not point at it.
  PyObject* object = ScriptObject.GetObject();
  if (object != nullptr && Py_IsInitialized()) {
    ZPyScriptObject* script = reinterpret_cast<ZPyScriptObject*>(object);
    if (script->Inner_p == this) script->Inner_p = nullptr;
  }
}
