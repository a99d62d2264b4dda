#include "mentality/ZPyBehaviourState.h"

#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "mentality/ZBehaviourState.h"

namespace {

// The type's methods arrive with the mentality bindings.
PyMethodDef g_StateMethods[] = {
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_StateType;

bool ReadyType() {
  return ZPyBinding::InitType(g_StateType, "BehaviourState", ZPyBehaviourState::Dealloc, ZPyBehaviourState::GetAttr);
}

} // namespace

PyObject* ZPyBehaviourState::NewBound(ZBehaviourState* state) {
  if (state == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_StateType);
  if (object == nullptr) return nullptr;
  object->Inner_p = state;
  return reinterpret_cast<PyObject*>(object);
}

PyObject* ZPyBehaviourState::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_StateMethods, self, name); }

void ZPyBehaviourState::Dealloc(PyObject* self) {
  if (ZBehaviourState* state = ZPyBinding::Inner<ZBehaviourState>(self)) state->ScriptObject.Forget();
  Py_TYPE(self)->tp_free(self);
}

void ZPyBehaviourState::Unbind(ZPythonObject& holder) {
  PyObject* object = holder.GetObject();
  if (object == nullptr) return;
  // After the interpreter has been finalised its objects are gone.
  if (!Py_IsInitialized() || !ZPythonInterpreter::IsAlive) {
    holder.Forget();
    return;
  }
  reinterpret_cast<ZPyScriptObject*>(object)->Inner_p = nullptr;
  holder.Clear();
}

ZBehaviourState* ZPyBehaviourState::GetState(PyObject* object) {
  if (object == nullptr || Py_TYPE(object) != &g_StateType) return nullptr;
  return ZPyBinding::Inner<ZBehaviourState>(object);
}
