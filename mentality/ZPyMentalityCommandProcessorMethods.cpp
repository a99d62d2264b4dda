// The MentalityCommandProcessor script type's own methods, in table order.
#include "core/ZAssert.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "mentality/ZBehaviourState.h"
#include "mentality/ZMentalityCommandProcessor.h"
#include "mentality/ZMentalityGroupObject.h"
#include "mentality/ZPyBehaviourState.h"
#include "mentality/ZPyMentalityCommandProcessor.h"
#include "mentality/ZPyMentalityGroupObject.h"
#include "scene/script/ZPyGraphObjectBase.h"

#include <tuple>

namespace {

using P = PyObject*;
using M = ZMentalityCommandProcessor;

P Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
P One() { return ZPyBinding::Result(ZPythonObject::PyOne); }
P None() { return ZPyBinding::Result(ZPythonObject::PyNone); }
P Result(const ZPythonObject& value) { return ZPyBinding::Result(value); }

// There is no type test here, because unit objects also reach these methods when their own table
// lacks a name. Their Inner_p holds a ZResource part too, so the same downcast serves them.
M* InnerOf(P self) {
  ZResource* resource = ZPyBinding::Inner<ZResource>(self);
  return resource != nullptr ? static_cast<M*>(resource) : nullptr;
}

// The int 0 stands for None.
ZPythonObject NoneForZero(const ZPythonObject& value) {
  // Only an int is compared with zero; a value of another type passes through unchanged.
  return value.GetType() == ZPythonObject::TypeInt && value.AsInt() == 0 ? ZPythonObject::PyNone : value;
}

bool IsZero(const ZPythonObject& value) { return value.GetType() == ZPythonObject::TypeInt && value.AsInt() == 0; }

// Runs the body only for a bound object. One fresh from MentalityCommandProcessor_CreateNew has no
// processor yet, so its methods answer the int 0 instead of raising a Python error.
template <class Body> P NoArgs(P self, Body body) {
  M* processor = InnerOf(self);
  if (processor == nullptr) return Zero();
  return body(*processor);
}

// Arguments unpacked with the letters; a mismatch prints and clears the error and answers 0.
template <class... Values, class Body> P WithArgs(P self, P args, const char* letters, Body body) {
  M* processor = InnerOf(self);
  if (processor == nullptr) return Zero();
  std::tuple<Values...> values{};
  // Each tuple element's address goes to ParseArgs, so the letters must agree with Values in
  // number, order and type: "iO" needs an int and then a ZPythonObject. The braces above start
  // plain numbers and pointers at zero. The body later receives references into this tuple, which
  // lives until the call returns.
  const bool ok = std::apply([&](auto&... v) { return ZPythonObject(args).ParseArgs(letters, &v...); }, values);
  if (!ok) {
    ZPyBinding::ClearError(1);
    return Zero();
  }
  return std::apply([&](auto&... v) { return body(*processor, v...); }, values);
}

// A missing state becomes None, not 0, so a script can tell "no such state" from the 0 that an
// unbound object or bad arguments give.
P StateObject(ZBehaviourState* state) { return state != nullptr ? Result(state->GetPyObject()) : None(); }

P List3(const ZVector3& v) {
  ZPythonObject list;
  list.BuildList("fff", static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z));
  return Result(list);
}

