/*
 * Gives scripts a handle on a textured line. A method name goes through GetAttr, which finds it in
 * this type's table or passes it to the graph object lookup; the function found takes the line
 * from the script object with LineOf, checks its arguments and calls the line. A script object
 * from TexturedLine_CreateNew has no line until CreateInnerData binds one, while NewBound starts
 * from a line that exists. InitModule, CreateNew and NewBound each run ReadyType before they use
 * the shared type object.
 */
#include "scene/script/ZPyTexturedLine.h"

#include "core/ZAssert.h"
#include "render/ZMaterial.h"
#include "render/ZPyMaterial.h"
#include "scene/effects/ZTexturedLine.h"
#include "scene/script/ZPyBoundObject.h"
#include "scene/script/ZPyGraphObjectBase.h"

#include <cmath>

namespace {

PyTypeObject g_TexturedLineType;

// The type is registered with the graph object types only once InitType has succeeded, so a type
// that failed to set up is not announced.
bool ReadyType() {
  if (!ZPyBinding::InitType(g_TexturedLineType, "TexturedLine", ZPyTexturedLine::Dealloc, ZPyTexturedLine::GetAttr))
    return false;
  ZPyGraphObjectBase::RegisterType(&g_TexturedLineType);
  return true;
}

PyObject* Zero() { return ZPyBinding::Result(ZPythonObject::PyZero); }
PyObject* One() { return ZPyBinding::Result(ZPythonObject::PyOne); }

ZTexturedLine* LineOf(PyObject* self) { return ZPyBoundObject::InnerOf<ZTexturedLine>(self); }

bool Finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Works without a line, unlike the other methods: this call is what makes LineOf answer non-null
// for an object made by CreateNew.
PyObject* Py_CreateInnerData(PyObject* self, PyObject*) {
  ZPyBoundObject::BindNew(self, new ZTexturedLine());
  return One();
}

// The format takes two end points, two widths, the segment count, three more floats and the
// material name, in the order of the locals. An unbound object answers 0 before its arguments are
// parsed.
PyObject* Py_Create(PyObject* self, PyObject* args) {
  ZTexturedLine* line = LineOf(self);
  double sx = 0, sy = 0, sz = 0, ex = 0, ey = 0, ez = 0, sw = 0, ew = 0, wmin = 0, wmax = 0, amplitude = 0;
  int segments = 0;
  const char* material = nullptr;
  if (line == nullptr || !ZPythonObject(args).ParseArgs("ffffffffifffs", &sx, &sy, &sz, &ex, &ey, &ez, &sw, &ew, &segments,
                                                       &wmin, &wmax, &amplitude, &material))
    return Zero();
  // NaN and infinities are turned away here, before the values are narrowed to float and reach the
  // line's geometry.
  if (!Finite({sx, sy, sz, ex, ey, ez, sw, ew, wmin, wmax, amplitude})) return Zero();
  auto f = [](double v) { return static_cast<float>(v); };
  line->AddRef(); // the material's InitMaterial may bind this script object to another line
  const bool made = line->CreateStraight(ZVector3(f(sx), f(sy), f(sz)), ZVector3(f(ex), f(ey), f(ez)), f(sw), f(ew), segments,
                                         f(wmin), f(wmax), f(amplitude), material);
  // This may drop the last reference, so the result is kept in made and the line is not touched
  // afterwards.
  line->Release();
  return made ? One() : Zero();
}

PyObject* Py_CreateFromGraphObject(PyObject* self, PyObject* args) {
  ZTexturedLine* line = LineOf(self);
  ZPythonObject object;
  double wmin = 0, wmax = 0, amplitude = 0;
  const char* material = nullptr;
  if (line == nullptr || !ZPythonObject(args).ParseArgs("Offfs", &object, &wmin, &wmax, &amplitude, &material)) return Zero();
  // Only a script object that stands for a graph object names one.
  ZGraphObjectBase* skeletonObject = ZPyGraphObjectBase::GetGraphObject(object.GetObject());
  // Both checks come before the line is changed, so a wrong object or a non-finite number leaves
  // it as it was.
  if (skeletonObject == nullptr || !Finite({wmin, wmax, amplitude})) return Zero();
  line->AddRef(); // the material's InitMaterial may bind this script object to another line
  line->Create(skeletonObject, static_cast<float>(wmin), static_cast<float>(wmax), static_cast<float>(amplitude), material);
  line->Release();
  return One();
}

// Three answers are possible: the int 0 without a line, None (after an assertion report) for a
// line without a material, else the material's script object.
PyObject* Py_GetMaterial(PyObject* self, PyObject*) {
  ZTexturedLine* line = LineOf(self);
  if (line == nullptr) return Zero();
  if (line->GetMaterial() == nullptr) {
    AssertFailed("Brother_p->Material_p", __FILE__, __LINE__, "ZPyTexturedLine::Py_GetMaterial");
    return ZPyBinding::Result(ZPythonObject::PyNone);
  }
  return ZPyBinding::Result(line->GetMaterial()->GetPyObject());
}

PyObject* Py_SetMaterial(PyObject* self, PyObject* args) {
  ZTexturedLine* line = LineOf(self);
  ZPythonObject object;
  if (line == nullptr || !ZPythonObject(args).ParseArgs("O", &object)) return Zero();
  ZMaterial* material = ZPyMaterial::GetMaterial(object.GetObject());
  // The null test must come first, as CanAttach is asked about the material itself. A refused
  // material leaves the line with the one it has.
  if (material == nullptr || !ZMaterial::CanAttach(material)) return Zero();
  line->SetMaterial(material);
  return One();
}

// One name makes both the string scripts call and the C++ function, so a method Foo must be
// implemented as Py_Foo.
#define ROW(name) {#name, Py_##name, METH_VARARGS, nullptr}
PyMethodDef g_TexturedLineMethods[] = {
    ROW(CreateInnerData), ROW(Create), ROW(CreateFromGraphObject), ROW(GetMaterial), ROW(SetMaterial),
    {nullptr, nullptr, 0, nullptr},
};
#undef ROW

PyMethodDef g_TexturedLineModuleFunctions[] = {
    {"TexturedLine_CreateNew", ZPyTexturedLine::CreateNew, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

void ZPyTexturedLine::InitModule() {
  if (ReadyType()) ZPyBinding::AddModuleFunctions(g_TexturedLineModuleFunctions);
}

// Readies the type itself, so it does not rely on InitModule having succeeded.
PyObject* ZPyTexturedLine::CreateNew(PyObject*, PyObject*) {
  if (!ReadyType()) return nullptr;
  return reinterpret_cast<PyObject*>(ZPyBinding::NewScriptObject(g_TexturedLineType));
}

PyObject* ZPyTexturedLine::NewBound(ZTexturedLine* line) {
  if (line == nullptr || !ReadyType()) return nullptr;
  return ZPyBoundObject::NewBound(g_TexturedLineType, line);
}

// The type's own table is searched first, so its names win over those of the graph object. A null
// result with a Python error pending is returned at once; going on would run the second lookup on
// top of that error.
PyObject* ZPyTexturedLine::GetAttr(PyObject* self, char* name) {
  const ZPyMethodChain chain{g_TexturedLineMethods, nullptr};
  PyObject* found = ZPyBinding::FindMethodInChain(&chain, self, name);
  if (found != nullptr || PyErr_Occurred()) return found;
  return ZPyGraphObjectBase::GetAttr(self, name);
}

// Unbind has to run before tp_free, because it still needs the script object's memory to reach the
// line.
void ZPyTexturedLine::Dealloc(PyObject* self) {
  ZPyBoundObject::Unbind(self);
  Py_TYPE(self)->tp_free(self);
}
