/*
 * Lets Python scripts create and drive one particle spray. Each call recovers the spray from the
 * script object's Inner_p, unpacks the arguments, applies them and answers the int 1 or a value,
 * with the int 0 as the failure answer. Most methods are stamped out by macros over the shared
 * templates SetOne and SetFloats, and a table maps script names to functions. A script must call
 * CreateInnerData on an object it made before the other spray methods have any effect. Binding and
 * unbinding keep three things in step: the pointer to the spray, the spray's pointer back, and one
 * reference.
 */
#include "scene/script/ZPySpray.h"

#include "core/ZAssert.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPyBinding.h"
#include "render/ZMaterial.h"
#include "render/ZPyMaterial.h"
#include "scene/effects/ZSpray.h"
#include "scene/effects/ZSprayMod.h"
#include "scene/script/ZPyGraphObjectBase.h"
#include "scene/script/ZPySprayMod.h"

#include <cstdint>
#include <type_traits>

namespace {

using P = PyObject*;

PyTypeObject g_SprayType;

// Runs from InitModule, CreateNew and NewBound, so engine code can wrap a spray before the script
// module is set up. InitType and RegisterType therefore see the same type repeatedly and have to
// tolerate that.
bool ReadyType() {
  if (!ZPyBinding::InitType(g_SprayType, "Spray", ZPySpray::Dealloc, ZPySpray::GetAttr)) return false;
  ZPyGraphObjectBase::RegisterType(&g_SprayType);
  return true;
}

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }

// Spray script objects point at the resource part, like every graph object's.
ZSpray* InnerOf(P self) {
  // The stored address is that of the ZResource base, and the two casts step from there down to
  // the spray. Storing an unconverted ZSpray pointer would break this wherever the bases sit at
  // different offsets. Nothing here checks that self really is a Spray object; callers outside the
  // method table go through GetSpray for that.
  ZResource* resource = ZPyBinding::Inner<ZResource>(self);
  return resource != nullptr ? static_cast<ZSpray*>(static_cast<ZGraphObjectBase*>(resource)) : nullptr;
}

// Only stores the pointer: it takes no reference and does not tell the spray. CreateInnerData
// hands over the reference that new made, while NewBound adds one of its own.
void Bind(P self, ZSpray* spray) {
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = spray != nullptr ? static_cast<ZResource*>(spray) : nullptr;
}

void Unbind(P self) {
  ZSpray* spray = InnerOf(self);
  // Cleared before Release, which may destroy the spray: any code that runs meanwhile and looks at
  // this script object finds it unbound instead of holding a dying pointer.
  Bind(self, nullptr);
  if (spray == nullptr) return;
  // Must come before Release, because other holders can keep the spray alive after this script
  // object is gone, and it must not still point back at it. After Release the spray may no longer
  // exist.
  spray->ForgetScriptObject();
  spray->Release();
}

// The unbound answer, or the unpacking failure (printed first when asked).
P Failed(bool print) {
  if (print) ZPyBinding::ClearError(1);
  return Zero();
}

// One value of the format applied to the spray.
template <class T, bool Print> P SetOne(P self, P args, const char* format, void (*apply)(ZSpray&, T)) {
  // The macros pass captureless lambdas, which convert to the plain function pointer apply. Print
  // selects whether an unpacking failure is printed and cleared before the 0 is answered.
  ZSpray* s = InnerOf(self);
  if (s == nullptr) return Zero();
  if constexpr (std::is_same_v<T, int>) {
    int v = 0;
    if (!ZPythonObject(args).ParseArgs(format, &v)) return Failed(Print);
    apply(*s, v);
  } else {
    // Each "f" in this file is paired with a double and narrowed afterwards, so the local must
    // stay a double.
    double v = 0.0;
    if (!ZPythonObject(args).ParseArgs(format, &v)) return Failed(Print);
    apply(*s, static_cast<float>(v));
  }
  return One();
}

// Several floats applied to the spray.
template <int N> P SetFloats(P self, P args, void (*apply)(ZSpray&, const float*)) {
  ZSpray* s = InnerOf(self);
  if (s == nullptr) return Zero();
  // Indexed by N, so N may not exceed 5. All five addresses are passed whatever N is; the format
  // decides how many are filled, and the rest stay 0.0. With N = 3 and the arguments (1, 2, 3), f
  // becomes {1, 2, 3, 0, 0} and the body reads f[0] to f[2].
  static const char* const formats[] = {"", "f", "ff", "fff", "ffff", "fffff"};
  double v[5] = {};
  if (!ZPythonObject(args).ParseArgs(formats[N], &v[0], &v[1], &v[2], &v[3], &v[4])) return Zero();
  float f[5];
  for (int i = 0; i < 5; ++i) f[i] = static_cast<float>(v[i]);
  apply(*s, f);
  return One();
}

