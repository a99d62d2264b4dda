/*
 * Gives scripts control over one pass of a material: its textures, texture coordinate modifiers,
 * colour generation and render state. The table maps script names to static methods; these fetch
 * the pass from Inner_p, unpack the arguments, and either call the pass or go through a shared
 * helper that reads or writes one field by pointer to member. Parsing comes before any change, so
 * a refused call leaves the pass as it was. The object owes its pass one reference, taken in
 * NewBound or Py_CreateInnerData and given back in Unbind, which must run before the object's
 * memory is freed.
 */
#include "render/ZPyShaderPass.h"

#include "core/ZAssert.h"
#include "core/ZPyBinding.h"
#include "render/ZPyTexture.h"
#include "render/ZRenderTypes.h"
#include "render/ZShaderPass.h"
#include "render/ZTCModScale.h"
#include "render/ZTexture.h"

namespace {

using P = ZPyShaderPass;

// Scripts find methods by these strings, so a method missing from the table cannot be reached, and
// a renamed row breaks the scripts that call it. The closing row of nulls marks the end.
PyMethodDef g_ShaderPassMethods[] = {
    {"CreateInnerData", P::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"AddTexture", P::Py_AddTexture, METH_VARARGS, nullptr},
    {"ResetTextures", P::Py_ResetTextures, METH_VARARGS, nullptr},
    {"ResetTCMods", P::Py_ResetTCMods, METH_VARARGS, nullptr},
    {"AddTCModShift", P::Py_AddTCModShift, METH_VARARGS, nullptr},
    {"AddTCModScale", P::Py_AddTCModScale, METH_VARARGS, nullptr},
    {"AddTCModScroll", P::Py_AddTCModScroll, METH_VARARGS, nullptr},
    {"AddTCModRotate", P::Py_AddTCModRotate, METH_VARARGS, nullptr},
    {"AddTCModRotateOnce", P::Py_AddTCModRotateOnce, METH_VARARGS, nullptr},
    {"AddTCModTurb", P::Py_AddTCModTurb, METH_VARARGS, nullptr},
    {"SetTCGenEnvironment", P::Py_SetTCGenEnvironment, METH_VARARGS, nullptr},
    {"SetTCGenPlanar", P::Py_SetTCGenPlanar, METH_VARARGS, nullptr},
    {"SetColorGenCopyAlphaToRGB", P::Py_SetColorGenCopyAlphaToRGB, METH_VARARGS, nullptr},
    {"SetColorGenSetRGBA", P::Py_SetColorGenSetRGBA, METH_VARARGS, nullptr},
    {"SetColorGenSetRGB", P::Py_SetColorGenSetRGB, METH_VARARGS, nullptr},
    {"SetColorGenNoise", P::Py_SetColorGenNoise, METH_VARARGS, nullptr},
    {"SetColorGenIntensityNoise", P::Py_SetColorGenIntensityNoise, METH_VARARGS, nullptr},
    {"GetNumberOfTextures", P::Py_GetNumberOfTextures, METH_VARARGS, nullptr},
    {"GetTextureName", P::Py_GetTextureName, METH_VARARGS, nullptr},
    {"GetTexture", P::Py_GetTexture, METH_VARARGS, nullptr},
    {"GetAnimationRate", P::Py_GetAnimationRate, METH_VARARGS, nullptr},
    {"SetAnimationRate", P::Py_SetAnimationRate, METH_VARARGS, nullptr},
    {"GetNumberOfTCMods", P::Py_GetNumberOfTCMods, METH_VARARGS, nullptr},
    {"GetTCMod", P::Py_GetTCMod, METH_VARARGS, nullptr},
    {"SetTexture", P::Py_SetTexture, METH_VARARGS, nullptr},
    {"SetVertexLight", P::Py_SetVertexLight, METH_VARARGS, nullptr},
    {"SetBlendFunc", P::Py_SetBlendFunc, METH_VARARGS, nullptr},
    {"SetCullFace", P::Py_SetCullFace, METH_VARARGS, nullptr},
    {"SetCullMode", P::Py_SetCullMode, METH_VARARGS, nullptr},
    {"SetDepthFunc", P::Py_SetDepthFunc, METH_VARARGS, nullptr},
    {"SetAlphaTest", P::Py_SetAlphaTest, METH_VARARGS, nullptr},
    {"SetAlphaFunc", P::Py_SetAlphaFunc, METH_VARARGS, nullptr},
    {"SetAlphaRef", P::Py_SetAlphaRef, METH_VARARGS, nullptr},
    {"SetDepthMask", P::Py_SetDepthMask, METH_VARARGS, nullptr},
    {"SetGlow", P::Py_SetGlow, METH_VARARGS, nullptr},
    {"SetGlowSize", P::Py_SetGlowSize, METH_VARARGS, nullptr},
    {"GetVertexLight", P::Py_GetVertexLight, METH_VARARGS, nullptr},
    {"GetBlendFunc", P::Py_GetBlendFunc, METH_VARARGS, nullptr},
    {"GetCullFace", P::Py_GetCullFace, METH_VARARGS, nullptr},
    {"GetCullMode", P::Py_GetCullMode, METH_VARARGS, nullptr},
    {"GetDepthFunc", P::Py_GetDepthFunc, METH_VARARGS, nullptr},
    {"GetAlphaTest", P::Py_GetAlphaTest, METH_VARARGS, nullptr},
    {"GetAlphaFunc", P::Py_GetAlphaFunc, METH_VARARGS, nullptr},
    {"GetAlphaRef", P::Py_GetAlphaRef, METH_VARARGS, nullptr},
    {"GetDepthMask", P::Py_GetDepthMask, METH_VARARGS, nullptr},
    {"GetGlow", P::Py_GetGlow, METH_VARARGS, nullptr},
    {"GetGlowSize", P::Py_GetGlowSize, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// The factory is a module function, since a script needs it before it has any ShaderPass object to
// call a method on.
PyMethodDef g_ShaderPassModuleFunctions[] = {
    {"ShaderPass_CreateNew", P::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject g_ShaderPassType;

// Must succeed before an object of this type is made; NewBound, CreateNew and InitModule give up
// when it does not.
bool ReadyType() { return ZPyBinding::InitType(g_ShaderPassType, "ShaderPass", P::Dealloc, P::GetAttr); }

ZShaderPass* InnerOf(PyObject* self) { return ZPyBinding::Inner<ZShaderPass>(self); }

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }
PyObject* None() { return ZPyBinding::Result(ZPythonObject::PyNone); }
// Flags reach scripts as the ints 1 and 0, the same values that the setters use for done and
// refused.
PyObject* Bool(bool value) { return value ? One() : Zero(); }

// Unpacks the arguments into doubles; false (the error cleared) when they do not parse.
bool ParseFloats(PyObject* args, const char* format, double* a, double* b = nullptr, double* c = nullptr,
                 double* d = nullptr) {
  // Four pointers are passed whatever the format says, and the format decides how many are filled:
  // "ff" fills a and b and leaves the null c and d alone. A format must therefore never ask for
  // more values than the caller gave addresses for. The targets are doubles even though the letter
  // is "f".
  if (ZPythonObject(args).ParseArgs(format, a, b, c, d)) return true;
  ZPyBinding::ClearError(0);
  return false;
}

bool ParseInt(PyObject* args, int* value) {
  if (ZPythonObject(args).ParseArgs("i", value)) return true;
  ZPyBinding::ClearError(0);
  return false;
}

// A slot index of the pass from one int argument; false when it does not parse or is out of range.
bool ParseSlot(const ZShaderPass& pass, PyObject* args, std::size_t* slot) {
  int index = 0;
  if (!ParseInt(args, &index)) return false;
  // The sign is tested before the cast, as -1 turned into a size_t would be a huge number. With 2
  // textures only 0 and 1 pass; with none, every index is refused. *slot is written only on
  // success, so callers must not rely on it after false.
  if (index < 0 || static_cast<std::size_t>(index) >= pass.Textures_v.size()) return false;
  *slot = static_cast<std::size_t>(index);
  return true;
}

// One body for the boolean settings: the caller names the field by pointer to member. Any non-zero
// int stores true, and the answer 1 reports that the store happened, even when the flag was set to
// false.
PyObject* SetFlag(PyObject* self, PyObject* args, bool ZShaderPass::*flag) {
  ZShaderPass* pass = InnerOf(self);
  int value = 0;
  if (pass == nullptr || !ParseInt(args, &value)) return Zero();
  pass->*flag = value != 0;
  return One();
}

// Stores the int as it comes, without a range check. A field whose value is used as a table index
// belongs in SetComparison instead.
PyObject* SetInt(PyObject* self, PyObject* args, int ZShaderPass::*field) {
  ZShaderPass* pass = InnerOf(self);
  int value = 0;
  if (pass == nullptr || !ParseInt(args, &value)) return Zero();
  pass->*field = value;
  return One();
}

// A comparison: values above ZCmp_Always raise the assertion; anything outside
// the table is refused, as it indexes the back end's comparison table.
PyObject* SetComparison(PyObject* self, PyObject* args, int ZShaderPass::*field, const char* function) {
  ZShaderPass* pass = InnerOf(self);
  int i = 0;
  if (pass == nullptr || !ParseInt(args, &i)) return Zero();
  // Too large a value raises the assertion and is then refused by the next line; a value below
  // ZCmp_Never is refused silently. The function name is passed in because __LINE__ is the same
  // for both setters that come through here.
  if (i > ZCmp_Always) AssertFailed("i <= ZCmp_Always", __FILE__, __LINE__, function);
  if (i < ZCmp_Never || i > ZCmp_Always) return Zero();
  pass->*field = i;
  return One();
}

PyObject* SetFloat(PyObject* self, PyObject* args, float ZShaderPass::*field) {
  ZShaderPass* pass = InnerOf(self);
  // The value is parsed as a double and narrowed when stored, so the field keeps only float
  // precision.
  double value = 0.0;
  if (pass == nullptr || !ParseFloats(args, "f", &value)) return Zero();
  pass->*field = static_cast<float>(value);
  return One();
}

PyObject* GetFlag(PyObject* self, bool ZShaderPass::*flag) {
  ZShaderPass* pass = InnerOf(self);
  // An unbound object gives the same 0 as a flag that is off.
  if (pass == nullptr) return Zero();
  return Bool(pass->*flag);
}

PyObject* GetInt(PyObject* self, int ZShaderPass::*field) {
  ZShaderPass* pass = InnerOf(self);
  if (pass == nullptr) return Zero();
  return PyLong_FromLong(pass->*field);
}

PyObject* GetFloat(PyObject* self, float ZShaderPass::*field) {
  ZShaderPass* pass = InnerOf(self);
  // The unbound answer is the int 0, while a bound pass gives a Python float. Widening shows the
  // float's rounding: 0.1 stored through SetFloat reads back as about 0.10000000149, whereas 0.5
  // comes back exactly.
  if (pass == nullptr) return Zero();
  return PyFloat_FromDouble(pass->*field);
}

// The type of Texture script objects, taken from an unbound one.
PyTypeObject* TextureType() {
  // The lambda runs once, on the first call, and its result is kept for the life of the program.
  // That includes a null: if the probe cannot be made that first time, TextureOf goes on answering
  // null.
  static PyTypeObject* type = [] {
    // Steal takes over the reference that CreateNew returned, so the probe object goes away with
    // the wrapper instead of leaking.
    ZPythonObject probe = ZPythonObject::Steal(ZPyTexture::CreateNew(nullptr, nullptr));
    if (probe.GetObject() == nullptr) {
      ZPyBinding::ClearError(0);
      return static_cast<PyTypeObject*>(nullptr);
    }
    // The type is read while the probe is still alive; after Clear the object may no longer exist.
    PyTypeObject* found = Py_TYPE(probe.GetObject());
    probe.Clear(); // a static type outlives its objects
    return found;
  }();
  return type;
}

// The texture a bound Texture script object stands for, null for anything else.
ZTexture* TextureOf(PyObject* object) {
  PyTypeObject* type = TextureType();
  // The type has to be checked before Inner, which would otherwise read a foreign object's memory
  // as if it held a texture pointer.
  if (object == nullptr || type == nullptr || Py_TYPE(object) != type) return nullptr;
  ZTexture* texture = ZPyBinding::Inner<ZTexture>(object);
  // Covers a Texture object with nothing bound to it as well as one bound to some other class of
  // resource. The returned pointer carries no added reference, so it is good only while something
  // else keeps the texture alive.
  if (texture == nullptr || texture->GetClassId() != ZGraphObjClassId_Texture) return nullptr;
  return texture;
}

// Lets go of the bound pass: it forgets this script object and loses its reference.
void Unbind(PyObject* self) {
  ZShaderPass* pass = InnerOf(self);
  // Clearing Inner_p first means that nothing run by the release can reach a dying pass through
  // this object. A call on an unbound object stops at the null test.
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = nullptr;
  if (pass == nullptr) return;
  pass->ForgetScriptObject();
  pass->Release();
}

} // namespace

// ZPyMaterial::RegisterScriptTypes puts this function in the ShaderPass module slot. Without a
// usable type the factory is left out.
void ZPyShaderPass::InitModule() {
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_ShaderPassModuleFunctions);
}

// Used as the maker that ZPyMaterial installs in ZShaderPass. The added reference keeps the pass
// alive for the script even after Py_RemovePass has taken it out of its material. Telling the pass
// about its new object is not done here.
PyObject* ZPyShaderPass::NewBound(ZShaderPass* pass) {
  if (pass == nullptr || !ReadyType()) return nullptr;
  ZPyScriptObject* object = ZPyBinding::NewScriptObject(g_ShaderPassType);
  if (object == nullptr) return nullptr;
  object->Inner_p = pass;
  pass->AddRef();
  return reinterpret_cast<PyObject*>(object);
}

PyObject* ZPyShaderPass::CreateNew(PyObject*, PyObject*) {
  if (!ReadyType()) return nullptr;
  // The result has no pass yet; a null from NewScriptObject goes straight back to Python as a
  // failed call.
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_ShaderPassType));
}

