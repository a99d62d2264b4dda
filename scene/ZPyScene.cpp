/*
 * Lets scripts create a scene, reach its camera and move billboards and graph objects in and out
 * of it. InitModule readies the type and adds the creation function, whose result has no scene
 * until CreateInnerData runs on it. The camera, billboard and graph object methods find their
 * scene through GetScene, turn the script argument into a C++ pointer and hand it to the scene. A
 * missing scene or an unsuitable argument ends in the script value 0 without a call into the
 * scene.
 */
#include "scene/ZPyScene.h"

#include "core/ZPyBinding.h"
#include "scene/ZCamera.h"
#include "scene/ZBillboard.h"
#include "scene/ZGraphObjectBase.h"
#include "scene/ZPyBillboard.h"
#include "scene/ZPyGraphObjectBase.h"
#include "scene/ZScene.h"

namespace {

using Ownership = ZPyPlainOwnership<ZScene, &ZScene::PyWrapper>;

// FindMethod looks names up in this table; the null row ends it, so new rows must go above that
// row.
PyMethodDef g_SceneMethods[] = {
    {"CreateInnerData", ZPyScene::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"DeleteInnerData", ZPyScene::Py_DeleteInnerData, METH_VARARGS, nullptr},
    {"AddBillboard", ZPyScene::Py_AddBillboard, METH_VARARGS, nullptr},
    {"RemoveBillboard", ZPyScene::Py_RemoveBillboard, METH_VARARGS, nullptr},
    {"GetCamera", ZPyScene::Py_GetCamera, METH_VARARGS, nullptr},
    {"AddGraphObjectBase", ZPyScene::Py_AddGraphObjectBase, METH_VARARGS, nullptr},
    {"RemoveGraphObjectBase", ZPyScene::Py_RemoveGraphObjectBase, METH_VARARGS, nullptr},
    {"InsertGraphObject", ZPyScene::Py_InsertGraphObject, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_SceneModuleFunctions[] = {
    {"Scene_CreateNew", ZPyScene::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_SceneType;

bool ReadyType() { return ZPyBinding::InitType(g_SceneType, "Scene", ZPyScene::Dealloc, ZPyScene::GetAttr); }

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }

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
  // The registered graph object types are accepted here, so a mesh's script object passes as well
  // as one of the base type.
  return ZPyGraphObjectBase::GetGraphObject(object.GetObject());
}

} // namespace

void ZPyScene::InitModule() {
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_SceneModuleFunctions);
}

PyObject* ZPyScene::CreateNew(PyObject*, PyObject*) {
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_SceneType));
}

PyObject* ZPyScene::NewBound(ZScene* scene) {
  if (scene == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_SceneType);
  // The scene pointer is stored as it is and no count is added, so this object does not keep the
  // scene alive; Unbind is there to clear the pointer before it would dangle.
  if (object != nullptr) object->Inner_p = scene;
  return reinterpret_cast<PyObject*>(object);
}

void ZPyScene::Unbind(PyObject* object, ZScene* scene) {
  // After the interpreter has been finalised its objects are gone: nothing to unbind.
  if (!Py_IsInitialized()) return;
  // The pointer is cleared only while it still refers to this very scene, so a script object that
  // has since been bound to another scene keeps its binding.
  if (GetScene(object) == scene && scene != nullptr) reinterpret_cast<ZPyScriptObject*>(object)->Inner_p = nullptr;
}

PyObject* ZPyScene::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_SceneMethods, self, name); }

void ZPyScene::Dealloc(PyObject* self) { Ownership::Dealloc(self); }

ZScene* ZPyScene::GetScene(PyObject* object) {
  // The type is checked before the inner pointer is read, so the pointer of some other script type
  // is never taken for a scene.
  if (object == nullptr || Py_TYPE(object) != &g_SceneType) return nullptr;
  return ZPyBinding::Inner<ZScene>(object);
}

PyObject* ZPyScene::Py_CreateInnerData(PyObject* self, PyObject* args) { return Ownership::CreateInnerData(self, args); }

PyObject* ZPyScene::Py_DeleteInnerData(PyObject* self, PyObject* args) { return Ownership::DeleteInnerData(self, args); }

PyObject* ZPyScene::Py_GetCamera(PyObject* self, PyObject*) {
  ZScene* scene = GetScene(self);
  // A scene without a camera answers 0 just as a missing scene does; a script cannot tell the two
  // apart.
  if (scene == nullptr || scene->Camera_p == nullptr) return Zero();
  return ZPyBinding::Result(scene->Camera_p->GetPyObject());
}

PyObject* ZPyScene::Py_AddBillboard(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZBillboard* billboard = BillboardArgument(args);
  if (scene == nullptr || billboard == nullptr) return Zero();
  // The 1 returned below says only that the scene and the billboard were valid and the call was
  // made.
  scene->AddBillboard(billboard);
  return One();
}

PyObject* ZPyScene::Py_RemoveBillboard(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZBillboard* billboard = BillboardArgument(args);
  if (scene == nullptr || billboard == nullptr) return Zero();
  scene->RemoveBillboard(billboard);
  return One();
}

PyObject* ZPyScene::Py_AddGraphObjectBase(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZGraphObjectBase* object = GraphObjectArgument(args);
  if (scene == nullptr || object == nullptr) return Zero();
  // Here the scene's own answer decides: 1 means it took the object, while 0 covers a refusal as
  // well as a missing scene or a bad argument.
  return scene->AddGraphObjectBase(object) ? One() : Zero();
}

PyObject* ZPyScene::Py_RemoveGraphObjectBase(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZGraphObjectBase* object = GraphObjectArgument(args);
  if (scene == nullptr || object == nullptr) return Zero();
  scene->RemoveGraphObjectBase(object);
  return One();
}

PyObject* ZPyScene::Py_InsertGraphObject(PyObject* self, PyObject* args) {
  ZScene* scene = GetScene(self);
  ZPythonObject object;
  int layer = 0;
  // The scene is tested first, so an unbound object returns 0 without its arguments being parsed.
  // The layer is not range-checked here but passed to the scene as given.
  if (scene == nullptr || !ZPythonObject(args).ParseArgs("Oi", &object, &layer)) return Zero();
  ZGraphObjectBase* graphObject = ZPyGraphObjectBase::GetGraphObject(object.GetObject());
  if (graphObject == nullptr) return Zero();
  return scene->InsertGraphObject(graphObject, layer) ? One() : Zero();
}