// Any nonzero int switches the flag on, so 2 and -1 count as true just as 1 does.
#define FLAG(name, setter)                                                                                     \
  P Py_##name(P self, P args) {                                                                                \
    return SetOne<int, true>(self, args, "i", [](ZSpray& s, int v) { s.setter(v != 0); });                     \
  }
// The body is an expression that sees the spray as s and the unpacked int as v.
#define INT(name, body)                                                                                        \
  P Py_##name(P self, P args) { return SetOne<int, true>(self, args, "i", [](ZSpray& s, int v) { body; }); }
// The print argument is fixed per method in the list below and becomes SetOne's Print.
#define FLOAT(name, print, body)                                                                               \
  P Py_##name(P self, P args) {                                                                                \
    return SetOne<float, print>(self, args, "f", [](ZSpray& s, float v) { body; });                            \
  }
// The count n must cover the highest f index the body uses; a smaller one would compile and
// silently pass 0.0 for the missing values.
#define FLOATS(name, n, body)                                                                                  \
  P Py_##name(P self, P args) { return SetFloats<n>(self, args, [](ZSpray& s, const float* f) { body; }); }
// The body has to return the answer itself, since nothing follows it. The argument tuple is
// ignored, so surplus arguments do not make the call fail.
#define NOARGS(name, body)                                                                                     \
  P Py_##name(P self, P) {                                                                                     \
    ZSpray* sp = InnerOf(self);                                                                                \
    if (sp == nullptr) return Zero();                                                                          \
    ZSpray& s = *sp;                                                                                           \
    body;                                                                                                      \
  }

// The script object keeps its identity while the spray behind it is replaced. Settings made on the
// earlier spray are not carried over, and that spray lives on only if something else holds a
// reference.
P Py_CreateInnerData(P self, P) {
  // A spray bound before is let go, so it neither leaks nor keeps pointing at this object.
  Unbind(self);
  ZSpray* spray = new ZSpray(); // its one reference is this script object's
  Bind(self, spray);
  spray->AttachScriptObject(self);
  return One();
}

// Apart from the birth rate, numbers are passed on without a range check here. The birth rate
// needs its guard because the setter gets an unsigned value: -3 becomes 0, where a bare conversion
// would give 4294967293.
FLAG(SetMotionBlur, SetMotionBlur)
FLAG(SetAllowRebirth, SetAllowRebirth)
FLAG(SetInverted, SetInverted)
FLAG(SetRandomStartSpeed, SetRandomStartSpeed)
FLAG(SetRandomMaxTTL, SetRandomMaxTTL)
FLAG(SetRandomTexturePhase, SetRandomTexturePhase)
FLAG(SetTypesAnimation, SetTypesAnimation)
FLAG(SetSortParticles, SetSortParticles)
FLAG(SetPerFaceDirection, SetPerFaceDirection)
INT(SetBirthRate, s.SetBirthRate(v > 0 ? static_cast<std::uint32_t>(v) : 0u)) // a negative rate emits nothing
INT(SetNumFrames, s.SetNumFrames(v))
INT(SetTypesCount, s.SetTypesCount(v))
INT(SetEmitterType, s.SetEmitterType(v))
INT(SetAmount, s.SetAmount(v))
FLOAT(SetMotionBlurSize, true, s.SetMotionBlurSize(v))
FLOAT(SetStartSize, true, s.SetStartSize(v))
FLOAT(SetEndSize, true, s.SetEndSize(v))
FLOAT(SetStartSpeed, true, s.SetStartSpeed(v))
FLOAT(SetMaxTTL, true, s.SetMaxTTL(v))
FLOAT(SetHeightAspect, false, s.SetHeightAspect(v))
FLOAT(SetPlateLength0, false, s.SetPlateLength0(v))
FLOAT(SetPlateLength1, false, s.SetPlateLength1(v))
FLOAT(SetRotationAngle, false, s.SetRotationAngle(v))
FLOATS(SetColor, 4, s.SetColor(f[0], f[1], f[2], f[3]))
FLOATS(AddModulationLevel, 5, s.AddModulationLevel(f[0], f[1], f[2], f[3], f[4]))
FLOATS(SetStartColor, 4, s.SetStartColor(f[0], f[1], f[2], f[3]))
FLOATS(SetEndColor, 4, s.SetEndColor(f[0], f[1], f[2], f[3]))
FLOATS(SetPlateBase, 3, s.SetPlateBase(f[0], f[1], f[2]))
FLOATS(SetPlateDirection, 3, s.SetPlateDirection(f[0], f[1], f[2]))
FLOATS(SetStartSpeedRange, 2, s.SetStartSpeedRange(f[0], f[1]))
FLOATS(SetMaxTTLRange, 2, s.SetMaxTTLRange(f[0], f[1]))
NOARGS(GetPerFaceDirection, return PyLong_FromLong(s.GetPerFaceDirection() ? 1 : 0))
NOARGS(GetSortParticles, return PyLong_FromLong(s.GetSortParticles() ? 1 : 0))
NOARGS(ResetModulationLevel, s.ResetModulationLevel(); return One())
NOARGS(CorrectModulationLevelTimes, s.CorrectModulationLevelTimes(); return One())
NOARGS(GetNumberOfModifiers, return PyLong_FromLong(s.GetNumberOfModifiers()))