PyObject* ZPyShaderPass::GetAttr(PyObject* self, char* name) {
  return ZPyBinding::FindMethod(g_ShaderPassMethods, self, name);
}

void ZPyShaderPass::Dealloc(PyObject* self) {
  // Inner_p sits inside the object, so the pass must be let go before tp_free returns that memory.
  Unbind(self);
  Py_TYPE(self)->tp_free(self);
}

PyObject* ZPyShaderPass::Py_CreateInnerData(PyObject* self, PyObject*) {
  // Only this object's hold on the earlier pass ends here. If a material still lists that pass it
  // lives on there, and the new pass does not take its place in the material.
  Unbind(self);
  ZShaderPass* pass = new ZShaderPass(); // no material (the constructor asserts); default settings
  reinterpret_cast<ZPyScriptObject*>(self)->Inner_p = pass;
  // No AddRef: the count that new starts with is the one Unbind gives back.
  pass->AttachScriptObject(self);
  return One();
}

PyObject* ZPyShaderPass::Py_AddTexture(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  const char* name = nullptr;
  if (pass == nullptr) return Zero();
  if (!ZPythonObject(args).ParseArgs("s", &name) || name == nullptr) {
    ZPyBinding::ClearError(0);
    return Zero();
  }
  // The answer 1 means only that a name was parsed. A texture that cannot be found still shows up
  // later, as None from Py_GetTexture.
  pass->AddTexture(name);
  return One();
}

