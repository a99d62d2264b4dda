#include "core/ZResource.h"

#include "core/ZEngineWalk.h"
#include "core/ZPyBinding.h"
#include "core/ZPyResource.h"
#include "core/ZResourceTable.h"
#include "platform/WhDebugOutput.h"

#include <cstdlib>
#include <map>
#include <unordered_set>

namespace {

// The registry is made on first use and lives until the leak report at exit has
// run, so that resources made or destroyed during static initialisation and
// teardown always find it (or find it gone and leave it alone).
struct Registry {
  std::map<std::uint32_t, ZResource*> Resources;
  std::uint32_t NextSerial = 0;
};

Registry* g_Registry_p = nullptr;
bool g_RegistryTornDown = false;

void ReportLeaksAtExit() { ZResource::ReportLeaks(); }

Registry* GetRegistry() {
  if (g_Registry_p == nullptr && !g_RegistryTornDown) {
    g_Registry_p = new Registry;
    std::atexit(ReportLeaksAtExit);
  }
  return g_Registry_p;
}

ZResource::LeakNameFunction g_LeakNames[ZGraphObjClassId_SprayMod + 1] = {};

struct LeakType {
  const char* Type;
  bool OwnName; // the name is GetName; otherwise "<none>" or the class's own leak name function
};

LeakType LeakTypeOf(int classId) {
  switch (classId) {
  case ZGraphObjClassId_GraphObject: return {"graphobj", true};
  case ZGraphObjClassId_Terrain: return {"terrain", false};
  case ZGraphObjClassId_Spray: return {"spray", false};
  case ZGraphObjClassId_MentalityObject: return {"mentality_object", true};
  case ZGraphObjClassId_Mentality: return {"mentality", true};
  case ZGraphObjClassId_Material: return {"mtl", true};
  case ZGraphObjClassId_ShaderPass: return {"shaderpass", false};
  case ZGraphObjClassId_Billboard: return {"billboard", false};
  case ZGraphObjClassId_Billboard3D: return {"billboard3d", false};
  case ZGraphObjClassId_Texture: return {"texture", true};
  case ZGraphObjClassId_Bone: return {"bone", true};
  case ZGraphObjClassId_Sound: return {"sound", true};
  case ZGraphObjClassId_Font: return {"font", true};
  case ZGraphObjClassId_Sound3D: return {"sound3d", true};
  case ZGraphObjClassId_SprayMod: return {"spray_mod", false};
  default: return {"unknown", false};
  }
}

// Dead resources whose delete waits in the walk's queue or runs: a reference
// taken and given back meanwhile asks for no second one. Made on first use and
// never freed, like the registry, for resources released during teardown.
std::unordered_set<const ZResource*>& FreeWaiting() {
  static auto* waiting = new std::unordered_set<const ZResource*>;
  return *waiting;
}

// The delete of a dead resource, through ZEngineWalk, and only once nothing
// holds it: a holder that took it while dead keeps it allocated (known to
// nobody) until its last Release asks again.
void FreeWhenUnheld(ZResource* resource) {
  FreeWaiting().insert(resource);
  ZEngineWalk::DeferFree([resource] {
    if (resource->GetRefCount() > 0) {
      FreeWaiting().erase(resource);
      return;
    }
    delete resource; // still listed while its destructor runs
    FreeWaiting().erase(resource);
  });
}

} // namespace

ZResource::ZResource() : RefCount(1), Serial_ui(0) {
  if (Registry* r = GetRegistry()) {
    Serial_ui = r->NextSerial++;
    r->Resources[Serial_ui] = this;
  }
}

ZResource::~ZResource() {
  if (g_Registry_p != nullptr) g_Registry_p->Resources.erase(Serial_ui);
  // After the interpreter has been finalised its objects are gone: nothing to unbind.
  if (PyObject* o = Py_IsInitialized() ? ScriptObject.GetObject() : nullptr) reinterpret_cast<ZPyScriptObject*>(o)->Inner_p = nullptr;
  ScriptObject.Forget(); // never owned
}

ZPythonObject ZResource::GetPyObject() {
  if (HasScriptObject()) return ScriptObject;
  return BindScriptObject(ZPyResource::NewBound(this));
}

ZResource* ZResource::Clone() { return nullptr; }

int ZResource::GetClassId() const { return ZGraphObjClassId_Resource; }

ZString ZResource::GetKeyName() const { return KeyName; }

ZString ZResource::GetName() const { return Name; }

void ZResource::Destroy() {
  if (Dead_b) return;
  Dead_b = true;
  // Gone for scripts at once: a load of the key makes a new one, a weak link by serial finds nothing.
  if (ZResourceTable* table = ZResourceTable::GetActive()) table->ForgetResource(this);
  if (g_Registry_p != nullptr) g_Registry_p->Resources.erase(Serial_ui);
  FreeWhenUnheld(this);
}

void ZResource::Release() {
  if (--RefCount != 0) return;
  if (!Dead_b) {
    Destroy();
    return;
  }
  // A dead resource taken and given back meanwhile (a weak holder's AddRef and
  // Release) is destroyed once; its free waits for that last reference.
  if (FreeWaiting().count(this) == 0) FreeWhenUnheld(this);
}

ZPythonObject ZResource::BindScriptObject(PyObject* fresh) {
  if (fresh == nullptr) return ZPythonObject();
  // The creation reference goes to the caller: the member keeps pointing at the
  // script object without owning it; the script object owns one count of this resource.
  AttachScriptObject(fresh);
  return ZPythonObject::Steal(fresh);
}

void ZResource::AttachScriptObject(PyObject* object) {
  ScriptObject.Forget();
  if (object == nullptr) return;
  // The holder keeps the pointer without a reference of its own; it is only ever
  // let go of with Forget, never released.
  ScriptObject.Borrow(object);
}

ZResource* ZResource::FindBySerial(std::uint32_t serial) {
  if (g_Registry_p == nullptr) return nullptr;
  const auto it = g_Registry_p->Resources.find(serial);
  return it != g_Registry_p->Resources.end() ? it->second : nullptr;
}

int ZResource::GetLiveCount() {
  return g_Registry_p != nullptr ? static_cast<int>(g_Registry_p->Resources.size()) : 0;
}

ZString ZResource::FormatLeakLine(const ZResource& resource) {
  const int classId = resource.GetClassId();
  const LeakType type = LeakTypeOf(classId);
  ZString name;
  if (type.OwnName) {
    name = resource.GetName();
  } else if (std::string_view(type.Type) == "unknown") {
    name = "unknown";
  } else if (classId >= 0 && classId <= ZGraphObjClassId_SprayMod && g_LeakNames[classId] != nullptr) {
    name = g_LeakNames[classId](resource);
  } else {
    name = "<none>";
  }
  ZString line;
  line.printf("memory leak: type = '%s', name = '%s', refc = %d\n", type.Type, name.c_str(), resource.RefCount);
  return line;
}

void ZResource::ReportLeaks() {
  Registry* r = g_Registry_p;
  if (r == nullptr) return;
  for (const auto& [serial, resource] : r->Resources) {
    (void)serial;
    OutputDebugStringA(FormatLeakLine(*resource).c_str());
  }
  // The resources themselves are not freed: something still holds them.
  g_Registry_p = nullptr;
  g_RegistryTornDown = true;
  delete r;
}

void ZResource::SetLeakNameFunction(int classId, LeakNameFunction function) {
  if (classId < 0 || classId > ZGraphObjClassId_SprayMod) return;
  g_LeakNames[classId] = function;
}