P Py_SetModulationLevel(P self, P args) {
  // Written out by hand because the leading int index does not fit SetFloats. The index is handed
  // on unchecked, so an answer of 1 says only that the arguments unpacked.
  ZSpray* s = InnerOf(self);
  int i = 0;
  double v[5] = {};
  if (s == nullptr || !ZPythonObject(args).ParseArgs("ifffff", &i, &v[0], &v[1], &v[2], &v[3], &v[4])) return Zero();
  s->SetModulationLevel(i, static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]),
                        static_cast<float>(v[3]), static_cast<float>(v[4]));
  return One();
}

P Py_SetMaterial(P self, P args) {
  ZSpray* s = InnerOf(self);
  ZPythonObject object;
  if (s == nullptr || !ZPythonObject(args).ParseArgs("O", &object)) return Zero();
  ZMaterial* material = ZPyMaterial::GetMaterial(object.GetObject());
  // Both tests come before the spray is touched, so a refused material leaves the current one in
  // place.
  if (material == nullptr || !ZMaterial::CanAttach(material)) return Zero();
  s->SetMaterial(material);
  return One();
}

P Py_SetTextureByName(P self, P args) {
  ZSpray* s = InnerOf(self);
  const char* name = nullptr;
  if (s == nullptr || !ZPythonObject(args).ParseArgs("s", &name)) return Zero();
  s->AddRef(); // the old and new material's scripts may bind this script object to another spray
  s->SetMaterialByName(name);
  s->Release();
  return One();
}

P Py_SetEmitter(P self, P args) {
  ZSpray* s = InnerOf(self);
  ZPythonObject object;
  if (s == nullptr || !ZPythonObject(args).ParseArgs("O", &object)) return Zero();
  // None is handled ahead of the graph object lookup, because it is a valid request to clear the
  // emitter and not a wrong argument.
  if (object.IsNone()) {
    s->SetEmitter(nullptr);
    return One();
  }
  ZGraphObjectBase* emitter = ZPyGraphObjectBase::GetGraphObject(object.GetObject());
  // A spray emitting from itself would hold its own last reference.
  if (emitter == nullptr || emitter == s) return Zero();
  s->SetEmitter(emitter);
  return One();
}

// Takes any of the modifier types that ZPySprayMod::GetModifier recognises, and answers the number
// the spray returns instead of the usual 1.
P Py_AddModifier(P self, P args) {
  ZSpray* s = InnerOf(self);
  ZPythonObject object;
  if (s == nullptr || !ZPythonObject(args).ParseArgs("O", &object)) return Zero();
  ZSprayMod* modifier = ZPySprayMod::GetModifier(object.GetObject());
  if (modifier == nullptr) return Zero();
  return PyLong_FromLong(s->AddModifier(modifier));
}

P Py_RemoveModifier(P self, P args) {
  ZSpray* s = InnerOf(self);
  int i = 0;
  if (s == nullptr || !ZPythonObject(args).ParseArgs("i", &i)) return Zero();
  return s->RemoveModifier(i) ? One() : Zero();
}

P Py_GetModifier(P self, P args) {
  ZSpray* s = InnerOf(self);
  int i = 0;
  if (s == nullptr || !ZPythonObject(args).ParseArgs("i", &i)) return Zero();
  ZSprayMod* modifier = s->GetModifier(i);
  if (modifier == nullptr) {
    // An index without a modifier is reported through the assert and then still answered with 0,
    // whereas an unbound object or bad arguments get the 0 without an assert.
    AssertFailed("mod", __FILE__, __LINE__, "ZPySpray::Py_GetModifier");
    return Zero();
  }
  return ZPyBinding::Result(modifier->GetPyObject());
}