// A target record from the script form [Flag, graph object, mentality object, [x, y, z]].
ZMentalityTarget DecodeTarget(const ZPythonObject& value) {
  ZMentalityTarget target;
  // The int 0, None or any other value that is not a list yields a default record, which
  // Py_SetTarget then stores in place of the old target. The list items are read only after this
  // test.
  if (IsZero(value) || value.GetType() != ZPythonObject::TypeList) return target;
  target.Flag = value.GetListItem(0).AsInt();
  // The flag alone decides which items are read: 3 and 1 for POINT_TARGET, 1 for GO_TARGET, 2 for
  // MO_TARGET. With [POINT_TARGET, 0, 0, [1, 2, 3]] the point becomes (1, 2, 3) and item 2 is
  // never looked at. Another flag value is kept, but no point or object is filled in.
  switch (target.Flag) {
  case POINT_TARGET: {
    const ZPythonObject point = value.GetListItem(3);
    if (IsZero(point)) AssertFailed("(int)obj", __FILE__, __LINE__, "ZPyMentalityCommandProcessor::Py_SetTarget");
    // The type is tested apart from the assertion above, so a point that is not a list leaves
    // Point at its default.
    if (point.GetType() == ZPythonObject::TypeList)
      target.Point = ZVector3(static_cast<float>(point.GetListItem(0).AsFloat()), static_cast<float>(point.GetListItem(1).AsFloat()),
                              static_cast<float>(point.GetListItem(2).AsFloat()));
    // A point target may carry a graph object as well. It is optional, so unlike in the GO_TARGET
    // case no assertion guards item 1.
    target.GraphObject_p.Reset(ZPyGraphObjectBase::GetGraphObject(value.GetListItem(1).GetObject()));
    break;
  }
  case GO_TARGET: {
    const ZPythonObject object = value.GetListItem(1);
    if (IsZero(object))
      AssertFailed("(int)object.ListGetItem( 1 )", __FILE__, __LINE__, "ZPyMentalityCommandProcessor::Py_SetTarget");
    target.GraphObject_p.Reset(ZPyGraphObjectBase::GetGraphObject(object.GetObject()));
    break;
  }
  case MO_TARGET: {
    const ZPythonObject object = value.GetListItem(2);
    if (IsZero(object))
      AssertFailed("(int)object.ListGetItem( 2 )", __FILE__, __LINE__, "ZPyMentalityCommandProcessor::Py_SetTarget");
    // GetProcessor accepts the registered script types, so a unit can be the target as well as a
    // plain processor. A value of an unregistered type gives null.
    target.MentalityObject_p.Reset(ZPyMentalityCommandProcessor::GetProcessor(object.GetObject()));
    break;
  }
  default: break;
  }
  // The stale flag and the unmeasured value are set together, so that the distance to the new
  // target counts as still to be worked out.
  target.DistanceStale_b = 1;
  target.Distance = ZMentalityTarget::UnmeasuredDistance;
  return target;
}

P Py_CreateInnerData(P self, P) {
  // Only a plain processor object binds a plain processor: a unit or group
  // object must never stand for one.
  if (!ZPyMentalityCommandProcessor::IsPlainObject(self)) return Zero();
  // A repeated call is harmless: it answers 1 and keeps the processor that is already there.
  if (InnerOf(self) != nullptr) return One();
  ZMentalityCommandProcessor* processor = new ZMentalityCommandProcessor();
  // BindNew cannot refuse at this point, because the checks above have shown that the object
  // exists and is unbound. Keep them ahead of the allocation, since after a refusal nothing would
  // own the new processor.
  ZPyMentalityCommandProcessor::BindNew(self, processor);
  return One();
}

P Py_GetPosition(P self, P) { return NoArgs(self, [](M& m) { return List3(m.GetPosition()); }); }

P Py_GetTarget(P self, P) {
  return NoArgs(self, [](M& m) {
    ZPythonObject list;
    m.GetTarget(&list);
    return Result(list);
  });
}

P Py_SetTarget(P self, P args) {
  return WithArgs<ZPythonObject>(self, args, "O", [](M& m, ZPythonObject& value) {
    m.SetTarget(DecodeTarget(value));
    return One();
  });
}

P Py_SendOrder(P self, P args) {
  return WithArgs<int, ZPythonObject>(self, args, "iO", [](M& m, int mask, ZPythonObject& object) {
    // While the processor is frozen the order is dropped, not queued for later, and the script
    // sees 0. FreezeBehaviour sets and lifts this state.
    if (m.Frozen_b) return Zero();
    m.PostOrder(mask, object);
    return One();
  });
}

