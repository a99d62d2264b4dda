/*
 * Lets scripts make and drive a scene: its units, billboards and graph objects, the heights of its
 * nodes map, picking and selection, and its shading. The methods share one course: GetScene turns
 * the script object into its ZScene, the arguments are unpacked where there are some, the scene or
 * one of its parts does the work, and the answer goes back through ZPyBinding::Result. An unbound
 * object or unusable arguments answer the int 0. A script object gets its scene from
 * CreateInnerData or from NewBound, and Unbind cuts the tie from the scene's side.
 */
#include "scene/script/ZPyScene.h"

#include "core/ZAssert.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "render/ZRenderBackEnd.h"
#include "scene/base/ZCamera.h"
#include "scene/base/ZNodesMapInterface.h"
#include "scene/base/ZUnitPart.h"
#include "scene/effects/ZBillboard.h"
#include "scene/effects/ZTrianglePatch.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/script/ZPyBillboard.h"
#include "scene/script/ZPyGraphObjectBase.h"
#include "scene/terrain/ZLandIntersection.h"
#include "scene/terrain/ZQuadTree.h"
#include "scene/world/ZScene.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

namespace {

using Ownership = ZPyPlainOwnership<ZScene, &ZScene::PyWrapper>;

// GetAttr passes this table alone, with no base type's table to fall back on, so a method is open
// to scripts only if it has a row here. The all-null row marks the end and must stay last.
PyMethodDef g_SceneMethods[] = {
    {"CreateInnerData", ZPyScene::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"DeleteInnerData", ZPyScene::Py_DeleteInnerData, METH_VARARGS, nullptr},
    {"SetName", ZPyScene::Py_SetName, METH_VARARGS, nullptr},
    {"AddBillboard", ZPyScene::Py_AddBillboard, METH_VARARGS, nullptr},
    {"RemoveBillboard", ZPyScene::Py_RemoveBillboard, METH_VARARGS, nullptr},
    {"AddMentalObject", ZPyScene::Py_AddMentalObject, METH_VARARGS, nullptr},
    {"RemoveMentalObject", ZPyScene::Py_RemoveMentalObject, METH_VARARGS, nullptr},
    {"MakeMentalObject", ZPyScene::Py_MakeMentalObject, METH_VARARGS, nullptr},
    {"GetCamera", ZPyScene::Py_GetCamera, METH_VARARGS, nullptr},
    {"GetInterpolatedHeightInPos", ZPyScene::Py_GetInterpolatedHeightInPos, METH_VARARGS, nullptr},
    {"GetIHeightInPosCamera", ZPyScene::Py_GetIHeightInPosCamera, METH_VARARGS, nullptr},
    {"GetHeightInPos", ZPyScene::Py_GetHeightInPos, METH_VARARGS, nullptr},
    {"GatherMeshInCircle", ZPyScene::Py_GatherMeshInCircle, METH_VARARGS, nullptr},
    {"AddGraphObjectBase", ZPyScene::Py_AddGraphObjectBase, METH_VARARGS, nullptr},
    {"RemoveGraphObjectBase", ZPyScene::Py_RemoveGraphObjectBase, METH_VARARGS, nullptr},
    {"RemoveGraphObject", ZPyScene::Py_RemoveGraphObject, METH_VARARGS, nullptr},
    {"GetLandIntersection", ZPyScene::Py_GetLandIntersection, METH_VARARGS, nullptr},
    {"InsertGraphObject", ZPyScene::Py_InsertGraphObject, METH_VARARGS, nullptr},
    {"PickObjectsInCircle", ZPyScene::Py_PickObjectsInCircle, METH_VARARGS, nullptr},
    {"PickObject", ZPyScene::Py_PickObject, METH_VARARGS, nullptr},
    {"CreateNodesMap", ZPyScene::Py_CreateNodesMap, METH_VARARGS, nullptr},
    {"SaveNodesMap", ZPyScene::Py_SaveNodesMap, METH_VARARGS, nullptr},
    {"EnableFogOfWar", ZPyScene::Py_EnableFogOfWar, METH_VARARGS, nullptr},
    {"PlaceObject", ZPyScene::Py_PlaceObject, METH_VARARGS, nullptr},
    {"GetObjects", ZPyScene::Py_GetObjects, METH_VARARGS, nullptr},
    {"SetPickFilter", ZPyScene::Py_SetPickFilter, METH_VARARGS, nullptr},
    {"GetPickFilter", ZPyScene::Py_GetPickFilter, METH_VARARGS, nullptr},
    {"PickObjectIntersection", ZPyScene::Py_PickObjectIntersection, METH_VARARGS, nullptr},
    {"GetHeightInPosExact", ZPyScene::Py_GetHeightInPosExact, METH_VARARGS, nullptr},
    {"GetZDomainObject", ZPyScene::Py_GetZDomainObject, METH_VARARGS, nullptr},
    {"SelectObjects", ZPyScene::Py_SelectObjects, METH_VARARGS, nullptr},
    {"SetSunDirection", ZPyScene::Py_SetSunDirection, METH_VARARGS, nullptr},
    {"SetShadowColor", ZPyScene::Py_SetShadowColor, METH_VARARGS, nullptr},
    {"KillObjects", ZPyScene::Py_KillObjects, METH_VARARGS, nullptr},
    {"GetMentalityObjects", ZPyScene::Py_GetMentalityObjects, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_SceneModuleFunctions[] = {
    {"Scene_CreateNew", ZPyScene::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Zeroed as a static until InitType fills it. Its address is what GetScene compares an object's
// type with, so there must be just this one.
PyTypeObject g_SceneType;
// Null until SetUnitMaker is called; Py_MakeMentalObject answers 0 for as long as it is.
ZPyScene::UnitMaker g_UnitMaker = nullptr;

// Runs from InitModule and again before a script object is made, so a scene can be wrapped
// whichever of the two comes first. A false answer stops the caller.
bool ReadyType() { return ZPyBinding::InitType(g_SceneType, "Scene", ZPyScene::Dealloc, ZPyScene::GetAttr); }

// Python takes over one reference from whatever a method returns, so even the shared 0 and 1 go
// out through Result and not as bare pointers.
PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }
// A Python float is a double, so the value is widened and shows its float rounding: 0.1f reaches
// the script as about 0.100000001.
PyObject* Float(float value) { return ZPyBinding::Result(ZPythonObject(static_cast<double>(value))); }

// The billboard of the one argument, or null when it is none.
ZBillboard* BillboardArgument(PyObject* args) {
  ZPythonObject object;
  if (!ZPythonObject(args).ParseArgs("O", &object)) return nullptr;
  return ZPyBillboard::GetBillboard(object.GetObject());
}

// The graph object of the one argument, or null when it is none.
ZGraphObjectBase* GraphObjectArgument(PyObject* args) {
  ZPythonObject object;
  if (!ZPythonObject(args).ParseArgs("O", &object)) return nullptr;
  return ZPyGraphObjectBase::GetGraphObject(object.GetObject());
}

// The callers take a null answer to mean that the script object stands for no unit.
ZUnitPart* UnitOf(const ZPythonObject& object) {
  return ZPyGraphObjectBase::GetProcessor(object.GetObject());
}

// One nodes-map height query: "ff" x, z; 0.0 without landscape or map.
template <class Query> PyObject* HeightQuery(PyObject* self, PyObject* args, Query query) {
  ZScene* scene = ZPyScene::GetScene(self);
  double x = 0.0, z = 0.0;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("ff", &x, &z)) return Zero();
  ZNodesMapInterface* map = scene->GetNodesMap();
  // This is a float, where the failures above answer the int 0. The two compare equal in a script,
  // so only the type tells them apart. Past this test the query can take the map by reference.
  if (map == nullptr) return Float(0.0f);
  return Float(query(*map, static_cast<float>(x), static_cast<float>(z)));
}

// The bound is 536,870,912, so a corner plus a size is at most 1,073,741,824, about half of what
// an int can hold.
constexpr int ScreenRectLimit = 1 << 29; // bound of a selection rectangle's corner and size: their sum stays an int

// A coordinate truncated toward zero as a cell index; values past the int range
// name no cell (the map answers "no height" for them).
int CellIndex(float value) {
  // The comparison is negated so that a NaN, which compares false with everything, is turned away
  // too. Casting a NaN or a value past the int range would be undefined behaviour; 2.0e9 lies a
  // little inside the limit of 2,147,483,647. Within the bound 3.7 gives 3 and -3.7 gives -3.
  if (!(std::fabs(value) < 2.0e9f)) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

// One channel of the shadow colour: the low 8 bits of value x 255, truncated;
// a NaN or a value past the int range gives 0.
std::uint32_t ShadowChannel(double value) {
  // Values outside 0 to 1 wrap instead of being clamped: 1.0 gives 255 and 0.5 gives 127, but 2.0
  // gives 510, whose low 8 bits are 254, and -1.0 gives -255, whose low 8 bits are 1.
  const double scaled = value * 255.0;
  if (!(std::fabs(scaled) < 2.0e9)) return 0u;
  return static_cast<std::uint32_t>(static_cast<int>(scaled)) & 0xFFu;
}

PyObject* ObjectList(const std::vector<ZGraphObjectBase*>& objects) {
  // An empty vector gives an empty list and not the int 0, so a script can loop over the answer of
  // a search that found nothing. The order of the vector is kept.
  ZPythonObject list;
  list.NewList(0);
  for (ZGraphObjectBase* object : objects) list.Append(object->GetPyObject());
  return ZPyBinding::Result(list);
}

} // namespace

void ZPyScene::InitModule() {
  // If the type cannot be made ready, Scene_CreateNew is not added and scripts have no way to ask
  // for an object of it.
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_SceneModuleFunctions);
}

PyObject* ZPyScene::CreateNew(PyObject*, PyObject*) {
  // Null is Python's own sign of a failed call, whereas the methods of a Scene object answer the
  // int 0 when they cannot do their work.
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_SceneType));
}

