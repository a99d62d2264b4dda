#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZPythonObject.h"

#include "core/ZAssert.h"
#include "core/ZEngineWalk.h"

#include <climits>
#include <set>
#include <string>
#include <cmath>
#include <cstring>

ZPythonObject ZPythonObject::PyOne;
ZPythonObject ZPythonObject::PyZero;
ZPythonObject ZPythonObject::PyNone;

namespace {

constexpr int BadInt = -10000;
constexpr double BadFloat = -10000.0;

// Holders of a finalised interpreter must not touch their (dead) objects.
bool InterpreterRuns() {
  return Py_IsInitialized() != 0;
}

// Every entry into the interpreter below is a walk of its own (ZEngineWalk.h):
// a call, an attribute, an item (whose key's __hash__ and __eq__ may run), an
// import, an allocation (which may start a collection and its callbacks), and
// the release of a last reference (which runs __del__). What a script frees
// meanwhile waits at least until that entry has returned to the engine.

// Drops one reference; the last one under a walk, since its deallocation may run
// script code. Only the release that frees pays for the walk.
void Release(PyObject* object) {
  if (Py_REFCNT(object) > 1) {
    Py_DECREF(object);
    return;
  }
  ZEngineWalk walk;
  Py_DECREF(object);
}

// An int object whose value fits 32 bits; *value receives it.
bool IntValue(PyObject* object, int* value) {
  if (!PyLong_Check(object)) return false;
  // An int of at most one 30-bit digit is read in place, as the interpreter
  // reads its own small ints (its size is the signed digit count up to 3.11;
  // the build requires 3.11).
  static_assert(PY_VERSION_HEX < 0x030C0000 && PyLong_SHIFT == 30, "the int layout read here changed");
  const Py_ssize_t digits = Py_SIZE(object);
  if (digits >= -1 && digits <= 1) {
    if (value) *value = digits == 0 ? 0 : static_cast<int>(digits) * static_cast<int>(reinterpret_cast<PyLongObject*>(object)->ob_digit[0]);
    return true;
  }
  int overflow = 0;
  long v = PyLong_AsLongAndOverflow(object, &overflow);
  if (v == -1 && PyErr_Occurred()) {
    ZPyBinding::ClearError(0);
    return false;
  }
  if (overflow != 0 || v < INT_MIN || v > INT_MAX) return false;
  if (value) *value = static_cast<int>(v);
  return true;
}

// A float truncated toward zero, when the result is a 32-bit int.
bool TruncatedInt(double d, int* value) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return false; // NaN fails too
  *value = static_cast<int>(d);
  return true;
}

// The Latin-1 bytes of a string object (terminated, valid while it lives) and their
// count; false when the string holds a character above U+00FF. The bytes are the
// string's own: nothing is made, so nothing runs.
bool Latin1View(PyObject* object, const char** bytes, std::size_t* length) {
  if (!PyUnicode_Check(object)) return false;
  if (PyUnicode_READY(object) != 0) {
    ZPyBinding::ClearError(0);
    return false;
  }
  if (PyUnicode_KIND(object) != PyUnicode_1BYTE_KIND) return false;
  *bytes = reinterpret_cast<const char*>(PyUnicode_1BYTE_DATA(object));
  *length = static_cast<std::size_t>(PyUnicode_GET_LENGTH(object));
  return true;
}

// The Latin-1 bytes of a string object as C text, or null when the string holds a
// character above U+00FF or a NUL.
const char* Latin1Bytes(PyObject* object) {
  const char* bytes = nullptr;
  std::size_t length = 0;
  if (!Latin1View(object, &bytes, &length)) return nullptr;
  // Handed on as C text: a NUL inside would cut it short (a slot "x\0y" would
  // be slot "x"), so such a string is no text argument at all.
  // Most texts are names a few letters long: looked at in place, the library's
  // scan only for longer ones.
  if (length <= 16) {
    for (std::size_t i = 0; i < length; ++i)
      if (bytes[i] == '\0') return nullptr;
  } else if (std::memchr(bytes, '\0', length) != nullptr) {
    return nullptr;
  }
  return bytes;
}

