/*
 * Lets scripts drive a screen panel through a table of named methods. GetAttr finds the row for a
 * name, and the function in it fetches the bound billboard, unpacks the argument tuple and passes
 * the values on. An object from CreateNew has no billboard until CreateInnerData runs, while
 * NewBound starts from an existing one. All of them share one static type object, which is made
 * ready on demand and also serves to recognise a Billboard when one is passed in.
 */
#include "scene/script/ZPyBillboard.h"

#include "core/ZPyBinding.h"
#include "render/ZFont.h"
#include "render/ZPyFont.h"
#include "scene/effects/ZBillboard.h"
#include "scene/script/ZPyGraphObjectBinding.h"

#include <climits>
#include <cstdint>

namespace {

using B = ZPyBillboard;
using Binding = ZPyGraphObjectBinding<ZBillboard>;

// The names are the ones scripts use after the dot. Every row is METH_VARARGS, so the functions
// receive a tuple even when they ignore it, and a getter called with extra arguments still
// answers. The null row ends the search and must stay last.
PyMethodDef g_BillboardMethods[] = {
    {"CreateInnerData", B::Py_CreateInnerData, METH_VARARGS, nullptr},
    {"Set", B::Py_Set, METH_VARARGS, nullptr},
    {"SetMaterial", B::Py_SetMaterial, METH_VARARGS, nullptr},
    {"SetColor", B::Py_SetColor, METH_VARARGS, nullptr},
    {"Rotate", B::Py_Rotate, METH_VARARGS, nullptr},
    {"RotateAroundPt", B::Py_RotateAroundPt, METH_VARARGS, nullptr},
    {"SetVisible", B::Py_SetVisible, METH_VARARGS, nullptr},
    {"GetVisible", B::Py_GetVisible, METH_VARARGS, nullptr},
    {"SetFont", B::Py_SetFont, METH_VARARGS, nullptr},
    {"SetTextColor", B::Py_SetTextColor, METH_VARARGS, nullptr},
    {"SetText", B::Py_SetText, METH_VARARGS, nullptr},
    {"SetTextAlignment", B::Py_SetTextAlignment, METH_VARARGS, nullptr},
    {"SetRenderFunc", B::Py_SetRenderFunc, METH_VARARGS, nullptr},
    {"SetTextLeading", B::Py_SetTextLeading, METH_VARARGS, nullptr},
    {"SetTextRowSpacing", B::Py_SetTextRowSpacing, METH_VARARGS, nullptr},
    {"GetTextHeight", B::Py_GetTextHeight, METH_VARARGS, nullptr},
    {"Scroll", B::Py_Scroll, METH_VARARGS, nullptr},
    {"GetTextWidth", B::Py_GetTextWidth, METH_VARARGS, nullptr},
    {"GetFontSize", B::Py_GetFontSize, METH_VARARGS, nullptr},
    {"SetTextOffset", B::Py_SetTextOffset, METH_VARARGS, nullptr},
    {"CheckRefInPoint", B::Py_CheckRefInPoint, METH_VARARGS, nullptr},
    {"HighlightRef", B::Py_HighlightRef, METH_VARARGS, nullptr},
    {"EnableRef", B::Py_EnableRef, METH_VARARGS, nullptr},
    {"GetTextScrollParam", B::Py_GetTextScrollParam, METH_VARARGS, nullptr},
    {"SetTextTopIndex", B::Py_SetTextTopIndex, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyMethodDef g_BillboardModuleFunctions[] = {
    {"Billboard_CreateNew", ZPyBillboard::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Its address is the identity of the type: GetBillboard compares against it, so objects of this
// type must be made from this one variable.
PyTypeObject g_BillboardType;

// Runs at module start and again before each creation or type check, so C++ code can make or test
// a script object without depending on InitModule having run first.
bool ReadyType() { return ZPyBinding::InitType(g_BillboardType, "Billboard", ZPyBillboard::Dealloc, ZPyBillboard::GetAttr); }

PyObject* Zero() { return Binding::Zero(); }
PyObject* One() { return Binding::One(); }

// A packed colour argument: any int from INT_MIN to 0xFFFFFFFF, its low 32 bits taken.
bool ColourValue(const ZPythonObject& object, std::uint32_t* colour) {
  // Read as 64 bits because an unsigned colour with its top bit set does not fit a signed 32-bit
  // int.
  long long v = 0;
  // The two spellings of a colour meet here: -16777216 and 4278190080 both give 0xFF000000.
  // 4294967296 is one past the top and is refused, leaving the output untouched.
  if (!object.GetLongLong(&v) || v < INT_MIN || v > 0xFFFFFFFFLL) return false;
  *colour = static_cast<std::uint32_t>(v & 0xFFFFFFFFLL);
  return true;
}

// A method of one int argument applied to the billboard.
template <class Apply> PyObject* WithInt(PyObject* self, PyObject* args, Apply apply) {
  // The null test comes first in the condition below, so an unbound object answers 0 without its
  // arguments being looked at, and apply can rely on a real billboard and a parsed value.
  ZBillboard* billboard = Binding::InnerOf(self);
  int value = 0;
  if (billboard == nullptr || !ZPythonObject(args).ParseArgs("i", &value)) return Zero();
  apply(*billboard, value);
  return One();
}

// A colour setter of four float arguments.
template <class Apply> bool WithFour(ZBillboard& billboard, PyObject* args, Apply apply) {
  // Values are unpacked as doubles and narrowed to float only when handed to the billboard.
  double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
  // False means apply was not run and the billboard is unchanged. What the script is told is left
  // to the caller, and the two callers differ.
  if (!ZPythonObject(args).ParseArgs("ffff", &r, &g, &b, &a)) return false;
  apply(billboard, static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
  return true;
}

} // namespace

void ZPyBillboard::InitModule() {
  // If the type cannot be made ready, the creation function is not registered either, so scripts
  // do not find it.
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_BillboardModuleFunctions);
}

PyObject* ZPyBillboard::CreateNew(PyObject*, PyObject*) {
  // Creation fails with null, which Python takes as an error, unlike the int 0 that the methods
  // answer.
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_BillboardType));
}

PyObject* ZPyBillboard::NewBound(ZBillboard* billboard) {
  if (!ReadyType()) return nullptr;
  return Binding::NewBound(g_BillboardType, billboard);
}

PyObject* ZPyBillboard::GetAttr(PyObject* self, char* name) {
  return ZPyBinding::FindMethod(g_BillboardMethods, self, name);
}

void ZPyBillboard::Dealloc(PyObject* self) {
  // Unbinding has to come before the memory is freed, since it still reads the billboard out of
  // the script object.
  Binding::Unbind(self);
  Py_TYPE(self)->tp_free(self);
}

ZBillboard* ZPyBillboard::GetBillboard(PyObject* object) {
  // The order matters: Py_TYPE reads through the pointer, so null is ruled out first, and InnerOf
  // may treat the object as a Billboard only once its type has matched. The match is exact, so an
  // object of a derived type would not pass.
  if (object == nullptr || !ReadyType() || Py_TYPE(object) != &g_BillboardType) return nullptr;
  return Binding::InnerOf(object);
}

PyObject* ZPyBillboard::Py_CreateInnerData(PyObject* self, PyObject*) { return Binding::CreateInnerData(self); }

PyObject* ZPyBillboard::Py_Set(PyObject* self, PyObject* args) {
  ZBillboard* billboard = Binding::InnerOf(self);
  double x = 0.0, y = 0.0, width = 0.0, height = 0.0;
  int layer = 0;
  // The layer sits between the position and the size, and the addresses must follow the format's
  // order. Set(10, 20, 1, 200, 50) gives x 10, y 20, layer 1, width 200 and height 50.
  if (billboard == nullptr || !ZPythonObject(args).ParseArgs("ffiff", &x, &y, &layer, &width, &height)) return Zero();
  billboard->Set(static_cast<float>(x), static_cast<float>(y), layer, static_cast<float>(width),
                 static_cast<float>(height));
  return One();
}

PyObject* ZPyBillboard::Py_SetMaterial(PyObject* self, PyObject* args) {
  ZBillboard* billboard = Binding::InnerOf(self);
  ZMaterial* material = nullptr;
  // Success can still leave material null, so the return value, not the pointer, tells a bad
  // argument from a request to clear.
  if (billboard == nullptr || !ZPyMaterialArgument(args, &material)) return Zero();
  billboard->SetMaterial(material); // an unbound Material takes the material away
  return One();
}

PyObject* ZPyBillboard::Py_SetColor(PyObject* self, PyObject* args) {
  ZBillboard* billboard = Binding::InnerOf(self);
  if (billboard == nullptr) return Zero();
  // The result of WithFour is dropped, so after bad arguments the colour stays as it was and the
  // script sees no difference; Py_SetTextColor passes its result on.
  WithFour(*billboard, args, [](ZBillboard& b, float r, float g, float bl, float a) { b.SetColor(r, g, bl, a); });
  return One();
}

PyObject* ZPyBillboard::Py_Rotate(PyObject* self, PyObject* args) {
  ZBillboard* billboard = Binding::InnerOf(self);
  double angle = 0.0;
  if (billboard == nullptr || !ZPythonObject(args).ParseArgs("f", &angle)) return Zero();
  billboard->Rotate(static_cast<float>(angle));
  return One();
}

PyObject* ZPyBillboard::Py_RotateAroundPt(PyObject* self, PyObject* args) {
  ZBillboard* billboard = Binding::InnerOf(self);
  double dx = 0.0, dy = 0.0, angle = 0.0;
  if (billboard == nullptr || !ZPythonObject(args).ParseArgs("fff", &dx, &dy, &angle)) return Zero();
  billboard->RotateAroundPt(static_cast<float>(dx), static_cast<float>(dy), static_cast<float>(angle));
  return One();
}

PyObject* ZPyBillboard::Py_SetVisible(PyObject* self, PyObject* args) {
  // Any nonzero value shows the panel, -1 included.
  return WithInt(self, args, [](ZBillboard& b, int v) { b.Visible_b = v != 0; });
}

PyObject* ZPyBillboard::Py_GetVisible(PyObject* self, PyObject*) {
  ZBillboard* billboard = Binding::InnerOf(self);
  // An unbound object and a hidden billboard give the same answer.
  return billboard != nullptr && billboard->Visible_b ? One() : Zero();
}

PyObject* ZPyBillboard::Py_SetFont(PyObject* self, PyObject* args) {
  ZBillboard* billboard = Binding::InnerOf(self);
  ZPythonObject object;
  int unused = 0;
  // The second argument is ignored but still required: SetFont(font) alone does not unpack and
  // answers 0.
  if (billboard == nullptr || !ZPythonObject(args).ParseArgs("Oi", &object, &unused)) return Zero();
  ZFont* font = ZPyFont::FromObject(object.GetObject());
  // No font here means failure and the current font stays; unlike SetMaterial, this method cannot
  // be used to clear.
  if (font == nullptr) return Zero();
  billboard->SetFont(font);
  return One();
}

PyObject* ZPyBillboard::Py_SetTextColor(PyObject* self, PyObject* args) {
  ZBillboard* billboard = Binding::InnerOf(self);
  if (billboard == nullptr) return Zero();
  const bool ok =
      WithFour(*billboard, args, [](ZBillboard& b, float r, float g, float bl, float a) { b.SetTextColor(r, g, bl, a); });
  return ok ? One() : Zero();
}

PyObject* ZPyBillboard::Py_SetText(PyObject* self, PyObject* args) {
  ZBillboard* billboard = Binding::InnerOf(self);
  const char* text = nullptr;
  if (billboard == nullptr || !ZPythonObject(args).ParseArgs("s", &text)) return Zero();
  // The characters belong to the Python string in args, so the pointer is good only as long as
  // that string lives.
  billboard->SetText(text);
  return One();
}

PyObject* ZPyBillboard::Py_SetTextAlignment(PyObject* self, PyObject* args) {
  return WithInt(self, args, [](ZBillboard& b, int v) { b.SetTextAlignment(v); });
}

PyObject* ZPyBillboard::Py_SetRenderFunc(PyObject* self, PyObject* args) {
  ZBillboard* billboard = Binding::InnerOf(self);
  ZPythonObject callable;
  if (billboard == nullptr || !ZPythonObject(args).ParseArgs("O", &callable)) return Zero();
  // Replaces whatever was stored before. No test for being callable is made at this point, which
  // is also how None gets through.
  billboard->RenderFunc = callable;
  return One();
}

PyObject* ZPyBillboard::Py_SetTextLeading(PyObject* self, PyObject* args) {
  // Written straight to the field without clamping, as the row spacing is below.
  return WithInt(self, args, [](ZBillboard& b, int v) { b.Leading = v; });
}

PyObject* ZPyBillboard::Py_SetTextRowSpacing(PyObject* self, PyObject* args) {
  return WithInt(self, args, [](ZBillboard& b, int v) { b.RowSpacing = v; });
}

PyObject* ZPyBillboard::Py_GetTextHeight(PyObject* self, PyObject*) {
  ZBillboard* billboard = Binding::InnerOf(self);
  if (billboard == nullptr) return Zero();
  return PyLong_FromLong(billboard->LineCount);
}

PyObject* ZPyBillboard::Py_Scroll(PyObject* self, PyObject* args) {
  return WithInt(self, args, [](ZBillboard& b, int v) { b.Scroll(v); });
}

PyObject* ZPyBillboard::Py_GetTextWidth(PyObject* self, PyObject*) {
  ZBillboard* billboard = Binding::InnerOf(self);
  if (billboard == nullptr) return Zero();
  return PyLong_FromLong(billboard->GetTextWidth());
}

PyObject* ZPyBillboard::Py_GetFontSize(PyObject* self, PyObject*) {
  ZBillboard* billboard = Binding::InnerOf(self);
  if (billboard == nullptr) return Zero();
  return PyLong_FromLong(billboard->GetFontSize());
}

PyObject* ZPyBillboard::Py_SetTextOffset(PyObject* self, PyObject* args) {
  ZBillboard* billboard = Binding::InnerOf(self);
  double x = 0.0, y = 0.0;
  if (billboard == nullptr || !ZPythonObject(args).ParseArgs("ff", &x, &y)) return Zero();
  billboard->SetTextOffset(static_cast<float>(x), static_cast<float>(y));
  return One();
}

PyObject* ZPyBillboard::Py_CheckRefInPoint(PyObject* self, PyObject* args) {
  ZBillboard* billboard = Binding::InnerOf(self);
  int x = 0, y = 0;
  if (billboard == nullptr || !ZPythonObject(args).ParseArgs("ii", &x, &y)) return Zero();
  // A miss is -1, but an unbound object or bad arguments answer 0, so a script testing for >= 0
  // takes that failure for a hit.
  return PyLong_FromLong(billboard->CheckRefInPoint(x, y));
}

PyObject* ZPyBillboard::Py_HighlightRef(PyObject* self, PyObject* args) {
  ZBillboard* billboard = Binding::InnerOf(self);
  int id = 0;
  ZPythonObject colour;
  std::uint32_t packed = 0;
  // The colour is taken as an object because Python's "i" refuses values above 2147483647, such as
  // 0xFF00FF00. ColourValue must stay last in the chain, as it reads what ParseArgs has just
  // filled in.
  if (billboard == nullptr || !ZPythonObject(args).ParseArgs("iO", &id, &colour) || !ColourValue(colour, &packed))
    return Zero();
  billboard->HighlightRef(id, packed);
  return One();
}

PyObject* ZPyBillboard::Py_EnableRef(PyObject* self, PyObject* args) {
  ZBillboard* billboard = Binding::InnerOf(self);
  int id = 0, enable = 0;
  ZPythonObject colour;
  std::uint32_t packed = 0;
  // The colour must be given and valid even when enable is 0, otherwise the call changes nothing.
  if (billboard == nullptr || !ZPythonObject(args).ParseArgs("iiO", &id, &enable, &colour) ||
      !ColourValue(colour, &packed))
    return Zero();
  billboard->EnableRef(id, enable != 0, packed);
  return One();
}

PyObject* ZPyBillboard::Py_GetTextScrollParam(PyObject* self, PyObject*) {
  ZBillboard* billboard = Binding::InnerOf(self);
  if (billboard == nullptr) return Zero();
  ZPythonObject list;
  // A snapshot in fixed order: top index 3 with 10 lines visible out of 25 gives [3, 10, 25]. An
  // unbound object has already answered a plain 0, which a script cannot index.
  list.BuildList("iii", billboard->TopIndex, billboard->GetVisibleLineCount(), billboard->LineCount);
  return ZPyBinding::Result(list);
}

PyObject* ZPyBillboard::Py_SetTextTopIndex(PyObject* self, PyObject* args) {
  return WithInt(self, args, [](ZBillboard& b, int v) { b.SetTextTopIndex(v); });
}