PyObject* ZPyScene::NewBound(ZScene* scene) {
  if (scene == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_SceneType);
  // Only the pointer goes in: no reference to the scene is counted here and the scene's PyWrapper
  // is left as it is. Unbind is the counterpart, which takes the pointer out again.
  if (object != nullptr) object->Inner_p = scene;
  return reinterpret_cast<PyObject*>(object);
}

void ZPyScene::Unbind(PyObject* object, ZScene* scene) {
  // After the interpreter has been finalised its objects are gone: nothing to unbind.
  if (!Py_IsInitialized()) return;
  // The pointer is cleared only if the object still holds this very scene, since by now it may be
  // bound to another one, whose tie has to stay. The test for a null scene matters as well:
  // GetScene answers null for a null or foreign object, which would equal a null scene, and the
  // write would then go through a pointer that is no Scene object.
  if (GetScene(object) == scene && scene != nullptr) reinterpret_cast<ZPyScriptObject*>(object)->Inner_p = nullptr;
}

PyObject* ZPyScene::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_SceneMethods, self, name); }

// Dealloc, CreateInnerData and DeleteInnerData all go to the same Ownership type, built on
// ZScene::PyWrapper, so one set of ownership rules covers the three.
void ZPyScene::Dealloc(PyObject* self) { Ownership::Dealloc(self); }