PyObject* NewString(const char* text, std::size_t length) {
  PyObject* s = PyUnicode_DecodeLatin1(text, static_cast<Py_ssize_t>(length), nullptr);
  if (!s) ZPyBinding::ClearError(0);
  return s;
}

PyObject* NewString(const char* text) {
  return NewString(text, std::strlen(text));
}

PyObject* NoneReference() {
  Py_INCREF(Py_None);
  return Py_None;
}

// A new reference to the holder's object, None when it has none.
PyObject* ObjectOrNone(const ZPythonObject& value) {
  PyObject* object = value.NewReference();
  return object ? object : NoneReference();
}

// The "Illegial number of arguments" line goes straight into the log file object.
void WriteArgumentCountError() {
  if (!ZPythonInterpreter::PrintErrors) return;
  ZPythonInterpreter* host = ZPythonInterpreter::Instance;
  if (!host || !host->GetLogFile()) return;
  ZEngineWalk walk; // the log file's write is a script method
  if (PyFile_WriteString("Illegial number of arguments\n", host->GetLogFile()) != 0) ZPyBinding::ClearError(0);
}

} // namespace

ZPythonObject::ZPythonObject(const ZPythonObject& other) : Tag(other.Tag), Object_p(other.Object_p) {
  if (!Object_p) return;
  if (!InterpreterRuns()) {
    Tag = TypeNone;
    Object_p = nullptr;
    return;
  }
  Py_INCREF(Object_p);
}

// A move hands the reference over without touching the interpreter, so it is exact
// whatever IsAlive says and also once the interpreter has been finalised (a dead
// object moves along and is released by nobody, as it would have been where it was).
ZPythonObject::ZPythonObject(ZPythonObject&& other) noexcept : Tag(other.Tag), Object_p(other.Object_p) {
  other.Tag = TypeNone;
  other.Object_p = nullptr;
}

ZPythonObject::ZPythonObject(int value) : Tag(TypeNone), Object_p(nullptr) {
  if (!InterpreterRuns()) return;
  ZEngineWalk walk;
  Hold(PyLong_FromLong(value));
}

ZPythonObject::ZPythonObject(double value) : Tag(TypeNone), Object_p(nullptr) {
  if (!InterpreterRuns()) return;
  ZEngineWalk walk;
  Hold(PyFloat_FromDouble(value));
}

ZPythonObject::ZPythonObject(const char* text) : Tag(TypeNone), Object_p(nullptr) {
  if (!text || !InterpreterRuns()) return;
  ZEngineWalk walk;
  Hold(NewString(text));
}

ZPythonObject::ZPythonObject(PyObject* object) : Tag(TypeNone), Object_p(nullptr) {
  if (!object) return;
  Py_INCREF(object);
  Hold(object);
}

ZPythonObject::~ZPythonObject() {
  if (Object_p && ZPythonInterpreter::IsAlive && InterpreterRuns()) Release(Object_p);
}

ZPythonObject& ZPythonObject::operator=(const ZPythonObject& other) {
  if (this == &other) return *this;
  PyObject* old = Object_p;
  Tag = TypeNone;
  Object_p = nullptr;
  if (other.Object_p && InterpreterRuns()) {
    Py_INCREF(other.Object_p);
    Tag = other.Tag;
    Object_p = other.Object_p;
  }
  // Dropped last: the old object's deallocation may run script code that reads this holder.
  if (old && InterpreterRuns()) Release(old);
  return *this;
}

ZPythonObject& ZPythonObject::operator=(ZPythonObject&& other) noexcept {
  if (this == &other) return *this;
  PyObject* old = Object_p;
  Tag = other.Tag;
  Object_p = other.Object_p;
  other.Tag = TypeNone;
  other.Object_p = nullptr;
  // Dropped last, as in the copy: the old object's deallocation may run script code.
  if (old && InterpreterRuns()) Release(old);
  return *this;
}

ZPythonObject& ZPythonObject::operator=(PyObject* object) {
  PyObject* old = Object_p;
  Tag = TypeNone;
  Object_p = nullptr;
  if (object) {
    Py_INCREF(object);
    Hold(object);
  }
  if (old && InterpreterRuns()) Release(old);
  return *this;
}

ZPythonObject ZPythonObject::Steal(PyObject* object) {
  ZPythonObject held;
  held.Hold(object);
  return held;
}

