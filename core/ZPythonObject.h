// A script value: a type tag and one counted reference to an interpreter object.
// Holders are two words, copied and passed by value. Every conversion on the wrong
// tag answers with a sentinel and raises nothing; every operation that fails inside
// the interpreter leaves no script error pending.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <type_traits>

struct _object;
typedef struct _object PyObject;

class ZPythonObject {
public:
  enum Type {
    TypeInt = 0,      // an int (bool included) that fits 32 bits
    TypeFloat = 1,
    TypeString = 2,
    TypeList = 3,
    TypeTuple = 4,
    TypeDict = 5,
    TypeCallable = 6, // functions, bound methods, classes, callable instances
    TypeModule = 7,
    TypeObject = 8,   // anything else (script objects of engine types, class instances)
    TypeNone = 9      // None, or no object at all
  };

  // The shared results handed back by script methods (int 1, int 0, None). They are
  // made right after the interpreter starts and let go of when it is finalised.
  static ZPythonObject PyOne;
  static ZPythonObject PyZero;
  static ZPythonObject PyNone;

  constexpr ZPythonObject() : Tag(TypeNone), Object_p(nullptr) {} // TypeNone, no object
  ZPythonObject(const ZPythonObject& other);     // same tag and object, one reference added
  ZPythonObject(ZPythonObject&& other) noexcept; // takes over the other's tag and reference, leaving it empty
  ZPythonObject(int value);                      // a new int (no interpreter: no object)
  ZPythonObject(double value);                   // a new float (no interpreter: no object)
  ZPythonObject(const char* text);               // a new string, bytes taken as Latin-1 (null or no interpreter: no object)
  ZPythonObject(PyObject* object);               // adds a reference and classifies (null: no object)
  ~ZPythonObject();                              // drops the reference while ZPythonInterpreter::IsAlive is set

  ZPythonObject& operator=(const ZPythonObject& other); // drops the old reference, takes the other's with one added
  ZPythonObject& operator=(ZPythonObject&& other) noexcept; // drops the old reference, takes over the other's, leaving it empty
  ZPythonObject& operator=(PyObject* object);            // drops the old reference, adds one to the object and classifies it

  static ZPythonObject Steal(PyObject* object);  // a holder taking over the caller's reference (null: no object)
  void Clear();                                  // drops the reference (while an interpreter runs), then TypeNone with no object
  void Forget();                                 // lets go of the object without dropping its reference (for deallocation handlers)
  void Borrow(PyObject* object);                 // points at the object without a reference of its own (an owner's back pointer), let go of only with Forget
  PyObject* NewReference() const;                // the object with one reference added for the caller, or null
  PyObject* GetObject() const { return Object_p; } // the object, borrowed, or null
  Type GetType() const { return Tag; }           // the tag
  static Type Classify(PyObject* object);        // the tag a holder of the object gets (TypeNone for null)

  bool IsValid() const;                          // there is an object and it is not None
  bool IsNone() const;                           // no object, or the None object
  int AsInt() const;                             // int: the value; float: truncated toward zero; else -10000
  double AsFloat() const;                        // float: the value; int: converted; else -10000.0
  const char* AsString() const;                  // string: its Latin-1 bytes, valid while held; else (or not Latin-1, or holding a NUL) null
  bool GetLatin1(const char** bytes, std::size_t* length) const; // string: its Latin-1 bytes (NULs included, valid while held) and their count; else (or not Latin-1) false
  static ZPythonObject FromLatin1(const char* bytes, std::size_t length); // a new string of the bytes taken as Latin-1 (no interpreter: no object)
  static ZPythonObject FromUtf8(const char* bytes, std::size_t length); // a new string of UTF-8 text (a path or a module name as the interpreter spells it); no object when the bytes are not UTF-8 (or no interpreter)
  const char* AsUtf8() const;                    // string: its UTF-8 text, valid while held; else (or not encodable, or holding a NUL) null
  bool GetLongLong(long long* value) const;      // an int (bool included) that fits 64 bits: true with its value; else false
  bool Equals(int value) const;                  // an int equal to the value, or a float comparing equal
  bool Equals(const char* text) const;           // a string equal to the C string byte for byte
  bool operator==(const ZPythonObject& other) const { return Tag == other.Tag && Object_p == other.Object_p; } // same tag and object
  bool operator!=(const ZPythonObject& other) const { return Object_p != other.Object_p; } // different objects (tags not compared)
  int TupleSize() const;                         // element count of a tuple, else 0
  int ListSize() const;                          // element count of a list, else -1