P Py_FreezeBehaviour(P self, P args) {
  return WithArgs<int>(self, args, "i", [](M& m, int value) {
    // Any non-zero number is stored as 1, so a call with 5 freezes just as a call with 1 does.
    m.Frozen_b = value != 0 ? 1 : 0;
    return One();
  });
}

P Py_ClearEventsQueue(P self, P args) {
  return WithArgs<int, int>(self, args, "ii", [](M& m, int mask, int mode) {
    m.ClearEventsQueue(mask, mode);
    return One();
  });
}

P Py_ClearBehaviour(P self, P) {
  return NoArgs(self, [](M& m) {
    m.ClearBehaviour();
    return One();
  });
}

P Py_CreateNewBehaviourState(P self, P args) {
  return WithArgs<const char*>(self, args, "s", [](M& m, const char* name) {
    return StateObject(m.CreateNewBehaviourState(ZString(name)));
  });
}

P Py_GetBehaviourState(P self, P args) {
  return WithArgs<const char*>(self, args, "s", [](M& m, const char* name) {
    return StateObject(m.GetBehaviourState(ZString(name)));
  });
}

P Py_GetCurrentBehaviourState(P self, P) { return NoArgs(self, [](M& m) { return StateObject(m.GetCurrentBehaviourState()); }); }

P Py_SetCurrentBehaviourState(P self, P args) {
  return WithArgs<ZPythonObject>(self, args, "O", [](M& m, ZPythonObject& value) {
    // A string selects the state by name, and anything else must be a state object. The name form
    // answers 1 without reporting whether a state of that name was found, while an unsuitable
    // object answers 0.
    if (value.GetType() == ZPythonObject::TypeString) {
      m.SetCurrentBehaviourStateByName(ZString(value.AsString() != nullptr ? value.AsString() : ""));
      return One();
    }
    // A state of another processor (or of none) would outlive its owner on this stack.
    ZBehaviourState* state = ZPyBehaviourState::GetState(value.GetObject());
    if (state == nullptr || state->Owner_p != &m) return Zero();
    m.SetCurrentBehaviourState(state);
    return One();
  });
}

P Py_EndCurrentBehaviourState(P self, P) {
  return NoArgs(self, [](M& m) {
    m.EndCurrentBehaviourState();
    return One();
  });
}

P Py_CreateGroupObject(P self, P args) {
  return WithArgs<const char*>(self, args, "s", [](M& m, const char* name) {
    ZMentalityGroupObject* group = m.CreateGroupObject(name);
    // Failure answers 0 here, whereas Py_GetParentGroup answers None for a processor without a
    // group; scripts have to test the two differently.
    return group != nullptr ? Result(group->GetPyObject()) : Zero();
  });
}

P Py_GetParentGroup(P self, P) {
  return NoArgs(self, [](M& m) { return m.ParentGroup_p != nullptr ? Result(m.ParentGroup_p->GetPyObject()) : None(); });
}

P Py_AttachToGroup(P self, P args) {
  return WithArgs<ZPythonObject>(self, args, "O", [](M& m, ZPythonObject& value) {
    ZMentalityGroupObject* group = ZPyMentalityGroupObject::GetGroup(value.GetObject());
    if (group == nullptr) return Zero();
    // The group has the last word on the attachment. Its refusal and a value that is no group look
    // the same to the script, since both answer 0.
    return group->AttachObject(&m) ? One() : Zero();
  });
}

P Py_DetachFromCurrentGroup(P self, P) {
  return NoArgs(self, [](M& m) {
    // Being in no group is reported as 0 and changes nothing. Otherwise the removal goes through
    // the group, which is handed the child to let go of.
    if (m.ParentGroup_p == nullptr) return Zero();
    m.ParentGroup_p->RemoveChild(&m);
    return One();
  });
}