void ZPythonObject::Hold(PyObject* object) {
  Object_p = object;
  Tag = Classify(object);
}

void ZPythonObject::Clear() {
  PyObject* old = Object_p;
  Tag = TypeNone;
  Object_p = nullptr;
  if (old && InterpreterRuns()) Release(old);
}

void ZPythonObject::Forget() {
  Tag = TypeNone;
  Object_p = nullptr;
}

void ZPythonObject::Borrow(PyObject* object) {
  Tag = Classify(object);
  Object_p = object;
}

PyObject* ZPythonObject::NewReference() const {
  if (!Object_p) return nullptr;
  Py_INCREF(Object_p);
  return Object_p;
}

ZPythonObject::Type ZPythonObject::Classify(PyObject* object) {
  if (!object) return TypeNone;
  // The exact built-in types first: none of them is callable or a module, so the
  // chain below gives each the tag named here.
  if (PyTuple_CheckExact(object)) return TypeTuple;
  if (PyUnicode_CheckExact(object)) return TypeString;
  if (PyFloat_CheckExact(object)) return TypeFloat;
  if (PyLong_CheckExact(object)) return IntValue(object, nullptr) ? TypeInt : TypeObject;
  // Every test that matches overwrites the tag, so a later match wins.
  Type tag = TypeObject;
  if (IntValue(object, nullptr)) tag = TypeInt;
  if (PyFloat_Check(object)) tag = TypeFloat;
  if (PyUnicode_Check(object)) tag = TypeString;
  if (PyTuple_Check(object)) tag = TypeTuple;
  if (PyCallable_Check(object)) tag = TypeCallable;
  if (PyModule_Check(object)) tag = TypeModule;
  if (object == Py_None) tag = TypeNone;
  if (PyDict_Check(object)) tag = TypeDict;
  if (PyList_Check(object)) tag = TypeList;
  return tag;
}

bool ZPythonObject::IsValid() const {
  return Object_p && Object_p != Py_None;
}

bool ZPythonObject::IsNone() const {
  return !Object_p || Object_p == Py_None;
}

int ZPythonObject::AsInt() const {
  int value = BadInt;
  if (Tag == TypeInt && IntValue(Object_p, &value)) return value;
  if (Tag == TypeFloat && TruncatedInt(PyFloat_AS_DOUBLE(Object_p), &value)) return value;
  return BadInt;
}

double ZPythonObject::AsFloat() const {
  if (Tag == TypeFloat) return PyFloat_AS_DOUBLE(Object_p);
  int value = 0;
  if (Tag == TypeInt && IntValue(Object_p, &value)) return value;
  return BadFloat;
}

const char* ZPythonObject::AsString() const {
  if (Tag != TypeString) return nullptr;
  return Latin1Bytes(Object_p);
}

bool ZPythonObject::GetLatin1(const char** bytes, std::size_t* length) const {
  if (Tag != TypeString || bytes == nullptr || length == nullptr) return false;
  return Latin1View(Object_p, bytes, length);
}

ZPythonObject ZPythonObject::FromLatin1(const char* bytes, std::size_t length) {
  ZPythonObject made;
  if ((bytes == nullptr && length > 0) || !InterpreterRuns()) return made;
  ZEngineWalk walk;
  made.Hold(NewString(bytes != nullptr ? bytes : "", length));
  return made;
}

bool ZPythonObject::GetLongLong(long long* value) const {
  if (!Object_p || !PyLong_Check(Object_p) || value == nullptr) return false;
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(Object_p, &overflow); // an int's own value: no conversion runs
  if (v == -1 && PyErr_Occurred()) {
    ZPyBinding::ClearError(0);
    return false;
  }
  if (overflow != 0) return false;
  *value = v;
  return true;
}

bool ZPythonObject::Equals(int value) const {
  int held = 0;
  if (Tag == TypeInt) return IntValue(Object_p, &held) && held == value;
  if (Tag == TypeFloat) return PyFloat_AS_DOUBLE(Object_p) == static_cast<double>(value);
  return false;
}

bool ZPythonObject::Equals(const char* text) const {
  const char* held = AsString();
  return held && text && std::strcmp(held, text) == 0;
}