PyObject* ZPyShaderPass::Py_ResetTextures(PyObject* self, PyObject*) {
  ZShaderPass* pass = InnerOf(self);
  if (pass == nullptr) return Zero();
  // Slot numbers a script remembered from before the reset should not be used again; fetch the
  // count anew with GetNumberOfTextures.
  pass->ResetTextures();
  return One();
}

PyObject* ZPyShaderPass::Py_ResetTCMods(PyObject* self, PyObject*) {
  ZShaderPass* pass = InnerOf(self);
  if (pass == nullptr) return Zero();
  pass->ResetTCMods();
  return One();
}

PyObject* ZPyShaderPass::Py_AddTCModShift(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  double u = 0.0, v = 0.0;
  // Both numbers are required; a single argument fails to parse and adds nothing.
  if (pass == nullptr || !ParseFloats(args, "ff", &u, &v)) return Zero();
  pass->AddTCModShift(static_cast<float>(u), static_cast<float>(v));
  return One();
}

PyObject* ZPyShaderPass::Py_AddTCModScale(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  double u = 0.0, v = 0.0;
  if (pass == nullptr || !ParseFloats(args, "ff", &u, &v)) return Zero();
  ZTCModScale* modifier = pass->AddTCModScale(static_cast<float>(u), static_cast<float>(v));
  // Unlike the other AddTCMod methods this one answers with the modifier's script object, so the
  // script can keep hold of the scale and work on it later. A refusal is still the int 0, which a
  // script should test for before using the result.
  return ZPyBinding::Result(modifier->GetPyObject());
}

