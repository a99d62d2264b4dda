/*
 * Lets scripts place, scale, link and animate a scene object and read its state back. A call
 * starts in GetAttr, which finds the method's row in the table below, and goes on to a Py_
 * function. Wrappers such as NoArgs, WithArgs and Animate resolve the bound object, unpack the
 * arguments and pass both to a small lambda that does the work. The type record is readied by
 * NewBound, which also enters it in the shared list that GetGraphObject checks; other script types
 * join that list through RegisterType. SetMentalityPart takes units only after SetProcessorLookup
 * has installed a lookup.
 */
#include "scene/script/ZPyGraphObjectBase.h"

#include "audio/ZPySound3DEx.h"
#include "core/ZGraphObjClassId.h"
#include "core/ZPyBinding.h"
#include "core/ZPyResource.h"
#include "core/ZPythonInterpreter.h"
#include "scene/base/ZUnitPart.h"
#include "scene/mesh/ZBone.h"
#include "scene/mesh/ZGraphObjectBase.h"
#include "scene/mesh/ZGroupsAnimator.h"
#include "scene/script/ZPyScene.h"
#include "scene/world/ZScene.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

namespace {

// Degrees to radians as the scripts have always had it: the single-precision
// 3.141589 over 180.
constexpr double DegreesToRadians = 0.01745327181286282;

// Starts zeroed as a static and is filled by ReadyType, so nothing may make a script object of it
// before that has succeeded.
PyTypeObject g_GraphObjectBaseType;

// The list is a local static so that it exists at the first call, whatever order the program's
// files initialise in. It is returned by reference because RegisterType appends to it.
std::vector<PyTypeObject*>& GraphObjectTypes() {
  static std::vector<PyTypeObject*> types;
  return types;
}

// Null until SetProcessorLookup is called, and GetProcessor then answers null for every value.
ZPyGraphObjectBase::ProcessorLookup& Processors() {
  static ZPyGraphObjectBase::ProcessorLookup lookup = nullptr;
  return lookup;
}

// Script objects of graph objects point at the resource part, so that the
// Resource methods they fall back to read the same pointer.
ZGraphObjectBase* InnerOf(PyObject* self) {
  // NewBound writes the pointer as a ZResource*, so it has to be read back as one before the cast
  // down. Reading it directly as another class of the object could give a wrong address.
  ZResource* resource = ZPyBinding::Inner<ZResource>(self);
  return resource != nullptr ? static_cast<ZGraphObjectBase*>(resource) : nullptr;
}

// Failure is answered with a plain 0 and not an exception, so a script cannot always tell it from
// a value: GetPriority gives 0 for a priority of 0 and for an unbound object alike.
PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }
PyObject* None() { return ZPyBinding::Result(ZPythonObject::PyNone); }
PyObject* Int(int value) { return PyLong_FromLong(value); }
PyObject* Float(float value) { return PyFloat_FromDouble(static_cast<double>(value)); }

PyObject* List3(float a, float b, float c) {
  ZPythonObject list;
  list.BuildList("fff", static_cast<double>(a), static_cast<double>(b), static_cast<double>(c));
  return ZPyBinding::Result(list);
}

PyObject* Result(const ZPythonObject& value) { return ZPyBinding::Result(value); }

// Callers test the value after narrowing it to float. A rate of 1e300 is finite as a double but
// becomes infinite as a float, and so is refused too.
bool Finite(double v) { return std::isfinite(v); }

// Holds the object while an animator call runs its callbacks: one of them may
// let go of the object's last other reference.
class Held {
public:
  // The object must not be null. The matching Release comes at the end of the scope, on every
  // return path.
  explicit Held(ZGraphObjectBase* object) : Object_p(object) { Object_p->AddRef(); }
  ~Held() { Object_p->Release(); }
  // A copy would release the same reference a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

private:
  ZGraphObjectBase* Object_p;
};

// The int 0 stands for None as a callable.
ZPythonObject Callable(const ZPythonObject& value) {
  // The type is tested first, so AsInt is asked only of an int. Any other value, including a
  // nonzero int, passes through unchanged.
  return value.GetType() == ZPythonObject::TypeInt && value.AsInt() == 0 ? ZPythonObject::PyNone : value;
}