int ZPythonObject::TupleSize() const {
  if (Tag != TypeTuple) return 0;
  return static_cast<int>(PyTuple_GET_SIZE(Object_p));
}

int ZPythonObject::ListSize() const {
  if (Tag != TypeList) return -1;
  return static_cast<int>(PyList_GET_SIZE(Object_p));
}

ZPythonObject ZPythonObject::GetAttr(const char* name) const {
  if (!Object_p) return PyNone;
  if (!name) return ZPythonObject();
  ZEngineWalk walk;
  PyObject* value = PyObject_GetAttrString(Object_p, name);
  if (!value) {
    ZPyBinding::ClearError(0);
    return ZPythonObject();
  }
  return Steal(value);
}

bool ZPythonObject::SetAttr(const char* name, const ZPythonObject& value) const {
  if (IsNone() || !name) return false;
  ZEngineWalk walk;
  PyObject* object = ObjectOrNone(value);
  int result = PyObject_SetAttrString(Object_p, name, object);
  Release(object);
  if (result == 0) return true;
  ZPyBinding::ClearError(ZPythonInterpreter::PrintErrors);
  return false;
}

void ZPythonObject::AddModule(const char* name) {
  Clear();
  if (!name) return;
  ZEngineWalk walk;
  PyObject* module = PyImport_AddModule(name); // borrowed
  if (!module) {
    ZPyBinding::ClearError(ZPythonInterpreter::PrintErrors);
    return;
  }
  *this = module;
}

namespace {

// Many modules the engine asks for are optional (a unit's character module, a
// user's settings): that one is missing is noted once in a session, whoever
// asks and however often. An error raised inside a module that exists is
// printed every time.
void ReportFailedImport(const char* name) {
  static std::set<std::string> noted;
  // Missing is the module itself, or the package its dotted name starts with
  // ("checker" for "checker.bmp"), not a module it imports.
  std::string missing;
  if (PyErr_ExceptionMatches(PyExc_ModuleNotFoundError)) {
    const ZPythonObject missingName = ZPythonObject::GetPendingErrorAttr("name");
    const char* text = missingName.GetType() == ZPythonObject::TypeString ? missingName.AsString() : nullptr;
    const std::size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length > 0 && std::strncmp(name, text, length) == 0 && (name[length] == '\0' || name[length] == '.')) missing = text;
  }
  const bool print = ZPythonInterpreter::PrintErrors != 0 && (missing.empty() || noted.insert(missing).second);
  ZPyBinding::ClearError(print ? ZPythonInterpreter::PrintErrors : 0);
}

} // namespace

void ZPythonObject::ImportModule(const char* name) {
  Clear();
  if (!name) return;
  ZEngineWalk walk;
  PyObject* module = PyImport_ImportModule(name);
  if (!module) {
    ReportFailedImport(name);
    return;
  }
  Hold(module);
}

ZPythonObject ZPythonObject::GetModuleDict() const {
  if (!Object_p || !PyModule_Check(Object_p)) return ZPythonObject();
  return ZPythonObject(PyModule_GetDict(Object_p)); // borrowed
}

void ZPythonObject::NewDict() {
  Clear();
  ZEngineWalk walk;
  PyObject* dict = PyDict_New();
  if (!dict) {
    ZPyBinding::ClearError(0);
    return;
  }
  Hold(dict);
}

ZPythonObject ZPythonObject::GetDictKeys() const {
  if (Tag != TypeDict) return ZPythonObject();
  ZEngineWalk walk;
  PyObject* keys = PyDict_Keys(Object_p);
  if (!keys) {
    ZPyBinding::ClearError(0);
    return ZPythonObject();
  }
  return Steal(keys);
}

ZPythonObject ZPythonObject::GetDictItem(const ZPythonObject& key) const {
  if (Tag != TypeDict && Tag != TypeObject) return ZPythonObject();
  if (!Object_p || !PyDict_Check(Object_p) || !key.Object_p) return ZPythonObject();
  ZEngineWalk walk;
  PyObject* value = PyDict_GetItemWithError(Object_p, key.Object_p); // borrowed
  if (!value) {
    ZPyBinding::ClearError(0); // an unhashable key is a miss
    return ZPythonObject();
  }
  return ZPythonObject(value);
}

