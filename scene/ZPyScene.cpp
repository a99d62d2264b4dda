#include "scene/ZPyScene.h"

#include "core/ZPyBinding.h"
#include "scene/ZScene.h"

namespace {

using Ownership = ZPyPlainOwnership<ZScene, &ZScene::SceneObject>;

PyMethodDef g_SceneMethods[] = {
    {"CreateInnerData", ZPyScene::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"DeleteInnerData", ZPyScene::Py_DeleteInnerData, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_SceneModuleFunctions[] = {
    {"Scene_CreateNew", ZPyScene::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_SceneType;

bool ReadyType() { return ZPyBinding::InitType(g_SceneType, "Scene", ZPyScene::Dealloc, ZPyScene::GetAttr); }

} // namespace

void ZPyScene::InitModule() {
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_SceneModuleFunctions);
}

PyObject* ZPyScene::CreateNew(PyObject*, PyObject*) {
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_SceneType));
}

PyObject* ZPyScene::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_SceneMethods, self, name); }

void ZPyScene::Dealloc(PyObject* self) { Ownership::Dealloc(self); }

ZScene* ZPyScene::GetScene(PyObject* object) {
  if (object == nullptr || Py_TYPE(object) != &g_SceneType) return nullptr;
  return ZPyBinding::Inner<ZScene>(object);
}

PyObject* ZPyScene::Py_CreateInnerData(PyObject* self, PyObject* args) { return Ownership::CreateInnerData(self, args); }

PyObject* ZPyScene::Py_DeleteInnerData(PyObject* self, PyObject* args) { return Ownership::DeleteInnerData(self, args); }