P Py_RegisterMessageType(P self, P args) {
  return WithArgs<int, ZPythonObject>(self, args, "iO", [](M& m, int type, ZPythonObject& filter) {
    // The dispatcher is used without a null test, here and in the other message methods, so a
    // bound processor must be able to supply one whenever it is asked.
    m.GetDispatcher()->RegisterMessageType(type, filter);
    return One();
  });
}

P Py_AddMessageHandler(P self, P args) {
  return WithArgs<int, int, ZPythonObject, ZPythonObject>(
      self, args, "iiOO", [](M& m, int type, int code, ZPythonObject& handler, ZPythonObject& extra) {
        m.GetDispatcher()->AddMessageHandler(type, code, handler, extra);
        return One();
      });
}

P Py_RemoveMessageHandler(P self, P args) {
  return WithArgs<int, int, ZPythonObject, ZPythonObject>(
      self, args, "iiOO", [](M& m, int type, int code, ZPythonObject& handler, ZPythonObject& extra) {
        m.GetDispatcher()->RemoveMessageHandler(type, code, handler, extra);
        return One();
      });
}

P Py_SendMessage(P self, P args) {
  return WithArgs<int, int, ZPythonObject, ZPythonObject>(
      self, args, "iiOO", [](M& m, int type, int code, ZPythonObject& first, ZPythonObject& second) {
        m.AddRef(); // a handler may let go of the processor's other holders
        m.GetDispatcher()->SendMessage(type, code, first, second);
        // This may give up the last count and delete the processor, so m must not be used after
        // it. The answer below does not depend on it.
        m.Release();
        return One();
      });
}

P Py_GetPythonCharacter(P self, P) {
  return NoArgs(self, [](M& m) { return m.Character.IsNone() ? None() : Result(m.Character); });
}

P Py_SetPythonCharacter(P self, P args) {
  return WithArgs<ZPythonObject>(self, args, "O", [](M& m, ZPythonObject& value) {
    // Passing 0 clears the character: NoneForZero turns it into None, which Py_GetPythonCharacter
    // then returns.
    m.Character = NoneForZero(value);
    return One();
  });
}

P Py_UpdateBehaviourState(P self, P) {
  return NoArgs(self, [](M& m) {
    m.UpdateBehaviourState();
    return One();
  });
}

P Py_PrintMessageQueue(P self, P) { return NoArgs(self, [](M& m) { return Result(ZPythonObject(m.PrintMessageQueue().c_str())); }); }

P Py_SetRuleOfTargetCharSelection(P self, P args) {
  return WithArgs<int, ZPythonObject, ZPythonObject>(
      self, args, "iOO", [](M& m, int flags, ZPythonObject& dict, ZPythonObject& callable) {
        // PrintErrors is a switch of the whole interpreter, not of this processor, and nothing
        // here sets it back afterwards. It is turned on before the rule is handed over, so it
        // already holds while the dict and callable are taken in.
        ZPythonInterpreter::PrintErrors = 1;
        m.SetRuleOfTargetCharSelection(flags, dict, callable);
        return One();
      });
}

// Written out instead of using WithArgs because a mismatch of the arguments answers 1 here, not 0.
// The error is still printed and cleared and no rule is set, so a script cannot read success from
// the answer. An unbound object still gives 0.
P Py_SetHideTargetCharSelection(P self, P args) {
  M* processor = InnerOf(self);
  if (processor == nullptr) return Zero();
  int flags = 0;
  ZPythonObject dict;
  ZPythonObject callable;
  if (!ZPythonObject(args).ParseArgs("iOO", &flags, &dict, &callable)) {
    ZPyBinding::ClearError(1);
    return One();
  }
  ZPythonInterpreter::PrintErrors = 1;
  processor->SetHideTargetCharSelection(flags, dict, callable);
  return One();
}

P Py_EnableNotifications(P self, P args) {
  return WithArgs<int>(self, args, "i", [](M& m, int value) {
    m.Notifications_b = value != 0 ? 1 : 0;
    return One();
  });
}