ZPythonObject ZPythonObject::GetDictItem(int key) const {
  return GetDictItem(ZPythonObject(key));
}

ZPythonObject ZPythonObject::GetDictItem(const char* key) const {
  return GetDictItem(ZPythonObject(key));
}

int ZPythonObject::HasDictKey(const ZPythonObject& key) const {
  if (Tag != TypeDict || !key.Object_p) return -1;
  ZEngineWalk walk;
  const int present = PyDict_Contains(Object_p, key.Object_p);
  if (present < 0) ZPyBinding::ClearError(0);
  return present;
}

bool ZPythonObject::SetDictItem(ZPythonObject key, ZPythonObject value) const {
  if (Tag != TypeDict || !key.Object_p) return false;
  ZEngineWalk walk;
  PyObject* object = ObjectOrNone(value);
  const bool stored = PyDict_SetItem(Object_p, key.Object_p, object) == 0;
  if (!stored) ZPyBinding::ClearError(ZPythonInterpreter::PrintErrors);
  Release(object);
  return stored;
}

void ZPythonObject::DelDictItem(ZPythonObject key) const {
  if (Tag != TypeDict || !key.Object_p) return;
  ZEngineWalk walk;
  if (PyDict_DelItem(Object_p, key.Object_p) != 0) ZPyBinding::ClearError(0); // a missing key is no error
}

void ZPythonObject::ClearDict() const {
  if (Tag != TypeDict) return;
  ZEngineWalk walk; // the values' releases run their __del__
  PyDict_Clear(Object_p);
}

void ZPythonObject::NewList(int n) {
  Clear();
  if (n < 0) n = 0;
  ZEngineWalk walk;
  PyObject* list = PyList_New(n);
  if (!list) {
    ZPyBinding::ClearError(0);
    return;
  }
  // Slots start as None rather than empty, so an unset slot never reaches a script.
  for (int i = 0; i < n; ++i) PyList_SET_ITEM(list, i, NoneReference());
  Hold(list);
}

void ZPythonObject::SetListItem(int index, int value) const {
  SetListItem(index, ZPythonObject(value));
}

void ZPythonObject::SetListItem(int index, double value) const {
  SetListItem(index, ZPythonObject(value));
}

void ZPythonObject::SetListItem(int index, const char* value) const {
  SetListItem(index, ZPythonObject(value));
}

void ZPythonObject::SetListItem(int index, const ZPythonObject& value) const {
  if (Tag != TypeList || index < 0 || index >= PyList_GET_SIZE(Object_p)) return;
  ZEngineWalk walk; // the slot's old item is released
  if (PyList_SetItem(Object_p, index, ObjectOrNone(value)) != 0) ZPyBinding::ClearError(0); // the reference is given to the list
}

ZPythonObject ZPythonObject::GetListItem(int index) const {
  if (Tag != TypeList || index < 0 || index >= PyList_GET_SIZE(Object_p)) return ZPythonObject();
  return ZPythonObject(PyList_GET_ITEM(Object_p, index));
}

ZPythonObject ZPythonObject::GetTupleItem(int index) const {
  if (Tag != TypeTuple || index < 0 || index >= PyTuple_GET_SIZE(Object_p)) return ZPythonObject();
  return ZPythonObject(PyTuple_GET_ITEM(Object_p, index));
}

bool ZPythonObject::Append(const ZPythonObject& value) const {
  if (Tag != TypeList) return false;
  ZEngineWalk walk;
  PyObject* object = ObjectOrNone(value);
  const bool appended = PyList_Append(Object_p, object) == 0;
  if (!appended) ZPyBinding::ClearError(0);
  Release(object);
  return appended;
}

void ZPythonObject::BuildTuple(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Build(false, format, &args);
  va_end(args);
}

void ZPythonObject::BuildList(const char* format, ...) {
  va_list args;
  va_start(args, format);
  Build(true, format, &args);
  va_end(args);
}