PyObject* ZPyShaderPass::Py_AddTCModScroll(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  double u = 0.0, v = 0.0;
  if (pass == nullptr || !ParseFloats(args, "ff", &u, &v)) return Zero();
  pass->AddTCModScroll(static_cast<float>(u), static_cast<float>(v));
  return One();
}

PyObject* ZPyShaderPass::Py_AddTCModRotate(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  double degrees = 0.0;
  if (pass == nullptr || !ParseFloats(args, "f", &degrees)) return Zero();
  pass->AddTCModRotate(static_cast<float>(degrees));
  return One();
}

PyObject* ZPyShaderPass::Py_AddTCModRotateOnce(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  double degrees = 0.0;
  if (pass == nullptr || !ParseFloats(args, "f", &degrees)) return Zero();
  pass->AddTCModRotateOnce(static_cast<float>(degrees));
  return One();
}

PyObject* ZPyShaderPass::Py_AddTCModTurb(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
  // The four numbers go to the pass in the order the script gave them; no default is filled in for
  // a missing one.
  if (pass == nullptr || !ParseFloats(args, "ffff", &a, &b, &c, &d)) return Zero();
  pass->AddTCModTurb(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), static_cast<float>(d));
  return One();
}

PyObject* ZPyShaderPass::Py_SetTCGenEnvironment(PyObject* self, PyObject*) {
  ZShaderPass* pass = InnerOf(self);
  if (pass != nullptr) pass->SetTCGenEnvironment();
  // The answer is 0 with or without a pass, so a script cannot tell from it whether the setting
  // was made.
  return Zero();
}