  // Attributes, modules and dicts (results are new holders).
  ZPythonObject GetAttr(const char* name) const;  // the attribute; no object: PyNone; missing: None, the error cleared silently
  bool SetAttr(const char* name, const ZPythonObject& value) const; // false when this is None or the interpreter refuses
  void AddModule(const char* name);               // the module registered under the name, created empty when missing
  void ImportModule(const char* name);            // the imported module, or no object (error printed while PrintErrors is set)
  ZPythonObject GetModuleDict() const;            // a module's dict, else None
  void NewDict();                                 // a new empty dict
  ZPythonObject GetDictKeys() const;              // the keys of a dict in its own order, else None
  ZPythonObject GetDictItem(const ZPythonObject& key) const; // the value under the key of a dict, else None
  ZPythonObject GetDictItem(int key) const;       // the same with an int key
  ZPythonObject GetDictItem(const char* key) const; // the same with a string key
  int HasDictKey(const ZPythonObject& key) const; // dict only: 1 when the key is there, 0 when not, -1 for no dict or a key that cannot be hashed (cleared)
  bool SetDictItem(ZPythonObject key, ZPythonObject value) const; // dict only: stores the value under the key; false when refused (printed while PrintErrors is set)
  void DelDictItem(ZPythonObject key) const;      // dict only: removes the key (a missing key is no error)
  void ClearDict() const;                         // dict only: removes every item (the values let go of in the dict's order)

  // Lists and tuples.
  void NewList(int n);                            // a new list of n slots, each None until set
  void SetListItem(int index, int value) const;   // list only, 0 <= index < length; else nothing changes
  void SetListItem(int index, double value) const;
  void SetListItem(int index, const char* value) const;
  void SetListItem(int index, const ZPythonObject& value) const;
  ZPythonObject GetListItem(int index) const;     // the element of a list for 0 <= index < length, else None
  ZPythonObject GetTupleItem(int index) const;    // the element of a tuple for 0 <= index < length, else None
  bool Append(const ZPythonObject& value) const;  // list only: appends the value's object (None when it has none); false when refused
  void BuildTuple(const char* format, ...);       // a new tuple from letters i (int), f (double), s (C string), O (ZPythonObject*)
  void BuildList(const char* format, ...);        // the same, building a list
  template <class... Out> bool ParseArgs(const char* format, Out*... out) const; // unpacks into int* (i), double* (f), const char** (s), ZPythonObject* (O), one pointer per such letter in order
  ZPythonObject Call(const ZPythonObject& args) const; // calls a callable with args as argument tuple; None on failure
  bool CallDroppingResult(const ZPythonObject& args) const; // Call, the result let go of at once; false on failure (no callable, or it raised)
  ZPythonObject CallMethod(const char* name, const ZPythonObject& args = ZPythonObject()) const; // the attribute called with args (a tuple, or none); None on failure, the error cleared silently
  bool IsEqualTo(const ZPythonObject& other) const; // the interpreter's == (which may run __eq__); false for no object or an error (cleared)
  ZPythonObject Ascii() const;                    // ascii() of the object (which may run __repr__), a string; None on failure
  bool ImportModuleKeepingError(const ZPythonObject& name); // imports the module of a string's name; a failure leaves its error pending for the caller (false)
  static ZPythonObject GetPendingErrorAttr(const char* name); // an attribute of the pending error's exception (one raised as a class is made now), read with the error set aside and put back after; None when none

  // Code the engine runs itself, and the interpreter's own settings.
  enum RunMode {
    RunFile = 0,       // a module's statements; the result is None
    RunStatement = 1,  // one interactive statement (an expression's value is printed); the result is None
    RunExpression = 2  // one expression; the result is its value
  };
  bool RunCode(const char* code, RunMode mode, ZPythonObject* result = nullptr) const; // runs the code with this dict as its globals (given the builtins when it has none); false when it raised (printed while PrintErrors is set)
  static ZPythonObject GetSysAttr(const char* name); // the interpreter's own sys setting (whatever sys.modules says), no object when unset
  static bool SetSysAttr(const char* name, const ZPythonObject& value); // replaces it (the old one let go of); false when refused

private:
  bool Unpack(const char* format, void* const* out, std::size_t count) const; // ParseArgs over its pointers, in order; a letter that finds no pointer left is a fault of the caller (asserted, false)
  bool UnpackSingle(char letter, void* const* out, std::size_t count) const; // the single-value form of ParseArgs
  void Hold(PyObject* object);                    // takes over a reference the caller owns and classifies
  void Build(bool list, const char* format, va_list* args); // shared body of BuildTuple and BuildList

  Type Tag;
  PyObject* Object_p;
};

// The pointers go to the unpacker as one array: no argument list is walked, and
// the unpacker knows how many there are. Each must point at the type of its letter.
template <class... Out> bool ZPythonObject::ParseArgs(const char* format, Out*... out) const {
  static_assert(((std::is_same_v<Out, int> || std::is_same_v<Out, double> || std::is_same_v<Out, const char*> ||
                  std::is_same_v<Out, ZPythonObject>) && ...),
                "ParseArgs takes int*, double*, const char** and ZPythonObject* only");
  void* const pointers[sizeof...(Out) + 1] = {static_cast<void*>(out)..., nullptr};
  return Unpack(format, pointers, sizeof...(Out));
}