void ZPythonObject::Build(bool list, const char* format, va_list* args) {
  Clear();
  if (!format) format = "";
  const Py_ssize_t n = static_cast<Py_ssize_t>(std::strlen(format));
  ZEngineWalk walk;
  PyObject* result = list ? PyList_New(n) : PyTuple_New(n);
  if (!result) {
    ZPyBinding::ClearError(0);
    return;
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* element = nullptr;
    switch (format[i]) {
    case 'i':
      element = PyLong_FromLong(va_arg(*args, int));
      break;
    case 'f':
      element = PyFloat_FromDouble(va_arg(*args, double));
      break;
    case 's': {
      const char* text = va_arg(*args, const char*);
      element = text ? NewString(text) : nullptr;
      break;
    }
    case 'O': {
      const ZPythonObject* value = va_arg(*args, const ZPythonObject*);
      element = value ? value->NewReference() : nullptr;
      break;
    }
    default:
      ZASSERT(!"unknown letter in a BuildTuple or BuildList format");
      break;
    }
    if (!element) {
      ZPyBinding::ClearError(0);
      element = NoneReference();
    }
    if (list)
      PyList_SET_ITEM(result, i, element);
    else
      PyTuple_SET_ITEM(result, i, element);
  }
  Hold(result);
}

namespace {

// An argument for "i": an int as is, a float truncated toward zero.
bool IntArgument(PyObject* item, int* value) {
  return IntValue(item, value) || (PyFloat_Check(item) && TruncatedInt(PyFloat_AS_DOUBLE(item), value));
}

// An argument for "f": a float as is, an int converted. No type is both an int and
// a float (their layouts conflict), so the exact float is tried first and the
// subtype walk is left for last.
bool FloatArgument(PyObject* item, double* value) {
  if (PyFloat_CheckExact(item)) {
    *value = PyFloat_AS_DOUBLE(item);
    return true;
  }
  int converted = 0;
  if (IntValue(item, &converted)) {
    *value = converted;
    return true;
  }
  if (!PyFloat_Check(item)) return false;
  *value = PyFloat_AS_DOUBLE(item);
  return true;
}

// An argument for "s": the text of a string (Latin1Bytes). A plain str of ASCII,
// what nearly every text argument is, is read in place here.
const char* TextArgument(PyObject* item) {
  if (PyUnicode_CheckExact(item) && PyUnicode_IS_COMPACT_ASCII(item)) {
    const char* bytes = reinterpret_cast<const char*>(reinterpret_cast<PyASCIIObject*>(item) + 1);
    const std::size_t length = static_cast<std::size_t>(reinterpret_cast<PyASCIIObject*>(item)->length);
    if (length <= 16) {
      for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] == '\0') return nullptr;
      return bytes;
    }
  }
  return Latin1Bytes(item);
}

bool MissingPointer() {
  ZASSERT(!"a ParseArgs letter without its pointer");
  return false;
}

} // namespace

bool ZPythonObject::Unpack(const char* format, void* const* out, std::size_t count) const {
  if (!format) return false;
  const std::size_t n = std::strlen(format);
  if (Tag != TypeTuple && n == 1) return UnpackSingle(format[0], out, count);
  if (Tag != TypeTuple || static_cast<std::size_t>(PyTuple_GET_SIZE(Object_p)) < n) {
    WriteArgumentCountError();
    return false;
  }
  // The tuple's items, read in place: the holder keeps the tuple (and so its items)
  // alive, and a tuple never changes.
  PyObject* const* item = &PyTuple_GET_ITEM(Object_p, 0);
  void* const* next = out;
  void* const* const end = out + count;
  for (const char* letter = format; *letter != '\0'; ++letter, ++item) {
    switch (*letter) {
    case 'i':
      if (next == end) return MissingPointer();
      if (!IntArgument(*item, static_cast<int*>(*next++))) return false;
      break;
    case 'f':
      if (next == end) return MissingPointer();
      if (!FloatArgument(*item, static_cast<double*>(*next++))) return false;
      break;
    case 's': {
      if (next == end) return MissingPointer();
      const char* text = TextArgument(*item);
      if (!text) return false;
      *static_cast<const char**>(*next++) = text;
      break;
    }
    case 'O':
      if (next == end) return MissingPointer();
      *static_cast<ZPythonObject*>(*next++) = *item;
      break;
    default:
      break; // skipped, no pointer consumed
    }
  }
  return true;
}

