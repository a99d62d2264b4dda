// The engine object of a PPref script object: it forwards to the preferences of
// the main window, taken from the preferences source when the proxy is made.
#pragma once

#include "core/ZPythonObject.h"

#include <functional>

class ZPref;

class ZPrefProxy {
public:
  using PrefSource = std::function<ZPref*()>;              // the main window's preferences, or null
  static void SetPrefSource(PrefSource source);            // replaces the source (empty: no preferences)
  static ZPref* GetSourcePref();                           // the source's answer, null without one
  static void ForgetPref(const ZPref* pref);               // every proxy of those preferences forwards to nothing from now on

  explicit ZPrefProxy(ZPref* pref);                        // forwards to pref, no script object yet
  virtual ZPythonObject GetPyObject();                     // the PPref script object bound to this proxy, made on first use
  virtual ~ZPrefProxy();                                   // unbinds its script object and drops the reference on it
  ZPrefProxy(const ZPrefProxy&) = delete;
  ZPrefProxy& operator=(const ZPrefProxy&) = delete;

  ZPref* GetPref() const { return Pref_p; }                // the preferences forwarded to, null once they are gone

  ZPythonObject ScriptObject;                              // the bound script object (owning one reference), or None

private:
  ZPref* Pref_p;
};