PyObject* ZPyShaderPass::Py_SetTCGenPlanar(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  double a = 0.0, b = 0.0, c = 0.0, d = 0.0;
  if (pass == nullptr || !ParseFloats(args, "ffff", &a, &b, &c, &d)) return Zero();
  pass->SetTCGenPlanar(static_cast<float>(a), static_cast<float>(b), static_cast<float>(c), static_cast<float>(d));
  // As with SetTCGenEnvironment, 0 is also the answer after the planar setting has been made.
  return Zero();
}

PyObject* ZPyShaderPass::Py_SetColorGenCopyAlphaToRGB(PyObject* self, PyObject*) {
  ZShaderPass* pass = InnerOf(self);
  if (pass != nullptr) pass->SetColorGenCopyAlphaToRGB();
  // The same 0 comes back whether a pass was bound or not.
  return Zero();
}

PyObject* ZPyShaderPass::Py_SetColorGenSetRGBA(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
  // Needs exactly four numbers. A script that has only three has to call SetColorGenSetRGB, whose
  // format expects no alpha.
  if (pass == nullptr || !ParseFloats(args, "ffff", &r, &g, &b, &a)) return Zero();
  pass->SetColorGenSetRGBA(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
  return One();
}

PyObject* ZPyShaderPass::Py_SetColorGenSetRGB(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  double r = 0.0, g = 0.0, b = 0.0;
  if (pass == nullptr || !ParseFloats(args, "fff", &r, &g, &b)) return Zero();
  pass->SetColorGenSetRGB(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
  return One();
}

PyObject* ZPyShaderPass::Py_SetColorGenNoise(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
  if (pass == nullptr || !ParseFloats(args, "ffff", &r, &g, &b, &a)) return Zero();
  pass->SetColorGenNoise(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
  return One();
}

PyObject* ZPyShaderPass::Py_SetColorGenIntensityNoise(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  double intensity = 0.0, alpha = 0.0;
  // Takes one intensity for the colour and a separate alpha, where SetColorGenNoise wants a number
  // for each of the four channels.
  if (pass == nullptr || !ParseFloats(args, "ff", &intensity, &alpha)) return Zero();
  pass->SetColorGenIntensityNoise(static_cast<float>(intensity), static_cast<float>(alpha));
  return One();
}

PyObject* ZPyShaderPass::Py_GetNumberOfTextures(PyObject* self, PyObject*) {
  ZShaderPass* pass = InnerOf(self);
  // 0 may mean an unbound object or a pass with no textures.
  if (pass == nullptr) return Zero();
  return PyLong_FromSize_t(pass->Textures_v.size());
}

PyObject* ZPyShaderPass::Py_GetTextureName(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  std::size_t slot = 0;
  if (pass == nullptr || !ParseSlot(*pass, args, &slot)) return Zero();
  // The name is stored in the slot beside the texture pointer, so it can be read even when the
  // texture itself was not found.
  return ZPyBinding::Result(ZPythonObject(pass->Textures_v[slot].Name.c_str()));
}

PyObject* ZPyShaderPass::Py_GetTexture(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  std::size_t slot = 0;
  // Three answers are possible: the int 0 for an unbound object or a bad slot, None for a valid
  // slot without a texture, and otherwise the Texture object.
  if (pass == nullptr || !ParseSlot(*pass, args, &slot)) return Zero();
  ZTexture* texture = pass->Textures_v[slot].Texture_p;
  if (texture == nullptr) return None(); // the slot's texture was not found
  return ZPyBinding::Result(texture->GetPyObject());
}

PyObject* ZPyShaderPass::Py_GetAnimationRate(PyObject* self, PyObject*) {
  return GetFloat(self, &ZShaderPass::AnimationRate);
}

PyObject* ZPyShaderPass::Py_SetAnimationRate(PyObject* self, PyObject* args) {
  return SetFloat(self, args, &ZShaderPass::AnimationRate);
}

PyObject* ZPyShaderPass::Py_GetNumberOfTCMods(PyObject* self, PyObject*) {
  ZShaderPass* pass = InnerOf(self);
  if (pass == nullptr) return Zero();
  // Counts the modifiers appended by the AddTCMod methods; ResetTCMods is the way for a script to
  // start over.
  return PyLong_FromSize_t(pass->TCMods_vp.size());
}

PyObject* ZPyShaderPass::Py_GetTCMod(PyObject* self, PyObject*) { return InnerOf(self) != nullptr ? One() : Zero(); }

PyObject* ZPyShaderPass::Py_SetTexture(PyObject* self, PyObject* args) {
  ZShaderPass* pass = InnerOf(self);
  if (pass == nullptr) return Zero();
  int index = 0;
  ZPythonObject object;
  // "iO" takes a slot number and an object of any kind, so the parse says nothing about the
  // object's type; TextureOf checks that below.
  if (!ZPythonObject(args).ParseArgs("iO", &index, &object)) {
    ZPyBinding::ClearError(0);
    return Zero();
  }
  // This method replaces the texture of an existing slot and never appends: with 2 textures, index
  // 2 answers 0. New slots come from AddTexture.
  if (index < 0 || static_cast<std::size_t>(index) >= pass->Textures_v.size()) return Zero();
  ZTexture* texture = TextureOf(object.GetObject());
  // None is refused as well, so a slot cannot be emptied through this call.
  if (texture == nullptr) return Zero();
  pass->SetTexture(index, texture);
  return One();
}

PyObject* ZPyShaderPass::Py_SetVertexLight(PyObject* self, PyObject* args) {
  return SetFlag(self, args, &ZShaderPass::VertexLight);
}

PyObject* ZPyShaderPass::Py_SetBlendFunc(PyObject* self, PyObject* args) {
  // Any int is accepted, so the script is responsible for passing a value the renderer knows.
  return SetInt(self, args, &ZShaderPass::BlendFunc);
}

PyObject* ZPyShaderPass::Py_SetCullFace(PyObject* self, PyObject* args) {
  return SetFlag(self, args, &ZShaderPass::CullFace);
}

PyObject* ZPyShaderPass::Py_SetCullMode(PyObject* self, PyObject* args) {
  // CullMode is an int of its own beside the CullFace flag; setting one does not change the other
  // here.
  return SetInt(self, args, &ZShaderPass::CullMode);
}

PyObject* ZPyShaderPass::Py_SetDepthFunc(PyObject* self, PyObject* args) {
  // The string is the name the assertion reports, so it has to follow the method if that is
  // renamed.
  return SetComparison(self, args, &ZShaderPass::DepthFunc, "ZPyShaderPass::Py_SetDepthFunc");
}

PyObject* ZPyShaderPass::Py_SetAlphaTest(PyObject* self, PyObject* args) {
  return SetFlag(self, args, &ZShaderPass::AlphaTest);
}

PyObject* ZPyShaderPass::Py_SetAlphaFunc(PyObject* self, PyObject* args) {
  return SetComparison(self, args, &ZShaderPass::AlphaFunc, "ZPyShaderPass::Py_SetAlphaFunc");
}

PyObject* ZPyShaderPass::Py_SetAlphaRef(PyObject* self, PyObject* args) {
  return SetFloat(self, args, &ZShaderPass::AlphaRef);
}

PyObject* ZPyShaderPass::Py_SetDepthMask(PyObject* self, PyObject* args) {
  // Py_GetPass turns DepthMask off on a pass it appends after the first; a script that wants such
  // a pass to write depth has to switch it back on here.
  return SetFlag(self, args, &ZShaderPass::DepthMask);
}

PyObject* ZPyShaderPass::Py_SetGlow(PyObject* self, PyObject* args) { return SetFlag(self, args, &ZShaderPass::Glow); }

PyObject* ZPyShaderPass::Py_SetGlowSize(PyObject* self, PyObject* args) {
  return SetFloat(self, args, &ZShaderPass::GlowSize);
}

// The getters from here on ignore their arguments and leave the pass unchanged. They read the same
// fields that the setters write, so a stored value comes straight back, flags as 0 or 1.
PyObject* ZPyShaderPass::Py_GetVertexLight(PyObject* self, PyObject*) { return GetFlag(self, &ZShaderPass::VertexLight); }
PyObject* ZPyShaderPass::Py_GetBlendFunc(PyObject* self, PyObject*) { return GetInt(self, &ZShaderPass::BlendFunc); }
PyObject* ZPyShaderPass::Py_GetCullFace(PyObject* self, PyObject*) { return GetFlag(self, &ZShaderPass::CullFace); }
PyObject* ZPyShaderPass::Py_GetCullMode(PyObject* self, PyObject*) { return GetInt(self, &ZShaderPass::CullMode); }
// Gives the ZCmp number, which can be handed back to SetDepthFunc unchanged.
PyObject* ZPyShaderPass::Py_GetDepthFunc(PyObject* self, PyObject*) { return GetInt(self, &ZShaderPass::DepthFunc); }
PyObject* ZPyShaderPass::Py_GetAlphaTest(PyObject* self, PyObject*) { return GetFlag(self, &ZShaderPass::AlphaTest); }
PyObject* ZPyShaderPass::Py_GetAlphaFunc(PyObject* self, PyObject*) { return GetInt(self, &ZShaderPass::AlphaFunc); }
// Answers a float when bound, subject to the float rounding described at GetFloat.
PyObject* ZPyShaderPass::Py_GetAlphaRef(PyObject* self, PyObject*) { return GetFloat(self, &ZShaderPass::AlphaRef); }
PyObject* ZPyShaderPass::Py_GetDepthMask(PyObject* self, PyObject*) { return GetFlag(self, &ZShaderPass::DepthMask); }
PyObject* ZPyShaderPass::Py_GetGlow(PyObject* self, PyObject*) { return GetFlag(self, &ZShaderPass::Glow); }
PyObject* ZPyShaderPass::Py_GetGlowSize(PyObject* self, PyObject*) { return GetFloat(self, &ZShaderPass::GlowSize); }