bool ZPythonObject::UnpackSingle(char letter, void* const* out, std::size_t count) const {
  if (letter != 'i' && letter != 'f' && letter != 's' && letter != 'O') return false;
  if (count == 0) return MissingPointer();
  switch (letter) {
  case 'i': {
    int value = 0;
    bool ok = false;
    if (Tag == TypeInt)
      ok = IntValue(Object_p, &value);
    else if (Tag == TypeFloat)
      ok = TruncatedInt(PyFloat_AS_DOUBLE(Object_p), &value);
    if (ok) *static_cast<int*>(out[0]) = value;
    return ok;
  }
  case 'f':
    if (Tag != TypeFloat && Tag != TypeInt) return false;
    *static_cast<double*>(out[0]) = AsFloat();
    return true;
  case 's': {
    const char* text = AsString();
    if (!text) return false;
    *static_cast<const char**>(out[0]) = text;
    return true;
  }
  default: // 'O'
    *static_cast<ZPythonObject*>(out[0]) = *this;
    return true;
  }
}

ZPythonObject ZPythonObject::Call(const ZPythonObject& args) const {
  if (Tag != TypeCallable || !Object_p) return ZPythonObject();
  ZPythonInterpreter* host = ZPythonInterpreter::Instance;
  if (!host) return ZPythonObject();
  host->AddUse();
  ZPythonObject result;
  {
    // The walk closes before the release below, which may finalise the interpreter:
    // what the call freed meanwhile is freed while its script objects still exist.
    ZEngineWalk walk;
    // Our own references keep the callable and its arguments alive for the call, even
    // when the script drops every other one while it runs.
    PyObject* callable = Object_p;
    PyObject* argTuple = args.Object_p;
    Py_INCREF(callable);
    Py_XINCREF(argTuple);
    result = Steal(PyObject_CallObject(callable, argTuple));
    if (!result.Object_p) ZPyBinding::ClearError(ZPythonInterpreter::PrintErrors);
    if (argTuple) Release(argTuple);
    Release(callable);
    // Everything that touches the interpreter is done before the release, which may finalise it.
    if (host->GetUseCount() == 1) result.Clear();
  }
  ZPythonInterpreter::Release();
  return result;
}

// Call for callers that have no use for the result (a dispatch's handlers):
// the result is released where Call would hand it over, unclassified.
bool ZPythonObject::CallDroppingResult(const ZPythonObject& args) const {
  if (Tag != TypeCallable || !Object_p) return false;
  ZPythonInterpreter* host = ZPythonInterpreter::Instance;
  if (!host) return false;
  host->AddUse();
  bool called = false;
  {
    // As in Call: the walk closes before the host's release, and our own
    // references keep the callable and its arguments alive for the call.
    ZEngineWalk walk;
    PyObject* callable = Object_p;
    PyObject* argTuple = args.Object_p;
    Py_INCREF(callable);
    Py_XINCREF(argTuple);
    PyObject* result = PyObject_CallObject(callable, argTuple);
    called = result != nullptr;
    if (!called) ZPyBinding::ClearError(ZPythonInterpreter::PrintErrors);
    if (argTuple) Release(argTuple);
    Release(callable);
    if (result) Release(result);
  }
  ZPythonInterpreter::Release();
  return called;
}

ZPythonObject ZPythonObject::CallMethod(const char* name, const ZPythonObject& args) const {
  if (!Object_p || !name) return ZPythonObject();
  ZEngineWalk walk;
  PyObject* method = PyObject_GetAttrString(Object_p, name);
  PyObject* result = nullptr;
  if (method) {
    result = args.Object_p && PyTuple_Check(args.Object_p) ? PyObject_Call(method, args.Object_p, nullptr)
                                                           : PyObject_CallNoArgs(method);
    Release(method);
  }
  if (!result) {
    ZPyBinding::ClearError(0);
    return ZPythonObject();
  }
  return Steal(result);
}

bool ZPythonObject::IsEqualTo(const ZPythonObject& other) const {
  if (!Object_p || !other.Object_p) return false;
  ZEngineWalk walk;
  const int same = PyObject_RichCompareBool(Object_p, other.Object_p, Py_EQ);
  if (same < 0) ZPyBinding::ClearError(0);
  return same == 1;
}

