// Base of everything the engine loads or shares by name: one reference count,
// a key name (under which the resource table knows it), an own name, a script
// object made on first use, and a serial in the process-wide registry that
// reports every resource still alive when the program ends.
//
// Release rule: subtract 1 from the count; at 0 call Destroy. A resource is never
// deleted any other way (Release does exactly that). Destroy makes the resource
// gone at once (out of the resource table and the registry, dead) and hands the
// delete to ZEngineWalk, so a resource released from a script while the engine
// walks it stays readable until the outermost walk ends.
#pragma once

#include "core/ZGraphObjClassId.h"
#include "core/ZPythonObject.h"
#include "core/ZString.h"

#include <cstdint>

class ZResource {
public:
  ZResource();                                     // empty names, reference count 1, the next serial, registered

  // Virtual operations, in slot order; every resource class keeps this order and extends it.
  virtual ZPythonObject GetPyObject();             // the script object, made on first use (a Resource script object here)
  virtual ~ZResource();                            // leaves the registry and unbinds the script object
  virtual ZResource* Clone();                      // the object handed to a further user of the same key; null here
  virtual int GetClassId() const;                  // ZGraphObjClassId; 0 here
  virtual ZString GetKeyName() const;              // a copy of the key name
  virtual ZString GetName() const;                 // a copy of the own name

  void Destroy();                                  // dead: out of the active resource table and the registry at once; deleted through ZEngineWalk (later under a walk); nothing when already dead
  void AddRef() { ++RefCount; }                    // one more reference
  void Release();                                  // one reference less; destroys the resource at 0 (a dead one is left to its pending delete)
  bool IsDead() const { return Dead_b; }           // destroyed, its delete pending under a walk: no new holder may take it
  int GetRefCount() const { return RefCount; }     // the reference count
  std::uint32_t GetSerial() const { return Serial_ui; } // the registry serial
  void SetKeyName(const ZString& key) { KeyName = key; } // the key the resource table knows it by
  void SetName(const ZString& name) { Name = name; }     // the own name
  void AttachScriptObject(PyObject* object);             // points at a script object without owning it (it owns one count of this resource)
  void ForgetScriptObject() { ScriptObject.Forget(); }   // the script object is going away (its deallocation handler)
  bool HasScriptObject() const { return ScriptObject.GetObject() != nullptr; } // true while a script object stands for it

  // The registry.
  static int GetLiveCount();                       // number of registered resources
  static ZResource* FindBySerial(std::uint32_t serial); // the living resource of that serial, or null (serials are never reused)
  static void ReportLeaks();                       // one line per registered resource to the debugger output, then frees the registry (run at exit)
  static ZString FormatLeakLine(const ZResource& resource); // "memory leak: type = '...', name = '...', refc = n\n"

  // Names for the leak report of classes whose name lives in a part of theirs
  // (shader passes: their first texture slot; billboards: their material). The
  // code of that class installs the function; without one the name is "<none>".
  using LeakNameFunction = ZString (*)(const ZResource& resource);
  static void SetLeakNameFunction(int classId, LeakNameFunction function);

protected:
  ZPythonObject BindScriptObject(PyObject* fresh); // keeps a new script object without owning it (it owns one count of this resource) and returns an owning copy

  ZPythonObject ScriptObject; // not owned: the script object's reference count is the number of holders outside
  ZString KeyName;
  ZString Name;
  std::int32_t RefCount;
  std::uint32_t Serial_ui;
  bool Dead_b = false;
};