ZScene* ZPyScene::GetScene(PyObject* object) {
  // The very type is compared, not a subtype, and before the object is read as a script object,
  // because a foreign object has something else where Inner_p would be. Null, a foreign type and
  // an unbound Scene all end in a null answer, so callers need a single test.
  if (object == nullptr || Py_TYPE(object) != &g_SceneType) return nullptr;
  return ZPyBinding::Inner<ZScene>(object);
}

// Hands out the table itself and not a copy, so a change made through the pointer also shows in
// GetAttr.
PyMethodDef* ZPyScene::GetMethods() { return g_SceneMethods; }

// A later call replaces the earlier maker, and passing null makes Py_MakeMentalObject answer 0
// again.
void ZPyScene::SetUnitMaker(UnitMaker maker) { g_UnitMaker = maker; }

// ---------------------------------------------------------------------------
// Life

PyObject* ZPyScene::Py_CreateInnerData(PyObject* self, PyObject* args) {
  if (ZScene* old = GetScene(self)) {
    // The game keeps only a pointer to its current scene: that one lives on
    // without this script object; any other goes as DeleteInnerData deletes it.
    if (ZRenderBackEnd::CurrentScene_p == old) {
      // The caller's reference keeps this object alive past the old holder's.
      reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
      // With Inner_p already null, Ownership::CreateInnerData below meets an unbound object and
      // finds no old scene to delete. Clearing the wrapper cuts the other half of the tie, so the
      // old scene no longer leads to a script object that is about to stand for a new one.
      old->PyWrapper.Clear();
    }
  }
  return Ownership::CreateInnerData(self, args);
}