// Methods with no arguments.
template <class Body> PyObject* NoArgs(PyObject* self, Body body) {
  // The argument tuple never gets here, so surplus arguments are ignored without an error:
  // GetPos(5) answers the same as GetPos().
  ZGraphObjectBase* object = InnerOf(self);
  if (object == nullptr) return Zero();
  return body(*object);
}

// Methods whose arguments unpack with the letters; body gets the object and the holder of the arguments.
template <class... Values, class Body> PyObject* WithArgs(PyObject* self, PyObject* args, const char* letters, Body body) {
  // Values must match the letters in number and type: int for i, double for f, const char* for s
  // and ZPythonObject for O. The tuple lives until the body has returned, so an object argument
  // stays held while it is used. With "fff" and three doubles, the first apply passes three
  // addresses to ParseArgs and the second passes the three filled values to the body.
  ZGraphObjectBase* object = InnerOf(self);
  if (object == nullptr) return Zero();
  std::tuple<Values...> values{};
  const bool ok = std::apply([&](auto&... v) { return ZPythonObject(args).ParseArgs(letters, &v...); }, values);
  if (!ok) return Zero();
  return std::apply([&](auto&... v) { return body(*object, v...); }, values);
}

// Animation methods that make the animator first.
template <class... Values, class Body> PyObject* Animate(PyObject* self, PyObject* args, const char* letters, Body body) {
  // The animator is made only after the arguments have unpacked, so a bad call does not give the
  // object one. Its pointer is used without a null test, which relies on GetGroupsAnimator(true)
  // delivering one. The body's answer is computed before Held releases the object.
  return WithArgs<Values...>(self, args, letters, [&](ZGraphObjectBase& object, auto&... v) {
    Held held(&object);
    return body(*object.GetGroupsAnimator(true), v...);
  });
}

// Animation methods that use the animator only when the object has one.
template <class... Values, class Body> PyObject* AnimateIfAny(PyObject* self, PyObject* args, const char* letters, Body body) {
  // Passing false asks for an existing animator without making one. An object without one answers
  // 0, as there is no chain or callback to act on.
  return WithArgs<Values...>(self, args, letters, [&](ZGraphObjectBase& object, auto&... v) -> PyObject* {
    ZGroupsAnimator* animator = object.GetGroupsAnimator(false);
    if (animator == nullptr) return Zero();
    Held held(&object);
    return body(*animator, v...);
  });
}

// Setters that print and clear an unpacking error before answering 0.
PyObject* SetIntPrinting(PyObject* self, PyObject* args, void (*apply)(ZGraphObjectBase&, int)) {
  // apply is a plain function pointer, so only lambdas that capture nothing can be passed.
  ZGraphObjectBase* object = InnerOf(self);
  if (object == nullptr) return Zero();
  int value = 0;
  if (!ZPythonObject(args).ParseArgs("i", &value)) {
    // The error has to be gone before a value is returned, since Python raises a SystemError for a
    // result that comes with an exception still set.
    ZPyBinding::ClearError(1);
    return Zero();
  }
  apply(*object, value);
  return One();
}

// The matrix is taken by value, so the caller's stays as it is. Elements 12 to 14 hold the
// translation; for (1, 2, 3) they become 1, 2 and 3, while the other thirteen, with rotation and
// scale, are kept.
ZMatrix4 WithTranslation(ZMatrix4 m, double x, double y, double z) {
  m[12] = static_cast<float>(x);
  m[13] = static_cast<float>(y);
  m[14] = static_cast<float>(z);
  return m;
}

// Bones in the skeleton's order: depth-first from the root.
std::vector<ZBone*> BonesOf(ZGraphObjectBase* root) {
  // The class id is checked before the cast because a skeleton root is handed around as a plain
  // ZGraphObjectBase. A null root or one that is not a bone gives an empty list.
  std::vector<ZBone*> bones;
  if (root != nullptr && root->GetClassId() == ZGraphObjClassId_Bone) static_cast<ZBone*>(root)->GatherBones(bones);
  return bones;
}

using P = PyObject*;
using G = ZGraphObjectBase&;
using A = ZGroupsAnimator&;
using O = ZPythonObject;