P Py_ResumeObject(P self, P) {
  return NoArgs(self, [](M& m) {
    m.Resume();
    return One();
  });
}

// GetAttr searches this table before the Resource lookup, and the unit type's lookup falls back to
// it, so a name added here becomes visible on units too unless their own table has it.
// METH_VARARGS lets the methods that take nothing ignore surplus arguments. The null entry ends
// the table and must stay last.
PyMethodDef g_Methods[] = {
    {"CreateInnerData", Py_CreateInnerData, METH_VARARGS, nullptr},
    {"GetPosition", Py_GetPosition, METH_VARARGS, nullptr},
    {"GetTarget", Py_GetTarget, METH_VARARGS, nullptr},
    {"SetTarget", Py_SetTarget, METH_VARARGS, nullptr},
    {"SendOrder", Py_SendOrder, METH_VARARGS, nullptr},
    {"FreezeBehaviour", Py_FreezeBehaviour, METH_VARARGS, nullptr},
    {"ClearEventsQueue", Py_ClearEventsQueue, METH_VARARGS, nullptr},
    {"ClearBehaviour", Py_ClearBehaviour, METH_VARARGS, nullptr},
    {"CreateNewBehaviourState", Py_CreateNewBehaviourState, METH_VARARGS, nullptr},
    {"GetBehaviourState", Py_GetBehaviourState, METH_VARARGS, nullptr},
    {"GetCurrentBehaviourState", Py_GetCurrentBehaviourState, METH_VARARGS, nullptr},
    {"SetCurrentBehaviourState", Py_SetCurrentBehaviourState, METH_VARARGS, nullptr},
    {"EndCurrentBehaviourState", Py_EndCurrentBehaviourState, METH_VARARGS, nullptr},
    {"CreateGroupObject", Py_CreateGroupObject, METH_VARARGS, nullptr},
    {"GetParentGroup", Py_GetParentGroup, METH_VARARGS, nullptr},
    {"AttachToGroup", Py_AttachToGroup, METH_VARARGS, nullptr},
    {"DetachFromCurrentGroup", Py_DetachFromCurrentGroup, METH_VARARGS, nullptr},
    {"RegisterMessageType", Py_RegisterMessageType, METH_VARARGS, nullptr},
    {"AddMessageHandler", Py_AddMessageHandler, METH_VARARGS, nullptr},
    {"RemoveMessageHandler", Py_RemoveMessageHandler, METH_VARARGS, nullptr},
    {"SendMessage", Py_SendMessage, METH_VARARGS, nullptr},
    {"GetPythonCharacter", Py_GetPythonCharacter, METH_VARARGS, nullptr},
    {"SetPythonCharacter", Py_SetPythonCharacter, METH_VARARGS, nullptr},
    {"UpdateBehaviourState", Py_UpdateBehaviourState, METH_VARARGS, nullptr},
    {"PrintMessageQueue", Py_PrintMessageQueue, METH_VARARGS, nullptr},
    {"SetRuleOfTargetCharSelection", Py_SetRuleOfTargetCharSelection, METH_VARARGS, nullptr},
    {"SetHideTargetCharSelection", Py_SetHideTargetCharSelection, METH_VARARGS, nullptr},
    {"EnableNotifications", Py_EnableNotifications, METH_VARARGS, nullptr},
    {"ResumeObject", Py_ResumeObject, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The object comes back without a processor. The script has to call CreateInnerData on it before
// the other methods do anything but answer 0.
P Py_CreateNew(P, P) { return ZPyMentalityCommandProcessor::NewUnbound(); }

PyMethodDef g_ModuleFunctions[] = {
    {"MentalityCommandProcessor_CreateNew", Py_CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

PyMethodDef* ZPyMentalityCommandProcessor::GetMethods() { return g_Methods; }

void ZPyMentalityCommandProcessor::InitModule() { ZPyBinding::AddModuleFunctions(g_ModuleFunctions); }