PyObject* ZPyScene::Py_DeleteInnerData(PyObject* self, PyObject* args) { return Ownership::DeleteInnerData(self, args); }

PyObject* ZPyScene::Py_SetName(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  const char* name = nullptr;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("s", &name)) return Zero();
  // The name points into the script's own string, which is sure to live only as long as the
  // argument tuple does, so the pointer is good for this call.
  scene->SetName(name);
  return One();
}

PyObject* ZPyScene::Py_KillObjects(PyObject* self, PyObject*) {
  ZScene* scene = GetScene(self);
  if (scene == nullptr) return Zero();
  scene->KillObjects();
  return One();
}

PyObject* ZPyScene::Py_GetZDomainObject(PyObject* self, PyObject*) {
  ZScene* scene = GetScene(self);
  if (scene == nullptr) return Zero();
  return ZPyBinding::Result(scene->GetScriptObject());
}

PyObject* ZPyScene::Py_GetCamera(PyObject* self, PyObject*) {
  ZScene* scene = GetScene(self);
  // A scene without a camera answers 0 just as an unbound object does, so a script has to test the
  // answer before using it as a camera.
  if (scene == nullptr || scene->Camera_p == nullptr) return Zero();
  return ZPyBinding::Result(scene->Camera_p->GetPyObject());
}

// ---------------------------------------------------------------------------
// Objects

PyObject* ZPyScene::Py_AddBillboard(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZBillboard* billboard = BillboardArgument(args);
  if (scene == nullptr || billboard == nullptr) return Zero();
  scene->AddBillboard(billboard);
  return One();
}

PyObject* ZPyScene::Py_RemoveBillboard(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZBillboard* billboard = BillboardArgument(args);
  if (scene == nullptr || billboard == nullptr) return Zero();
  scene->RemoveBillboard(billboard);
  // The 1 says that the arguments were good, not that the billboard was in the scene: nothing
  // comes back from the scene to tell. The two graph object removals below answer in the same way.
  return One();
}

PyObject* ZPyScene::Py_AddMentalObject(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZPythonObject object;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("O", &object)) return Zero();
  ZUnitPart* unit = UnitOf(object);
  if (unit == nullptr) return Zero();
  scene->AddMentalObject(unit, 0);
  return One();
}

PyObject* ZPyScene::Py_RemoveMentalObject(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZPythonObject object;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("O", &object)) return Zero();
  // None counts as a removal with nothing to do and answers 1. The test has to stand before
  // UnitOf, whose null answer would turn the call into a 0.
  if (object.IsNone()) return One();
  ZUnitPart* unit = UnitOf(object);
  if (unit == nullptr) return Zero();
  scene->RemoveMentalObject(unit);
  return One();
}