// Builds the script name and the function name from one word, so the two cannot drift apart.
// Getters without arguments are METH_VARARGS too, which is why they have an args parameter.
#define ROW(name) {#name, Py_##name, METH_VARARGS, nullptr}
// The all-null row ends the table and has to stay last. SetPerFaceDirection is reachable under two
// spellings, both leading to the same function.
PyMethodDef g_SprayMethods[] = {
    ROW(CreateInnerData),
    ROW(SetMotionBlur),
    ROW(SetAllowRebirth),
    ROW(SetInverted),
    ROW(SetRandomStartSpeed),
    ROW(SetRandomMaxTTL),
    ROW(SetRandomTexturePhase),
    ROW(SetTypesAnimation),
    ROW(SetSortParticles),
    ROW(SetPerFaceDirection),
    {"SetPerfaceDirection", Py_SetPerFaceDirection, METH_VARARGS, nullptr},
    ROW(SetBirthRate),
    ROW(SetNumFrames),
    ROW(SetTypesCount),
    ROW(SetEmitterType),
    ROW(SetAmount),
    ROW(SetMotionBlurSize),
    ROW(SetStartSize),
    ROW(SetEndSize),
    ROW(SetStartSpeed),
    ROW(SetMaxTTL),
    ROW(SetHeightAspect),
    ROW(SetPlateLength0),
    ROW(SetPlateLength1),
    ROW(SetRotationAngle),
    ROW(SetColor),
    ROW(SetMaterial),
    ROW(SetTextureByName),
    ROW(SetEmitter),
    ROW(GetPerFaceDirection),
    ROW(ResetModulationLevel),
    ROW(CorrectModulationLevelTimes),
    ROW(AddModulationLevel),
    ROW(SetModulationLevel),
    ROW(SetStartColor),
    ROW(SetEndColor),
    ROW(SetPlateBase),
    ROW(SetPlateDirection),
    ROW(SetStartSpeedRange),
    ROW(SetMaxTTLRange),
    ROW(GetSortParticles),
    ROW(AddModifier),
    ROW(RemoveModifier),
    ROW(GetNumberOfModifiers),
    ROW(GetModifier),
    {nullptr, nullptr, 0, nullptr},
};
#undef ROW

PyMethodDef g_SprayModuleFunctions[] = {
    {"Spray_CreateNew", ZPySpray::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

void ZPySpray::InitModule() {
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_SprayModuleFunctions);
}

// One call covers the spray and its modifiers. It passes the address of InitModule instead of
// calling it.
void ZPySpray::RegisterModuleSlots() {
  ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Spray, &InitModule);
  ZPySprayMod::RegisterModuleSlots();
}

PyObject* ZPySpray::NewBound(ZSpray* spray) {
  if (spray == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* script = ZPyBinding::NewScriptObject(g_SprayType);
  if (script == nullptr) return nullptr;
  Bind(reinterpret_cast<P>(script), spray);
  // The reference is added only once the script object exists, so a failed creation leaves the
  // spray's count unchanged. The spray's pointer back to the script object is not set here, unlike
  // in CreateInnerData.
  spray->AddRef();
  return reinterpret_cast<P>(script);
}

ZSpray* ZPySpray::GetSpray(PyObject* object) {
  // The type must match exactly, which is what makes the casts in InnerOf valid for an object of
  // unknown origin; a different graph object type is turned away with null.
  if (object == nullptr || !PyType_HasFeature(&g_SprayType, Py_TPFLAGS_READY) || Py_TYPE(object) != &g_SprayType)
    return nullptr;
  return InnerOf(object);
}

PyObject* ZPySpray::CreateNew(PyObject*, PyObject*) {
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<P>(ZPyBinding::NewScriptObject(g_SprayType));
}

PyObject* ZPySpray::GetAttr(PyObject* self, char* name) {
  // The chain holds the spray's own rows alone. A null result without a Python error means that no
  // row matched, and only then are the inherited rows searched; a null with an error set is passed
  // on as it is. A spray row therefore hides an inherited row of the same name.
  const ZPyMethodChain chain{g_SprayMethods, nullptr};
  PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
  if (found != nullptr || PyErr_Occurred()) return found;
  return ZPyGraphObjectBase::GetAttr(self, name);
}

void ZPySpray::Dealloc(PyObject* self) {
  // Has to precede tp_free, since it reads and writes the object's memory. An object that was
  // never bound passes through it without effect.
  Unbind(self);
  Py_TYPE(self)->tp_free(self);
}