// Makes nothing, because script objects of this type are bound from the start; the answer only
// tells whether that still holds. Types that do create their object, such as Light, have a row of
// the same name that is found before this one.
P Py_CreateInnerData(P self, P) { return InnerOf(self) != nullptr ? One() : Zero(); }
P Py_GetNumberOfSubs(P self, P) { return NoArgs(self, [](G o) { return Int(o.GetNumberOfSubs()); }); }
P Py_GetNumberOfChildren(P self, P) { return NoArgs(self, [](G o) { return Int(o.GetNumberOfChildren()); }); }

P Py_GetChild(P self, P args) {
  return WithArgs<int>(self, args, "i", [](G o, int i) {
    ZGraphObjectBase* child = o.GetChild(i);
    // An index for which the object has no child answers 0 and not None.
    return child != nullptr ? Result(child->GetPyObject()) : Zero();
  });
}

P Py_AddChild(P self, P args) {
  return WithArgs<O>(self, args, "O", [](G o, O& arg) {
    ZGraphObjectBase* child = ZPyGraphObjectBase::GetGraphObject(arg.GetObject());
    // Null means a value of an unregistered type or an unbound script object. The tree is left as
    // it was.
    if (child == nullptr) return Zero();
    o.AddChild(child);
    return One();
  });
}

P Py_SetPriority(P self, P args) {
  return SetIntPrinting(self, args, [](G o, int v) { o.SetPriority(v); });
}
P Py_GetPriority(P self, P) { return NoArgs(self, [](G o) { return Int(o.GetPriority()); }); }

P Py_SetPos(P self, P args) {
  return WithArgs<double, double, double>(self, args, "fff", [](G o, double x, double y, double z) {
    // Only the translation of the world matrix is replaced before the whole matrix is written
    // back, so the object keeps its world rotation and scale.
    o.SetWorldMatrix(WithTranslation(o.GetWorldMatrix(), x, y, z));
    return One();
  });
}

P Py_SetLocalPos(P self, P args) {
  return WithArgs<double, double, double>(self, args, "fff", [](G o, double x, double y, double z) {
    // Same step on the local matrix, which is the one GetLocalPos reads; SetPos pairs with GetPos
    // in the same way.
    o.SetLocalMatrix(WithTranslation(o.GetLocalMatrix(), x, y, z));
    return One();
  });
}

P Py_GetLocalPos(P self, P) {
  return NoArgs(self, [](G o) {
    const ZMatrix4& m = o.GetLocalMatrix();
    return List3(m[12], m[13], m[14]);
  });
}

P Py_GetPos(P self, P) {
  return NoArgs(self, [](G o) {
    const ZMatrix4& m = o.GetWorldMatrix();
    return List3(m[12], m[13], m[14]);
  });
}

P Py_GetScale(P self, P) {
  return NoArgs(self, [](G o) {
    const ZVector3 s = o.GetScaleFactors();
    return List3(s.x, s.y, s.z);
  });
}