PyObject* ZPyScene::Py_MakeMentalObject(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZPythonObject object;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("O", &object)) return Zero();
  if (g_UnitMaker == nullptr) return Zero();
  ZUnitPart* unit = nullptr;
  // The int 0 asks for a unit without a graph object. The type is tested before the value, so that
  // only an int is read as a number; any other argument, a nonzero int included, goes to the
  // branch below and has to prove to be a graph object.
  if (object.GetType() == ZPythonObject::TypeInt && object.AsInt() == 0) {
    unit = g_UnitMaker(nullptr);
  } else {
    ZGraphObjectBase* graphObject = ZPyGraphObjectBase::GetGraphObject(object.GetObject());
    if (graphObject == nullptr) return Zero();
    unit = g_UnitMaker(graphObject);
  }
  if (unit == nullptr) return Zero();
  // The list keeps the constructor's reference; the unit is not placed in the landscape.
  scene->MentalObjects_vp.push_back(unit);
  // Set here because the unit goes straight into the list and not through AddMentalObject.
  // PlaceObject compares this pointer with the scene it is called on and would otherwise refuse
  // the new unit.
  unit->Scene_p = scene;
  return ZPyBinding::Result(unit->GetPyObject());
}

PyObject* ZPyScene::Py_AddGraphObjectBase(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZGraphObjectBase* object = GraphObjectArgument(args);
  if (scene == nullptr || object == nullptr) return Zero();
  // The scene has the last word: its false becomes a 0, so here a 0 can also mean that a proper
  // object was not taken. InsertGraphObject passes its scene's verdict on in the same way.
  return scene->AddGraphObjectBase(object) ? One() : Zero();
}

PyObject* ZPyScene::Py_RemoveGraphObjectBase(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZGraphObjectBase* object = GraphObjectArgument(args);
  if (scene == nullptr || object == nullptr) return Zero();
  scene->RemoveGraphObjectBase(object);
  return One();
}

PyObject* ZPyScene::Py_RemoveGraphObject(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZGraphObjectBase* object = GraphObjectArgument(args);
  if (scene == nullptr || object == nullptr) return Zero();
  scene->RemoveGraphObject(object);
  return One();
}

PyObject* ZPyScene::Py_InsertGraphObject(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZPythonObject object;
  int layer = 0;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("Oi", &object, &layer)) return Zero();
  ZGraphObjectBase* graphObject = ZPyGraphObjectBase::GetGraphObject(object.GetObject());
  if (graphObject == nullptr) return Zero();
  return scene->InsertGraphObject(graphObject, layer) ? One() : Zero();
}

PyObject* ZPyScene::Py_PlaceObject(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  if (scene == nullptr) return Zero();
  const ZPythonObject tuple(args);
  ZPythonObject object;
  double x = 0.0, y = 0.0, z = 0.0;
  int flag = 1;
  // The four-value form is as good as the five-value one: its failed try prints nothing.
  const BYTE print = ZPythonInterpreter::PrintErrors;
  // The switch is shared by the whole interpreter, so its earlier value is saved and put back
  // right after this one parse. Setting it to 1 afterwards would turn printing on for a caller
  // that had it off.
  ZPythonInterpreter::PrintErrors = 0;
  const bool five = tuple.ParseArgs("Offfi", &object, &x, &y, &z, &flag);
  ZPythonInterpreter::PrintErrors = print;
  if (!five) {
    // The failed try may have filled some of the variables before it gave up. The second parse
    // writes the object and the coordinates anew but not the flag, which therefore goes back to
    // its default by hand.
    flag = 1;
    if (!tuple.ParseArgs("Offf", &object, &x, &y, &z)) return Zero();
  }
  ZUnitPart* unit = UnitOf(object);
  if (unit == nullptr || unit->Scene_p != scene) return Zero(); // a unit of another scene, or of none
  // The arguments (unit, 10, 0, 20) place the unit with flag 1 and (unit, 10, 0, 20, 0) with flag
  // 0; any other number, such as 5, is passed on as 1.
  scene->PlaceObject(unit, ZVector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)), flag != 0 ? 1 : 0);
  return One();
}

