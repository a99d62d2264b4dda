// The MentalityGameObject script type's own methods, in table order, and its
// module function.
#include "core/ZPyBinding.h"
#include "mentality/ZMentalityGameObject.h"
#include "mentality/ZPyMentalityCommandProcessor.h"
#include "mentality/ZPyMentalityGameObject.h"
#include "mentality/ZTargetCharSelectionRule.h"
#include "platform/WhRandom.h"
#include "scene/mesh/ZBone.h"
#include "scene/mesh/ZGroupsAnimator.h"
#include "scene/script/ZPyGraphObjectBase.h"
#include "scene/script/ZPyScene.h"
#include "scene/world/ZScene.h"

#include <cstdlib>
#include <tuple>

namespace {

using P = PyObject*;
using U = ZMentalityGameObject;

P Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
P One() { return ZPyBinding::Result(ZPythonObject::PyOne); }
P None() { return ZPyBinding::Result(ZPythonObject::PyNone); }

P List3(float x, float y, float z) {
  ZPythonObject list;
  list.BuildList("fff", static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
  return ZPyBinding::Result(list);
}

bool IsZero(const ZPythonObject& value) { return value.GetType() == ZPythonObject::TypeInt && value.AsInt() == 0; }

// GetUnit tests the exact type as well as the binding, so the body runs only with a real unit.
// Everything else answers 0 without a Python error.
template <class Body> P NoArgs(P self, Body body) {
  U* unit = ZPyMentalityGameObject::GetUnit(self);
  if (unit == nullptr) return Zero();
  return body(*unit);
}

// Arguments unpacked with the letters; a mismatch prints and clears the error and answers 0.
template <class... Values, class Body> P WithArgs(P self, P args, const char* letters, Body body) {
  U* unit = ZPyMentalityGameObject::GetUnit(self);
  if (unit == nullptr) return Zero();
  std::tuple<Values...> values{};
  // The addresses of the tuple elements go to ParseArgs, so letters and Values must agree one by
  // one. In this file "f" is paired with double, never float, and the bodies narrow the value
  // themselves.
  const bool ok = std::apply([&](auto&... v) { return ZPythonObject(args).ParseArgs(letters, &v...); }, values);
  if (!ok) {
    ZPyBinding::ClearError(1);
    return Zero();
  }
  return std::apply([&](auto&... v) { return body(*unit, v...); }, values);
}

// Shared by the setters that take one number: the value is unpacked as a double, apply writes it
// to the unit, and the script gets 1. The letters must therefore describe exactly one "f".
template <class Apply> P Store(P self, P args, const char* letters, Apply apply) {
  return WithArgs<double>(self, args, letters, [&](U& u, double v) {
    apply(u, v);
    return One();
  });
}

// A second call answers 0, because BindNew refuses a bound object. The processor type's method of
// the same name answers 1 in that case.
P Py_CreateInnerData(P self, P) { return ZPyMentalityGameObject::BindNew(self) ? One() : Zero(); }

P Py_SetPosition(P self, P args) {
  return WithArgs<double, double, double>(self, args, "fff", [](U& u, double x, double y, double z) {
    // Without a graph object there is nothing to move. The position is then dropped, not
    // remembered, and the answer is still 1.
    if (ZGraphObjectBase* object = u.GetGraphObject())
      object->SetLocalPosition(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    return One();
  });
}

P Py_GetGraphObject(P self, P) {
  return NoArgs(self, [](U& u) { return u.GetGraphObject() != nullptr ? ZPyBinding::Result(u.GetGraphObject()->GetPyObject()) : None(); });
}

P Py_SetGraphObject(P self, P args) {
  return WithArgs<ZPythonObject>(self, args, "O", [](U& u, ZPythonObject& value) {
    // None and the int 0 both detach the graph object. They are handled first, because below a
    // null lookup result means a wrong argument.
    if (value.IsNone() || IsZero(value)) {
      u.SetGraphObject(nullptr);
      return One();
    }
    ZGraphObjectBase* object = ZPyGraphObjectBase::GetGraphObject(value.GetObject());
    if (object == nullptr) return Zero(); // not a graph object: nothing changes
    u.SetGraphObject(object);
    return One();
  });
}

P Py_ChangeName(P self, P args) {
  return WithArgs<const char*>(self, args, "s", [](U& u, const char* name) {
    u.ChangeName(name);
    return One();
  });
}

P Py_StopObject(P self, P) {
  return NoArgs(self, [](U& u) {
    // The path is cleared even when the unit has no graph object; only the animations need one.
    if (u.PathFinder.GetPath() != nullptr) u.PathFinder.GetPathRecord().Clear();
    if (ZGraphObjectBase* object = u.GetGraphObject()) {
      object->AddRef(); // stopping may run the chains' scripts
      object->GetGroupsAnimator(true)->StopAll();
      object->Release();
    }
    return One();
  });
}

P Py_GetObjectType(P self, P) { return NoArgs(self, [](U& u) { return PyLong_FromLong(u.ObjectType); }); }

P Py_SetObjectType(P self, P args) {
  return WithArgs<int>(self, args, "i", [](U& u, int v) {
    u.ObjectType = v;
    return One();
  });
}

P Py_SetVisibilityRange(P self, P args) {
  return Store(self, args, "f", [](U& u, double v) { u.VisibilityRange = static_cast<float>(v); });
}

P Py_SetVisibilityType(P self, P args) {
  return WithArgs<int>(self, args, "i", [](U& u, int v) {
    u.VisibilityType = v;
    return One();
  });
}

P Py_SetStandingFlag(P self, P args) {
  return WithArgs<int>(self, args, "i", [](U& u, int v) {
    ZGraphObjectBase* object = u.GetGraphObject();
    ZGraphObjectBase* skeleton = object != nullptr ? object->GetSkeleton() : nullptr;
    // The flag lives on the root bone, so a missing graph object, skeleton or root each answers 0.
    // The class id must be tested before the static_cast, which checks nothing itself.
    if (skeleton == nullptr || skeleton->GetClassId() != ZGraphObjClassId_Bone) return Zero();
    ZBone* root = static_cast<ZBone*>(skeleton)->GetRootBone();
    if (root == nullptr) return Zero();
    root->Standing_b = v != 0;
    return One();
  });
}

// Both numbers must be given or the unpacking fails, although only the second has an effect: a
// call with 3 and 10 passes on 0.5 and 10.
P Py_SetAttackRanges(P self, P args) {
  return WithArgs<double, double>(self, args, "ff", [](U& u, double, double farDistance) {
    u.SetAttackRanges(0.5f, static_cast<float>(farDistance)); // the near argument is not used
    return One();
  });
}

// Accepts two argument forms, which is why it does not use WithArgs. Four values add Flag_Call to
// the script's flags and pass the value on; three values leave the flags as given and pass None.
P Py_AddCommandAnimation(P self, P args) {
  U* unit = ZPyMentalityGameObject::GetUnit(self);
  if (unit == nullptr) return Zero();
  int mask = 0, flags = 0, animation = 0;
  ZPythonObject value;
  if (ZPythonObject(args).ParseArgs("iiiO", &mask, &flags, &animation, &value)) {
    unit->AddCommandAnimation(mask, flags | ZCommandAnimation::Flag_Call, animation, value);
    return One();
  }
  // The failed first attempt can leave a Python error set, which has to be gone before the second
  // one starts. Only when the shorter form fails too does the call answer 0.
  ZPyBinding::ClearError(0);
  if (!ZPythonObject(args).ParseArgs("iii", &mask, &flags, &animation)) {
    ZPyBinding::ClearError(1);
    return Zero();
  }
  unit->AddCommandAnimation(mask, flags, animation, ZPythonObject::PyNone);
  return One();
}

P Py_CheckAttackDistance(P self, P args) {
  return WithArgs<ZPythonObject>(self, args, "O", [](U& u, ZPythonObject& value) {
    ZGraphObjectBase* object = ZPyGraphObjectBase::GetGraphObject(value.GetObject());
    if (object == nullptr) return Zero();
    return PyLong_FromLong(u.CheckAttackDistance(object));
  });
}

P Py_SetFlyingHeight(P self, P args) {
  return Store(self, args, "f", [](U& u, double v) { u.FlyingHeight = static_cast<float>(v); });
}

P Py_GetFlyingHeight(P self, P) { return NoArgs(self, [](U& u) { return PyFloat_FromDouble(static_cast<double>(u.FlyingHeight)); }); }

P Py_GetCurrentPathLength(P self, P) {
  return NoArgs(self, [](U& u) {
    ZPath* path = u.PathFinder.GetPath();
    // A unit without a path or graph object gives the int 0, not a float. Otherwise the remaining
    // length is measured from where the unit stands now, so the result can change between calls.
    if (path == nullptr || u.GetGraphObject() == nullptr) return Zero();
    const ZVector3 p = u.GetPosition();
    return PyFloat_FromDouble(static_cast<double>(path->GetRemainingLength(p.x, p.y, p.z)));
  });
}

P Py_GetRandomPointInRadius(P self, P args) {
  return WithArgs<double>(self, args, "f", [](U& u, double r) {
    const ZVector3 p = u.GetGraphObject() != nullptr ? u.GetPosition() : ZVector3();
    // A draw of 0 gives -r and a draw of 32767 gives +r: with r = 10 the offset runs from -10 to
    // 10. x and z are drawn separately, so the points fill a square of side 2r around the centre,
    // and a corner lies about 14.1 away for r = 10. The height returned is 0, whatever the unit's
    // own height.
    const double x = p.x + (ZRand() / 32767.0 - 0.5) * 2.0 * r;
    const double z = p.z + (ZRand() / 32767.0 - 0.5) * 2.0 * r;
    return List3(static_cast<float>(x), 0.0f, static_cast<float>(z));
  });
}

P Py_LookAtPoint(P self, P args) {
  return WithArgs<double, double, double>(self, args, "fff", [](U& u, double x, double y, double z) {
    u.LookAtPoint(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    return One();
  });
}

P Py_SetPassabilityCorrespondence(P self, P args) {
  return WithArgs<ZPythonObject>(self, args, "O", [](U& u, ZPythonObject& dict) {
    const ZPythonObject keys = dict.GetDictKeys();
    for (int i = 0; i < keys.ListSize(); ++i) {
      const ZPythonObject key = keys.GetListItem(i);
      // Entries are merged one by one: a key in the dict overwrites its old value, and keys the
      // dict lacks keep theirs. Keys and values are both read as ints.
      u.Passability[key.AsInt()] = dict.GetDictItem(key).AsInt();
    }
    return One();
  });
}

P Py_GetLookingDirection(P self, P) {
  return NoArgs(self, [](U& u) {
    ZGraphObjectBase* object = u.GetGraphObject();
    if (object == nullptr) return Zero();
    const ZMatrix4& m = object->GetWorldMatrix();
    // Elements 8 to 10 of the world matrix serve as the direction. They are not normalised here,
    // so any scale in the matrix also shows in the length of the result.
    return List3(m[8], m[9], m[10]);
  });
}

P Py_DirectTo(P self, P args) {
  return WithArgs<double, double, double>(self, args, "fff", [](U& u, double x, double y, double z) {
    u.DirectTo(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    return One();
  });
}

// This table is searched before the processor's, so an equal name here hides the one there.
// CreateInnerData depends on that: called on a unit object it reaches this version, which makes a
// unit, while the processor's version would answer 0. The null entry must stay last.
PyMethodDef g_Methods[] = {
    {"CreateInnerData", Py_CreateInnerData, METH_VARARGS, nullptr},
    {"SetPosition", Py_SetPosition, METH_VARARGS, nullptr},
    {"GetGraphObject", Py_GetGraphObject, METH_VARARGS, nullptr},
    {"SetGraphObject", Py_SetGraphObject, METH_VARARGS, nullptr},
    {"ChangeName", Py_ChangeName, METH_VARARGS, nullptr},
    {"StopObject", Py_StopObject, METH_VARARGS, nullptr},
    {"GetObjectType", Py_GetObjectType, METH_VARARGS, nullptr},
    {"SetObjectType", Py_SetObjectType, METH_VARARGS, nullptr},
    {"SetVisibilityRange", Py_SetVisibilityRange, METH_VARARGS, nullptr},
    {"SetVisibilityType", Py_SetVisibilityType, METH_VARARGS, nullptr},
    {"SetStandingFlag", Py_SetStandingFlag, METH_VARARGS, nullptr},
    {"SetAttackRanges", Py_SetAttackRanges, METH_VARARGS, nullptr},
    {"AddCommandAnimation", Py_AddCommandAnimation, METH_VARARGS, nullptr},
    {"CheckAttackDistance", Py_CheckAttackDistance, METH_VARARGS, nullptr},
    {"SetFlyingHeight", Py_SetFlyingHeight, METH_VARARGS, nullptr},
    {"GetFlyingHeight", Py_GetFlyingHeight, METH_VARARGS, nullptr},
    {"GetCurrentPathLength", Py_GetCurrentPathLength, METH_VARARGS, nullptr},
    {"GetRandomPointInRadius", Py_GetRandomPointInRadius, METH_VARARGS, nullptr},
    {"LookAtPoint", Py_LookAtPoint, METH_VARARGS, nullptr},
    {"SetPassabilityCorrespondence", Py_SetPassabilityCorrespondence, METH_VARARGS, nullptr},
    {"GetLookingDirection", Py_GetLookingDirection, METH_VARARGS, nullptr},
    {"DirectTo", Py_DirectTo, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Gives an object without a unit; until the script calls CreateInnerData on it, the methods of
// this table answer 0.
P Py_CreateNew(P, P) { return ZPyMentalityGameObject::NewUnbound(); }

PyMethodDef g_ModuleFunctions[] = {
    {"MentalityGameObject_CreateNew", Py_CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

PyMethodDef* ZPyMentalityGameObject::GetMethods() { return g_Methods; }

namespace {

// What the Scene script type asks of the units: a new unit for MakeMentalObject
// and the target rule's choice for GetObjects.
ZUnitPart* MakeSceneUnit(ZGraphObjectBase* object) {
  if (object == nullptr) return new ZMentalityGameObject();
  return ZMentalityGameObject::ConstructBound(object);
}

ZPythonObject SelectSceneTargets(const std::vector<ZGraphObjectBase*>& candidates, ZUnitPart* asker,
                                 std::int32_t flags, const ZPythonObject& dict) {
  ZTargetCharSelectionRule rule;
  // When no rule can be made from the flags and dict the answer is None, not a list, so the caller
  // can tell a bad rule from a choice that found nothing.
  if (!ZTargetCharSelectionRule::SetRule(flags, dict, rule)) return ZPythonObject::PyNone;
  ZGraphObjectList chosen;
  // The scene knows the asker only as a ZUnitPart, so Of turns it into the processor that the rule
  // works with.
  ZTargetCharSelectionRule::SelectTargets(candidates, rule, ZMentalityCommandProcessor::Of(asker), chosen, true);
  return ZTargetCharSelectionRule::ScriptListOf(chosen);
}

} // namespace

// Adds the module function and hands the scene code the functions it calls back for units, so this
// must run before scripts rely on those scene calls. The processor type sets the same lookup when
// it is readied, so the order of the two does not matter.
void ZPyMentalityGameObject::InitModule() {
  ZPyBinding::AddModuleFunctions(g_ModuleFunctions);
  ZPyScene::SetUnitMaker(&MakeSceneUnit);
  ZScene::SetTargetSelector(&SelectSceneTargets);
  ZPyGraphObjectBase::SetProcessorLookup(&ZPyMentalityCommandProcessor::GetPart); // units as script arguments
}