P Py_SetScale(P self, P args) {
  return WithArgs<double, double, double>(self, args, "fff", [](G o, double x, double y, double z) {
    o.SetScale(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    return One();
  });
}

P Py_Scale(P self, P args) {
  return WithArgs<double, double, double>(self, args, "fff", [](G o, double x, double y, double z) {
    o.Scale(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    return One();
  });
}

P Py_RemoveChild(P self, P args) {
  return WithArgs<O>(self, args, "O", [](G o, O& arg) {
    ZGraphObjectBase* child = ZPyGraphObjectBase::GetGraphObject(arg.GetObject());
    if (child == nullptr) return Zero();
    // The script object in the arguments owns a reference of the child, so the child outlives the
    // parent's letting go of it.
    o.RemoveChild(child);
    return One();
  });
}

P Py_GetScene(P self, P) {
  return NoArgs(self, [](G o) {
    ZScene* scene = ZScene::Of(o.GetScene());
    // None means a bound object outside any scene, while 0 means an unbound script object, so a
    // script can tell the two apart.
    return scene != nullptr ? Result(scene->GetPyObject()) : None();
  });
}

P Py_SetScene(P self, P args) {
  return WithArgs<O>(self, args, "O", [](G o, O& arg) {
    ZScene* scene = ZPyScene::GetScene(arg.GetObject());
    // A value that does not resolve to a scene leaves the present link in place.
    if (scene == nullptr) return Zero();
    o.SetSceneLink(scene);
    return One();
  });
}

P Py_GetMentalityPart(P self, P) {
  return NoArgs(self, [](G o) {
    ZUnitPart* part = o.GetMentalityPart();
    return part != nullptr ? Result(part->GetPyObject()) : None();
  });
}

P Py_SetMentalityPart(P self, P args) {
  return WithArgs<O>(self, args, "O", [](G o, O& arg) {
    // None is the way to take the part off, and it must be tested before the lookup: there it
    // could only come out as null, which counts as a bad argument and changes nothing.
    if (arg.IsNone()) {
      Held held(&o); // the part's release may run scripts
      o.SetMentalityPart(nullptr);
      return One();
    }
    // Goes through the installed lookup, so before the unit script types have set one, every value
    // but None is refused here.
    ZUnitPart* part = ZPyGraphObjectBase::GetProcessor(arg.GetObject());
    if (part == nullptr) return Zero();
    o.SetMentalityPart(part);
    return One();
  });
}

P Py_Rotate(P self, P args) {
  return WithArgs<double, double, double>(self, args, "fff", [](G o, double a, double b, double c) {
    // Scripts give degrees and the object takes radians. The product is formed in double and then
    // narrowed: 180 becomes about 3.141589 and 90 about 1.570794.
    o.Rotate(static_cast<float>(a * DegreesToRadians), static_cast<float>(b * DegreesToRadians),
             static_cast<float>(c * DegreesToRadians));
    return One();
  });
}

P Py_ResetXForm(P self, P) {
  return NoArgs(self, [](G o) {
    ZMatrix4 m = o.GetLocalMatrix();
    // Makes the upper 3x3 part the identity, which drops rotation and scale. Elements 12 to 14 are
    // not touched, so an object scaled by 2 at local (5, 0, 0) ends up unscaled at the same place.
    m[0] = m[5] = m[10] = 1.0f;
    m[1] = m[2] = m[4] = m[6] = m[8] = m[9] = 0.0f;
    o.SetLocalMatrix(m);
    return One();
  });
}

P Py_ClearAnimationChains(P self, P args) {
  return Animate<>(self, args, "", [](A a) {
    a.StopAll();
    return One();
  });
}

P Py_AddAnimationChain(P self, P args) {
  return Animate<int, int, int>(self, args, "iii", [](A a, int id, int first, int last) {
    // Answers the animator's own int, not the usual 1 for success.
    return Int(a.AddAnimationChain(id, first, last));
  });
}

P Py_SetAnimationRealTime(P self, P args) {
  return Animate<int>(self, args, "i", [](A a, int on) {
    a.SetRealTime(on != 0);
    return One();
  });
}

P Py_SetAnimationChain(P self, P args) {
  return Animate<int>(self, args, "i", [](A a, int id) {
    // The id -1 is a command to pop the current chain, not an animation. It answers 0 although it
    // has done its work, so 0 from this method is not always a failure.
    if (id == -1) {
      a.PopChain();
      return Zero();
    }
    return Int(a.SetAnimation(id));
  });
}

P Py_GetAnimationChain(P self, P args) {
  return Animate<>(self, args, "", [](A a) {
    const int id = a.GetCurrentAnimationId();
    // The animator's -1 is turned into 0 for scripts. An animation whose id is 0 therefore reads
    // the same as none.
    return Int(id == -1 ? 0 : id);
  });
}

// The id and the index i together pick one chain of an animation, as in the other chain methods.
P Py_SetChainDynamic(P self, P args) {
  return Animate<int, int, int>(self, args, "iii", [](A a, int id, int i, int flag) {
    a.SetChainDynamic(id, i, flag != 0);
    return One();
  });
}

P Py_SetChainFrameRate(P self, P args) {
  return Animate<int, int, double>(self, args, "iif", [](A a, int id, int i, double rate) {
    const float r = static_cast<float>(rate);
    // Infinity and NaN are refused and the chain keeps its rate. Zero and negative rates are
    // passed on.
    if (!Finite(r)) return Zero();
    a.SetChainFrameRate(id, i, r);
    return One();
  });
}

P Py_GetChainFrameRate(P self, P args) {
  return Animate<int, int>(self, args, "ii", [](A a, int id, int i) { return Float(a.GetChainFrameRate(id, i)); });
}

P Py_GetChainFramesCount(P self, P args) {
  return Animate<int, int>(self, args, "ii", [](A a, int id, int i) {
    const ZGroupsAnimator::Chain* chain = a.GetChain(id, i);
    // An id and index that name no chain count as 0 frames.
    return Int(chain != nullptr ? chain->FrameCount : 0);
  });
}

P Py_SetChainLooped(P self, P args) {
  return Animate<int, int, int>(self, args, "iii", [](A a, int id, int i, int looped) {
    a.SetChainLooped(id, i, looped != 0);
    return One();
  });
}

P Py_SetChainNextChain(P self, P args) {
  return Animate<int, int, int>(self, args, "iii", [](A a, int id, int i, int next) {
    a.SetChainNextChain(id, i, next);
    return One();
  });
}

P Py_GetChainTranslation(P self, P args) {
  // Takes the first and last frame of the chain and asks the root bone for the translation over
  // that range. It makes no animator, since a new one would have no chain to measure.
  return WithArgs<int, int>(self, args, "ii", [](G o, int id, int index) {
    ZGroupsAnimator* animator = o.GetGroupsAnimator(false);
    const ZGroupsAnimator::Chain* chain = animator != nullptr ? animator->GetChain(id, index) : nullptr;
    ZGraphObjectBase* skeleton = o.GetSkeleton();
    float z = 0.0f;
    // The order of the tests matters: each makes the next one possible, and the class id must be
    // known before the cast to ZBone. Failure answers the int 0, while a chain that was measured
    // and does not move answers the float 0.0.
    if (chain == nullptr || skeleton == nullptr || skeleton->GetClassId() != ZGraphObjClassId_Bone ||
        !static_cast<ZBone*>(skeleton)->GetChainTranslation(chain->FirstFrame, chain->LastFrame, z))
      return Zero();
    return Float(z);
  });
}

// Accepts two forms: (id, index, callable) for one chain, or just (callable) for the animator as a
// whole. For (3, 0, f) the first unpacking succeeds and f is added to chain 0 of animation 3; for
// (f) it fails and the second unpacking takes f alone.
P Py_AddEndAnimationFunction(P self, P args) {
  ZGraphObjectBase* object = InnerOf(self);
  if (object == nullptr) return Zero();
  int id = 0, index = 0;
  ZPythonObject callable;
  // Error printing is off only for the first attempt, because its failure is normal for the short
  // form. The earlier setting is put back at once, so the second attempt runs under it.
  const BYTE print = ZPythonInterpreter::PrintErrors;
  ZPythonInterpreter::PrintErrors = 0;
  const bool full = ZPythonObject(args).ParseArgs("iiO", &id, &index, &callable);
  ZPythonInterpreter::PrintErrors = print;
  // The failed attempt leaves an error that must not stay set while the short form is tried and
  // answered.
  if (!full) ZPyBinding::ClearError(0);
  if (!full && !ZPythonObject(args).ParseArgs("O", &callable)) return Zero();
  ZGroupsAnimator* animator = object->GetGroupsAnimator(false);
  if (animator == nullptr) return Zero();
  // The long form adds a function to the named chain, the short one sets the animator's single
  // function. The id and index mean something only when the first attempt succeeded.
  if (full)
    animator->AddEndAnimationFunction(id, index, Callable(callable));
  else
    animator->SetEndAnimationFunction(Callable(callable));
  return One();
}

P Py_RemoveEndAnimationFunction(P self, P args) {
  return AnimateIfAny<int, int, O>(self, args, "iiO", [](A a, int id, int i, O& f) {
    // The function goes through Callable here as well as on adding, so a 0 given to either call
    // stands for the same thing.
    a.RemoveEndAnimationFunction(id, i, Callable(f));
    return One();
  });
}

P Py_AddKeyAnimationFunction(P self, P args) {
  return AnimateIfAny<int, int, int, O>(self, args, "iiiO", [](A a, int id, int i, int kinds, O& d) {
    // Adding takes a mask of kinds with a dict of callbacks, where the removal below takes one
    // kind and the function itself. Anything but a dict is refused before the animator sees it.
    if (d.GetType() != ZPythonObject::TypeDict) return Zero();
    a.AddCallbacksByMask(id, i, kinds, d);
    return One();
  });
}

P Py_RemoveKeyAnimationFunction(P self, P args) {
  return AnimateIfAny<int, int, int, O>(self, args, "iiiO", [](A a, int id, int i, int kind, O& f) {
    a.RemoveKeyAnimationFunction(id, i, kind, Callable(f));
    return One();
  });
}

P Py_RunAnimationTime(P self, P args) {
  return AnimateIfAny<double>(self, args, "f", [](A a, double t) {
    const float seconds = static_cast<float>(t);
    // An infinite or NaN step is refused before the animator's clock is touched. Negative steps
    // are passed on.
    if (!Finite(seconds)) return Zero();
    a.RunTime(seconds);
    return One();
  });
}

P Py_SetForwardAnimationFlag(P self, P args) {
  return Animate<int, int, int>(self, args, "iii", [](A a, int id, int i, int forward) {
    a.SetForwardAnimationFlag(id, i, forward != 0);
    return One();
  });
}

P Py_Changed(P self, P) {
  return NoArgs(self, [](G o) {
    o.Changed();
    return One();
  });
}

P Py_SetVisible(P self, P args) {
  return WithArgs<int>(self, args, "i", [](G o, int v) {
    o.SetVisible(v != 0);
    return One();
  });
}

P Py_IsVisible(P self, P) { return NoArgs(self, [](G o) { return Int(o.IsVisible() ? 1 : 0); }); }

P Py_GetBoneByName(P self, P args) {
  return WithArgs<const char*>(self, args, "s", [](G o, const char* name) {
    // The ZString is a temporary for this call only; the text it is built from belongs to the
    // script's argument.
    ZGraphObjectBase* bone = o.GetBoneByName(ZString(name));
    return bone != nullptr ? Result(bone->GetPyObject()) : Zero();
  });
}

P Py_FreezeAnimation(P self, P args) {
  return Animate<int>(self, args, "i", [](A a, int on) {
    a.Freeze(on != 0);
    return One();
  });
}

P Py_SetAnimationPriority(P self, P args) {
  return Animate<int, int>(self, args, "ii", [](A a, int id, int priority) {
    a.SetAnimationPriority(id, priority);
    return One();
  });
}

P Py_GetObjectPassibility(P self, P) { return NoArgs(self, [](G o) { return Int(o.GetObjectPassibility()); }); }
P Py_GetCollidingVolumeType(P self, P) { return NoArgs(self, [](G o) { return Int(o.GetCollidingVolumeType()); }); }

P Py_SetCollidingVolumeType(P self, P args) {
  return WithArgs<int>(self, args, "i", [](G o, int type) {
    o.SetCollidingVolumeType(type);
    return One();
  });
}

P Py_SetSphere(P self, P args) {
  return WithArgs<double, double, double, double>(self, args, "ffff", [](G o, double x, double y, double z, double r) {
    o.SetSphere(ZVector3(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)), static_cast<float>(r));
    return One();
  });
}

P Py_GetSphere(P self, P) {
  return NoArgs(self, [](G o) {
    const ZSphere3 s = o.GetSphere();
    ZPythonObject list;
    list.BuildList("ffff", static_cast<double>(s.Center.x), static_cast<double>(s.Center.y),
                   static_cast<double>(s.Center.z), static_cast<double>(s.Radius));
    return Result(list);
  });
}

P Py_SetCylinder(P self, P args) {
  return WithArgs<double, double, double, double, double, double, double, double>(
      self, args, "ffffffff",
      [](G o, double cx, double cy, double cz, double ax, double ay, double az, double h, double r) {
        // The eight numbers are taken in script order: three for the first vector, three for the
        // second, then h and r. All share one type, so nothing catches a swapped pair.
        const auto f = [](double v) { return static_cast<float>(v); };
        o.SetCylinder(ZVector3(f(cx), f(cy), f(cz)), ZVector3(f(ax), f(ay), f(az)), f(h), f(r));
        return One();
      });
}

P Py_AssignChainSound(P self, P args) {
  return AnimateIfAny<int, int, O>(self, args, "iiO", [](A a, int id, int i, O& sound) {
    ZSound3DEx* emitter = ZPySound3DEx::GetEmitter(sound.GetObject());
    // Tested before the assignment, so a value that yields no emitter leaves the chain's present
    // sound alone.
    if (emitter == nullptr) return Zero();
    a.AssignChainSound(id, i, emitter);
    return One();
  });
}

P Py_DetachFromParent(P self, P) {
  return NoArgs(self, [](G o) {
    Held held(&o); // the parent held the object
    o.DetachFromParent();
    return One();
  });
}

P Py_SetRotationInheritance(P self, P args) {
  return WithArgs<int>(self, args, "i", [](G o, int on) {
    if (on != 0)
      o.SetFlags(GO_INHERIT_ROTATION);
    else
      o.ClearFlags(GO_INHERIT_ROTATION);
    return One();
  });
}

P Py_CreateSoundEx(P self, P) { return NoArgs(self, [](G o) { return Result(o.CreateSoundEx()); }); }

P Py_GetBonesArray(P self, P) {
  return NoArgs(self, [](G o) {
    // No skeleton answers None, but a skeleton whose root is not a bone answers an empty list, as
    // BonesOf gathers nothing from it.
    if (o.GetSkeleton() == nullptr) return None();
    ZPythonObject list;
    list.NewList(0);
    for (ZBone* bone : BonesOf(o.GetSkeleton())) list.Append(bone->GetPyObject());
    return Result(list);
  });
}

P Py_SetGroupID(P self, P args) {
  return SetIntPrinting(self, args, [](G o, int v) { o.GroupID = v; });
}
P Py_GetGroupID(P self, P) { return NoArgs(self, [](G o) { return Int(o.GroupID); }); }
// The script asks the opposite of what the object tells: visible gives 0, not visible gives 1.
P Py_IsInFogOfWar(P self, P) { return NoArgs(self, [](G o) { return Int(o.IsVisibleInFogOfWar() ? 0 : 1); }); }

// ROW(GetPos) becomes {"GetPos", Py_GetPos, METH_VARARGS, nullptr}, so a function must be called
// Py_ plus its script name to be listed this way.
#define ROW(name) {#name, Py_##name, METH_VARARGS, nullptr}
// SetPosition and GetPosition are second names for SetPos and GetPos and are written out because
// ROW cannot give a function another name. The null row ends the table and must stay last.
PyMethodDef g_GraphObjectBaseMethods[] = {
    ROW(CreateInnerData),
    ROW(GetNumberOfSubs),
    ROW(GetNumberOfChildren),
    ROW(GetChild),
    ROW(AddChild),
    ROW(SetPriority),
    ROW(GetPriority),
    ROW(SetPos),
    ROW(SetLocalPos),
    ROW(GetLocalPos),
    {"SetPosition", Py_SetPos, METH_VARARGS, nullptr},
    ROW(GetPos),
    {"GetPosition", Py_GetPos, METH_VARARGS, nullptr},
    ROW(GetScale),
    ROW(SetScale),
    ROW(Scale),
    ROW(RemoveChild),
    ROW(GetScene),
    ROW(SetScene),
    ROW(GetMentalityPart),
    ROW(SetMentalityPart),
    ROW(Rotate),
    ROW(ResetXForm),
    ROW(ClearAnimationChains),
    ROW(AddAnimationChain),
    ROW(SetAnimationRealTime),
    ROW(SetAnimationChain),
    ROW(GetAnimationChain),
    ROW(SetChainDynamic),
    ROW(SetChainFrameRate),
    ROW(GetChainFrameRate),
    ROW(GetChainFramesCount),
    ROW(SetChainLooped),
    ROW(SetChainNextChain),
    ROW(GetChainTranslation),
    ROW(AddEndAnimationFunction),
    ROW(RemoveEndAnimationFunction),
    ROW(AddKeyAnimationFunction),
    ROW(RemoveKeyAnimationFunction),
    ROW(RunAnimationTime),
    ROW(SetForwardAnimationFlag),
    ROW(Changed),
    ROW(SetVisible),
    ROW(IsVisible),
    ROW(GetBoneByName),
    ROW(FreezeAnimation),
    ROW(SetAnimationPriority),
    ROW(GetObjectPassibility),
    ROW(GetCollidingVolumeType),
    ROW(SetCollidingVolumeType),
    ROW(SetSphere),
    ROW(GetSphere),
    ROW(SetCylinder),
    ROW(AssignChainSound),
    ROW(DetachFromParent),
    ROW(SetRotationInheritance),
    ROW(CreateSoundEx),
    ROW(GetBonesArray),
    ROW(SetGroupID),
    ROW(GetGroupID),
    ROW(IsInFogOfWar),
    {nullptr, nullptr, 0, nullptr},
};
#undef ROW

// Runs on every NewBound, which is harmless for the list because RegisterType skips a type it
// already has. A type that could not be readied is never registered.
bool ReadyType() {
  if (!ZPyBinding::InitType(g_GraphObjectBaseType, "GraphObjectBase", ZPyGraphObjectBase::Dealloc,
                            ZPyGraphObjectBase::GetAttr))
    return false;
  ZPyGraphObjectBase::RegisterType(&g_GraphObjectBaseType);
  return true;
}

} // namespace