PyObject* ZPyScene::Py_GatherMeshInCircle(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  double x = 0.0, z = 0.0, r = 0.0;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("fff", &x, &z, &r)) return Zero();
  if (scene->LandscapeQuadTree_p == nullptr) return Zero();
  ZTrianglePatch* patch = ZTrianglePatch::GatherFromTerrain(*scene->LandscapeQuadTree_p, static_cast<float>(x),
                                                            static_cast<float>(z), static_cast<float>(r));
  if (patch == nullptr) return Zero();
  // The script object takes its own count; the search's is dropped, so the script object owns the patch.
  const ZPythonObject wrapper = patch->GetPyObject();
  // This must come after GetPyObject: released earlier, the patch could lose its last reference
  // before the script object had taken one.
  patch->Release();
  return ZPyBinding::Result(wrapper);
}

// ---------------------------------------------------------------------------
// The nodes map

PyObject* ZPyScene::Py_GetInterpolatedHeightInPos(PyObject* self, PyObject* args) {
  // The lambda is all that differs between the four height methods. It runs only once HeightQuery
  // has a bound scene, two numbers and a nodes map.
  return HeightQuery(self, args, [](ZNodesMapInterface& map, float x, float z) { return map.GetInterpolatedHeightInPos(x, z); });
}

PyObject* ZPyScene::Py_GetIHeightInPosCamera(PyObject* self, PyObject* args) {
  return HeightQuery(self, args, [](ZNodesMapInterface& map, float x, float z) { return map.GetCameraHeightInPos(x, z); });
}

PyObject* ZPyScene::Py_GetHeightInPos(PyObject* self, PyObject* args) {
  return HeightQuery(self, args, [](ZNodesMapInterface& map, float x, float z) {
    // The two numbers are cut to cell indices with no division by a cell size on the way, so
    // (12.9, 3.2) reads cell (12, 3).
    return map.GetHeightInCell(CellIndex(x), CellIndex(z));
  });
}

PyObject* ZPyScene::Py_GetHeightInPosExact(PyObject* self, PyObject* args) {
  return HeightQuery(self, args, [](ZNodesMapInterface& map, float x, float z) { return map.GetHeightInPosExact(x, z); });
}

PyObject* ZPyScene::Py_CreateNodesMap(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  double cellSize = 0.0;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("f", &cellSize)) return Zero();
  // A size past float's range is refused as the infinity it would round to.
  const float cell = std::fabs(cellSize) <= static_cast<double>(std::numeric_limits<float>::max())
                         ? static_cast<float>(cellSize)
                         : static_cast<float>(std::copysign(std::numeric_limits<double>::infinity(), cellSize));
  // A NaN fails the comparison above and so arrives as an infinity too; 1e39 arrives as plus
  // infinity and -1e39 as minus infinity. Casting such a double straight to float would be
  // undefined behaviour. Whether a size can be used is left to BuildNodesMap, whose refusal
  // answers 0.
  return scene->BuildNodesMap(cell) ? One() : Zero();
}

PyObject* ZPyScene::Py_SaveNodesMap(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  const char* path = nullptr;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("s", &path)) return Zero();
  ZNodesMapInterface* map = scene->GetNodesMap();
  if (map == nullptr) return Zero();
  const ZString copy(path);
  // A failed save answers 0, and so does a scene without a nodes map, so the answer alone does not
  // say which of them happened.
  return map->SaveToFile(copy.c_str()) ? One() : Zero();
}

// ---------------------------------------------------------------------------
// Picking and selection

PyObject* ZPyScene::Py_GetLandIntersection(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  int x = 0, y = 0;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("ii", &x, &y)) return Zero();
  if (scene->LandscapeQuadTree_p == nullptr) return Zero();
  ZLandIntersection land;
  // Both tests are needed: the ray may meet no land at all, and a hit that names no object would
  // leave nothing to wrap below.
  if (!scene->LandscapeQuadTree_p->GetLandIntersection(x, y, land) || land.Object_p == nullptr) return Zero();
  ZPythonObject wrapper = land.Object_p->GetPyObject();
  ZPythonObject point;
  point.BuildList("fff", static_cast<double>(land.Point.x), static_cast<double>(land.Point.y), static_cast<double>(land.Point.z));
  ZPythonObject result;
  // The answer is a nested list, [object, [x, y, z]], with the land's script object first and the
  // point that was hit second.
  result.BuildList("OO", &wrapper, &point);
  return ZPyBinding::Result(result);
}

