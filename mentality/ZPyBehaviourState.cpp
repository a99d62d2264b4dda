/*
 * Gives Python scripts an object through which they create and fill in a behaviour state. Object
 * and state point at each other: Inner_p leads to the state, ScriptObject back to the object, and
 * each path that ends one side first cuts the other's pointer. A script calls CreateInnerData
 * before the setters, which answer 0 while no state is attached. An object made by NewBound has
 * its state from the start. States without an owner are retired from here; owned ones are only
 * detached.
 */
#include "mentality/ZPyBehaviourState.h"

#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "mentality/ZBehaviourState.h"

#include <tuple>

namespace {

using P = PyObject*;
using S = ZBehaviourState;

P Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
P One() { return ZPyBinding::Result(ZPythonObject::PyOne); }

// The int 0 stands for None.
ZPythonObject NoneForZero(const ZPythonObject& value) {
  // Only an int is converted: 0 becomes None, while a callable, None itself or a float 0.0 passes
  // through unchanged.
  return value.GetType() == ZPythonObject::TypeInt && value.AsInt() == 0 ? ZPythonObject::PyNone : value;
}

// Arguments unpacked with the letters; a mismatch prints and clears the error and answers 0.
template <class... Values, class Body> P WithArgs(P self, P args, const char* letters, Body body) {
  // The letters must match Values in number and order, as "iO" goes with int, ZPythonObject. The
  // tuple keeps the parsed values alive until the body returns, and the body's result goes back to
  // Python as it is.
  S* state = ZPyBinding::Inner<S>(self);
  if (state == nullptr) return Zero();
  std::tuple<Values...> values{};
  const bool ok = std::apply([&](auto&... v) { return ZPythonObject(args).ParseArgs(letters, &v...); }, values);
  if (!ok) {
    ZPyBinding::ClearError(1);
    return Zero();
  }
  return std::apply([&](auto&... v) { return body(*state, v...); }, values);
}

// The earlier state of the object: an ownerless one is deleted, an owned one
// stays with its processor and lets the object go.
void LetGo(P self) {
  S* state = ZPyBinding::Inner<S>(self);
  if (state == nullptr) return;
  // Cut before the state is retired or cleared, so nothing that runs meanwhile can reach the state
  // through this object.
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (state->Owner_p == nullptr) {
    ZBehaviourState::Retire(state); // unbinds and lets go of this object, which the call still holds
  } else if (state->ScriptObject.GetObject() == self) {
    // Skipped when the state is bound to another object, whose binding must survive.
    state->ScriptObject.Clear();
  }
}

P Py_CreateInnerData(P self, P) {
  // Detaches an earlier state first; otherwise a second call would overwrite Inner_p and leave
  // that state still holding this object.
  LetGo(self);
  S* state = new S(nullptr, ZString());
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = state;
  state->ScriptObject = self; // DeleteInnerData breaks this cycle
  return One();
}

P Py_DeleteInnerData(P self, P) {
  S* state = ZPyBinding::Inner<S>(self);
  if (state == nullptr) return Zero();
  // An owned state stays attached and the answer is still 1. After an ownerless one is let go, a
  // second call finds no state and answers 0.
  if (state->Owner_p == nullptr) LetGo(self);
  return One();
}

P Py_SetRuleOfTargetCharSelection(P self, P args) {
  S* state = ZPyBinding::Inner<S>(self);
  if (state == nullptr) return Zero();
  int flags = 0;
  ZPythonObject dict;
  ZPythonObject callable;
  // Three arguments are tried before two: (3, {}) fails here, then matches "iO" below and is
  // stored with None as its callable.
  if (ZPythonObject(args).ParseArgs("iOO", &flags, &dict, &callable)) {
    state->AddTargetCharSelectionRule(flags, dict, callable);
    return One();
  }
  ZPyBinding::ClearError(0); // the first form is tried silently
  if (!ZPythonObject(args).ParseArgs("iO", &flags, &dict)) {
    ZPyBinding::ClearError(1);
    return Zero();
  }
  state->AddTargetCharSelectionRule(flags, dict, ZPythonObject::PyNone);
  return One();
}

P Py_SetRuleOfTargetPointSelection(P self, P args) {
  return WithArgs<int, ZPythonObject>(self, args, "iO", [](S& s, int flags, ZPythonObject& dict) {
    s.SetRuleOfTargetPointSelection(flags, dict);
    return One();
  });
}

P Py_AddEventReaction(P self, P args) {
  return WithArgs<int, ZPythonObject, int, ZPythonObject>(
      self, args, "iOiO", [](S& s, int kind, ZPythonObject& list, int flags, ZPythonObject& dict) {
        s.AddEventReaction(kind, list, flags, dict);
        return One();
      });
}

P Py_SetOrderPerformingRule(P self, P args) {
  return WithArgs<int, ZPythonObject>(self, args, "iO", [](S& s, int rule, ZPythonObject&) {
    s.SetOrderPerformingRule(rule);
    return One();
  });
}

P Py_SetStartFunction(P self, P args) {
  return WithArgs<ZPythonObject>(self, args, "O", [](S& s, ZPythonObject& f) {
    s.SetStartFunction(NoneForZero(f));
    return One();
  });
}

P Py_SetEndFunction(P self, P args) {
  return WithArgs<ZPythonObject>(self, args, "O", [](S& s, ZPythonObject& f) {
    s.SetEndFunction(NoneForZero(f));
    return One();
  });
}

P Py_SetOrderTransparencyMask(P self, P args) {
  return WithArgs<int>(self, args, "i", [](S& s, int mask) {
    s.SetOrderTransparencyMask(mask);
    return One();
  });
}

// The entry with a null name ends the table.
PyMethodDef g_StateMethods[] = {
    {"CreateInnerData", Py_CreateInnerData, METH_VARARGS, nullptr},
    {"DeleteInnerData", Py_DeleteInnerData, METH_VARARGS, nullptr},
    {"SetRuleOfTargetCharSelection", Py_SetRuleOfTargetCharSelection, METH_VARARGS, nullptr},
    {"SetRuleOfTargetPointSelection", Py_SetRuleOfTargetPointSelection, METH_VARARGS, nullptr},
    {"AddEventReaction", Py_AddEventReaction, METH_VARARGS, nullptr},
    {"SetOrderPerformingRule", Py_SetOrderPerformingRule, METH_VARARGS, nullptr},
    {"SetStartFunction", Py_SetStartFunction, METH_VARARGS, nullptr},
    {"SetEndFunction", Py_SetEndFunction, METH_VARARGS, nullptr},
    {"SetOrderTransparencyMask", Py_SetOrderTransparencyMask, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Its address also serves as the type check in GetState.
PyTypeObject g_StateType;

bool ReadyType() {
  return ZPyBinding::InitType(g_StateType, "BehaviourState", ZPyBehaviourState::Dealloc, ZPyBehaviourState::GetAttr);
}

} // namespace

// Links one way only: the state's ScriptObject is not set here. Null comes back for a null state
// or when the type or object cannot be made.
PyObject* ZPyBehaviourState::NewBound(ZBehaviourState* state) {
  if (state == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_StateType);
  if (object == nullptr) return nullptr;
  object->Inner_p = state;
  return reinterpret_cast<PyObject*>(object);
}

PyObject* ZPyBehaviourState::GetAttr(PyObject* self, char* name) { return ZPyBinding::FindMethod(g_StateMethods, self, name); }

void ZPyBehaviourState::Dealloc(PyObject* self) {
  // Forget, not Clear: the object is already being freed, so its reference must not be released
  // again.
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
  // Must precede Clear, which may drop the last reference and run Dealloc; with Inner_p null,
  // Dealloc leaves the state alone.
  reinterpret_cast<ZPyScriptObject*>(object)->Inner_p = nullptr;
  holder.Clear();
}

ZBehaviourState* ZPyBehaviourState::GetState(PyObject* object) {
  // The type must match exactly, so an instance of a derived type gives null, as does an object
  // whose state was detached.
  if (object == nullptr || Py_TYPE(object) != &g_StateType) return nullptr;
  return ZPyBinding::Inner<ZBehaviourState>(object);
}