// The reference is added only once the script object exists, so a failed allocation leaves the
// object's count unchanged; Dealloc gives it back. AttachScriptObject is not called here, so
// recording the script object is left to the caller.
PyObject* ZPyGraphObjectBase::NewBound(ZGraphObjectBase* object) {
  if (object == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* script = ZPyBinding::NewScriptObject(g_GraphObjectBaseType);
  if (script == nullptr) return nullptr;
  script->Inner_p = static_cast<ZResource*>(object);
  object->AddRef();
  return reinterpret_cast<PyObject*>(script);
}

PyObject* ZPyGraphObjectBase::GetAttr(PyObject* self, char* name) {
  const ZPyMethodChain chain{g_GraphObjectBaseMethods, nullptr};
  PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
  // A pending error is returned as it is. Going on to the Resource lookup with it set would mix
  // this failure with the outcome of the next search.
  if (found != nullptr || PyErr_Occurred()) return found;
  return ZPyResource::GetAttr(self, name);
}

// The inner pointer is cleared first, so nothing that runs during the release can reach the object
// through this script object. ForgetScriptObject must come before Release: an object still held
// elsewhere would otherwise keep a pointer to freed memory, and after Release the object may be
// gone.
void ZPyGraphObjectBase::Dealloc(PyObject* self) {
  ZGraphObjectBase* object = InnerOf(self);
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (object != nullptr) {
    object->ForgetScriptObject();
    object->Release();
  }
  Py_TYPE(self)->tp_free(self);
}

// Keeps the pointer itself, so the type record must live as long as the program uses the list.
// Null and repeated types are ignored.
void ZPyGraphObjectBase::RegisterType(PyTypeObject* type) {
  std::vector<PyTypeObject*>& types = GraphObjectTypes();
  if (type != nullptr && std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
}

// The type check guards the cast in InnerOf, which takes it on trust that the value is a script
// object with a resource inside. Types are compared exactly, so a type derived from a registered
// one does not count.
ZGraphObjectBase* ZPyGraphObjectBase::GetGraphObject(PyObject* object) {
  if (object == nullptr) return nullptr;
  const std::vector<PyTypeObject*>& types = GraphObjectTypes();
  if (std::find(types.begin(), types.end(), Py_TYPE(object)) == types.end()) return nullptr;
  return InnerOf(object);
}

// Replaces any earlier lookup; passing null takes it away again.
void ZPyGraphObjectBase::SetProcessorLookup(ProcessorLookup lookup) { Processors() = lookup; }

ZUnitPart* ZPyGraphObjectBase::GetProcessor(PyObject* object) {
  return object != nullptr && Processors() != nullptr ? Processors()(object) : nullptr;
}