PyObject* ZPyScene::Py_PickObjectsInCircle(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  double x = 0.0, z = 0.0, r = 0.0;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("fff", &x, &z, &r)) return Zero();
  std::vector<ZGraphObjectBase*> objects;
  if (scene->LandscapeQuadTree_p == nullptr) {
    // A missing landscape is reported here and still answered with an empty list, whereas
    // GatherMeshInCircle and GetLandIntersection answer the int 0 without a report.
    AssertFailed("Brother_p->LandscapeQuadTree_p", __FILE__, __LINE__, "ZPyScene::Py_PickObjectsInCircle");
    return ObjectList(objects);
  }
  scene->LandscapeQuadTree_p->GetObjectsInCircle(static_cast<float>(x), static_cast<float>(z), static_cast<float>(r),
                                                 objects, 0);
  return ObjectList(objects);
}

PyObject* ZPyScene::Py_PickObject(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  int x = 0, y = 0;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("ii", &x, &y)) return Zero();
  // The 1 that follows says only that the pick was run. What was hit is not told here;
  // PickObjectIntersection is the method that hands its result back to the script.
  scene->PickObject(x, y);
  return One();
}

PyObject* ZPyScene::Py_PickObjectIntersection(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  int x = 0, y = 0;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("ii", &x, &y)) return Zero();
  return ZPyBinding::Result(scene->PickObjectIntersection(x, y));
}

PyObject* ZPyScene::Py_SetPickFilter(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  if (scene == nullptr) return Zero();
  const ZPythonObject tuple(args);
  int flags = 0;
  ZPythonObject dict;
  // Both forms are right: the failed try of the first prints nothing.
  const BYTE print = ZPythonInterpreter::PrintErrors;
  // Two call forms are taken: SetPickFilter(flags, dict) and SetPickFilter((flags, dict)). The
  // second fits the tuple that GetPickFilter answers, so a script can keep a filter and later put
  // it back without taking it apart.
  ZPythonInterpreter::PrintErrors = 0;
  bool parsed = tuple.ParseArgs("iO", &flags, &dict);
  ZPythonInterpreter::PrintErrors = print;
  if (!parsed) {
    ZPythonObject inner;
    // The error switch has its earlier value again, so a call that fits neither form is treated as
    // that setting says. The type test makes sure that the one argument is a tuple before it is
    // unpacked as one.
    if (!tuple.ParseArgs("O", &inner) || inner.GetType() != ZPythonObject::TypeTuple) return Zero();
    parsed = inner.ParseArgs("iO", &flags, &dict);
  }
  if (!parsed) return Zero();
  scene->SetPickFilter(static_cast<std::uint32_t>(flags), dict);
  return One();
}

PyObject* ZPyScene::Py_GetPickFilter(PyObject* self, PyObject*) {
  ZScene* scene = GetScene(self);
  if (scene == nullptr) return Zero();
  const ZPickFilter filter = scene->GetPickFilter();
  ZPythonObject dict;
  dict.NewDict();
  // A criterion goes into the dictionary only if its bit is set, and the value of the bit is its
  // key. Flags 3 with object type 4 and class id 7 give (3, {1: 4, 2: 7}); flags 0 give (0, {}).
  if (filter.Flags & 1) dict.SetDictItem(ZPythonObject(1), ZPythonObject(static_cast<int>(filter.ObjectType)));
  if (filter.Flags & 2) dict.SetDictItem(ZPythonObject(2), ZPythonObject(static_cast<int>(filter.ClassId)));
  ZPythonObject result;
  result.BuildTuple("iO", static_cast<int>(filter.Flags), &dict);
  return ZPyBinding::Result(result);
}