ZPythonObject ZPythonObject::Ascii() const {
  if (!Object_p) return ZPythonObject();
  ZEngineWalk walk;
  PyObject* text = PyObject_ASCII(Object_p);
  if (!text) {
    ZPyBinding::ClearError(0);
    return ZPythonObject();
  }
  return Steal(text);
}

bool ZPythonObject::ImportModuleKeepingError(const ZPythonObject& name) {
  Clear();
  if (name.Tag != TypeString) return false;
  ZEngineWalk walk;
  PyObject* module = PyImport_Import(name.Object_p);
  if (!module) return false;
  Hold(module);
  return true;
}

bool ZPythonObject::RunCode(const char* code, RunMode mode, ZPythonObject* result) const {
  if (result) result->Clear();
  if (Tag != TypeDict || !code || mode < RunFile || mode > RunExpression) return false;
  static constexpr int Starts[] = {Py_file_input, Py_single_input, Py_eval_input};
  ZEngineWalk walk;
  // Globals without builtins get the interpreter's own (a string key: no script
  // code runs in the lookup).
  const ZPythonObject key("__builtins__");
  if (!key.Object_p || PyDict_SetDefault(Object_p, key.Object_p, PyEval_GetBuiltins()) == nullptr) {
    ZPyBinding::ClearError(ZPythonInterpreter::PrintErrors);
    return false;
  }
  PyObject* value = PyRun_String(code, Starts[mode], Object_p, Object_p);
  if (!value) {
    ZPyBinding::ClearError(ZPythonInterpreter::PrintErrors);
    return false;
  }
  if (result)
    *result = Steal(value);
  else
    Release(value);
  return true;
}

ZPythonObject ZPythonObject::GetPendingErrorAttr(const char* name) {
  if (!name || !InterpreterRuns() || !PyErr_Occurred()) return ZPythonObject();
  ZEngineWalk walk; // making the exception and reading the attribute may run script code
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  ZPythonObject attribute;
  {
    const ZPythonObject exception(value);
    attribute = exception.GetAttr(name); // a failure of its own is cleared there
  }
  PyErr_Restore(type, value, traceback); // the references go back with the error
  return attribute;
}

ZPythonObject ZPythonObject::GetSysAttr(const char* name) {
  if (!name || !InterpreterRuns()) return ZPythonObject();
  ZEngineWalk walk; // a script may have put a key of its own in sys's dict, whose __eq__ the lookup runs
  return ZPythonObject(PySys_GetObject(name)); // borrowed: the holder takes its reference before anything else runs
}

bool ZPythonObject::SetSysAttr(const char* name, const ZPythonObject& value) {
  if (!name || !InterpreterRuns()) return false;
  ZEngineWalk walk; // the old setting's release may run its __del__
  PyObject* object = ObjectOrNone(value);
  const bool set = PySys_SetObject(name, object) == 0;
  if (!set) ZPyBinding::ClearError(ZPythonInterpreter::PrintErrors);
  Release(object);
  return set;
}

ZPythonObject ZPythonObject::FromUtf8(const char* bytes, std::size_t length) {
  ZPythonObject made;
  if ((bytes == nullptr && length > 0) || length > static_cast<std::size_t>(PY_SSIZE_T_MAX) || !InterpreterRuns()) return made;
  ZEngineWalk walk; // bytes that are not UTF-8 raise: the error made may start a collection
  PyObject* text = PyUnicode_DecodeUTF8(bytes != nullptr ? bytes : "", static_cast<Py_ssize_t>(length), nullptr);
  if (!text) {
    ZPyBinding::ClearError(0);
    return made;
  }
  made.Hold(text);
  return made;
}

const char* ZPythonObject::AsUtf8() const {
  if (Tag != TypeString) return nullptr;
  ZEngineWalk walk; // a lone surrogate cannot be encoded: the error made may start a collection
  Py_ssize_t length = 0;
  const char* text = PyUnicode_AsUTF8AndSize(Object_p, &length); // kept by the string itself
  if (!text) {
    ZPyBinding::ClearError(0);
    return nullptr;
  }
  // Handed on as C text: a NUL inside would cut it short.
  if (std::memchr(text, '\0', static_cast<std::size_t>(length)) != nullptr) return nullptr;
  return text;
}