PyObject* ZPyScene::Py_GetObjects(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZPythonObject object, dict;
  int flags = 0;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("OiO", &object, &flags, &dict)) return Zero();
  ZUnitPart* unit = UnitOf(object);
  if (unit == nullptr) return Zero();
  return ZPyBinding::Result(scene->GetObjects(unit, flags, dict));
}

PyObject* ZPyScene::Py_SelectObjects(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  int x = 0, y = 0, width = 0, height = 0;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("iiii", &x, &y, &width, &height)) return Zero();
  if (scene->LandscapeQuadTree_p == nullptr) return One();
  // The query adds the size to the corner: each is held within half a billion
  // units of the screen's origin (far off the screen either way), so that the
  // sums stay ints.
  for (int* v : {&x, &y, &width, &height}) *v = std::clamp(*v, -ScreenRectLimit, ScreenRectLimit);
  std::vector<ZGraphObjectBase*> objects;
  scene->LandscapeQuadTree_p->GetObjectsInScreenRect(x, y, width, height, objects);
  ZPythonObject list;
  list.NewList(0);
  for (ZGraphObjectBase* object : objects) {
    // The list holds units, not the graph objects that the query found. An object is passed over
    // if it has no unit, is not visible, or is hidden by the fog of war, so the list can be
    // shorter than the query's result.
    ZUnitPart* unit = object->GetMentalityPart();
    if (unit == nullptr || !object->IsVisible() || !object->IsVisibleInFogOfWar()) continue;
    list.Append(unit->GetPyObject());
  }
  return ZPyBinding::Result(list);
}

PyObject* ZPyScene::Py_GetMentalityObjects(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  int mask = 0;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("i", &mask)) return Zero();
  // Script objects are made as the list is built, which may run scripts: a copy of the list is walked.
  std::vector<ZUnitPart*> units;
  // One shared bit is enough: mask 6 takes units of type 2 and of type 4 but not of type 1, and
  // mask 0 takes none. Null entries in the scene's list are stepped over.
  for (ZUnitPart* unit : scene->GetMentalObjects())
    if (unit != nullptr && (unit->GetObjectType() & mask) != 0) {
      // The copy holds bare pointers, so a reference is counted for each unit. Otherwise a script
      // run while the list is built could remove a unit and have it destroyed before its turn
      // came.
      unit->AddRef();
      units.push_back(unit);
    }
  ZPythonObject list;
  list.NewList(0);
  for (ZUnitPart* unit : units) list.Append(unit->GetPyObject());
  // Pays back the AddRef above one for one, since a unit is in the copy only if it was counted. An
  // early return put between the two would leave units that are never freed.
  for (ZUnitPart* unit : units) unit->Release();
  return ZPyBinding::Result(list);
}

// ---------------------------------------------------------------------------
// Shading

PyObject* ZPyScene::Py_SetSunDirection(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  double x = 0.0, y = 0.0, z = 0.0;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("fff", &x, &y, &z)) return Zero();
  const ZVector3 direction(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
  // The direction goes on as given, with no scaling to unit length here. The scene may refuse it,
  // and that answers 0 just as bad arguments do.
  return scene->SetSunDirection(direction) ? One() : Zero();
}

PyObject* ZPyScene::Py_SetShadowColor(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  double r = 0.0, g = 0.0, b = 0.0;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("fff", &r, &g, &b)) return Zero();
  // Red takes the lowest byte, green the next, blue the third, and the top byte is fixed at 255. A
  // channel never exceeds 255, so the sums cannot carry into a neighbour. The colour (1.0, 0.5,
  // 0.0) gives 255, 127 and 0, stored as 0xff007fff.
  scene->ShadowColor = 0xff000000u + (ShadowChannel(b) << 16) + (ShadowChannel(g) << 8) + ShadowChannel(r);
  return One();
}

PyObject* ZPyScene::Py_EnableFogOfWar(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  int on = 0;
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("i", &on)) return Zero();
  // Any nonzero number is stored as 1. Only the flag changes here; no object is touched by the
  // call.
  scene->FogOfWar_b = on != 0 ? 1 : 0;
  return One();
}
