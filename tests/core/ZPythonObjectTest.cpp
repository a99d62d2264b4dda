/*
 * Checks how ZPythonObject wraps a Python object: the type tag it gives a value, the conversions
 * out of it, its reference counting, and its list, dict, module, call and code-running operations.
 * The tests mostly make values by evaluating script expressions and compare both the returned
 * holder and the captured log. The script definitions, the PrintErrors and IsAlive switches and
 * the log are shared state, so the fixture resets the log and printing before each of its tests,
 * and a test that flips a switch sets it back. The finalisation test does its work in a child
 * process, because it ends the interpreter the others need.
 */
#include "core/ZPyBinding.h"

#include "core/ZAssert.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZPythonObject.h"
#include "platform/WhMessageBox.h"
#include "tests/core/ZScriptTestHost.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace ZScriptTest;
using Z = ZPythonObject;

namespace {

// Base for the tests that need a running interpreter. Classes defined here or by a test live on in
// the interpreter, so a later definition under the same name replaces the earlier one.
class ScriptValues : public ::testing::Test {
protected:
  // Runs once before the first test of the suite. Later tests evaluate these names directly:
  // CallableInt is used again for GetLongLong, TupleKind for GetTupleItem and StrKind for the text
  // cases, so removing a class here breaks tests far below.
  static void SetUpTestSuite() {
    RunScript("import sys\n"
        "class Plain: pass\n"
        "class CallableInstance:\n"
        "    def __call__(self): return 1\n"
        "class CallableInt(int):\n"
        "    def __call__(self): return 1\n"
        "class CallableDict(dict):\n"
        "    def __call__(self): return 1\n"
        "class CallableList(list):\n"
        "    def __call__(self): return 1\n"
        "class TupleKind(tuple): pass\n"
        "class StrKind(str): pass\n"
        "class FloatKind(float): pass\n");
  }
  // Several tests compare the whole log text or expect it to be empty, so lines left by an earlier
  // test must go first. Printing is switched on because the tests that look for a traceback depend
  // on it.
  void SetUp() override {
    ZPythonInterpreter::PrintErrors = 1;
    ClearLog();
  }
  // A Python error left pending would surface in some unrelated later call, so each test must end
  // with none, including those that provoke exceptions on purpose.
  void TearDown() override { EXPECT_FALSE(ErrorPending()); }
};

// A value can satisfy several type tests, and the later one decides. CallableInt(3) is both an int
// and callable and ends as callable, while CallableDict() is both callable and a dict and ends as
// a dict. So callable has to be tested after int but before list and dict; reordering the tests
// would change these tags.
TEST_F(ScriptValues, ClassificationTakesTheLastMatchingTest) {
  struct Case {
    const char* Expression;
    Z::Type Tag;
  };
  const Case cases[] = {
      {"7", Z::TypeInt},
      {"True", Z::TypeInt},
      {"-2147483648", Z::TypeInt},
      {"2**31", Z::TypeObject}, // beyond 32 bits: not an int for the engine
      {"2.5", Z::TypeFloat},
      {"FloatKind(1.5)", Z::TypeFloat},
      {"'text'", Z::TypeString},
      {"StrKind('a')", Z::TypeString},
      {"(1, 2)", Z::TypeTuple},
      {"TupleKind((1,))", Z::TypeTuple},
      {"[1]", Z::TypeList},
      {"{}", Z::TypeDict},
      {"len", Z::TypeCallable},
      {"lambda: 0", Z::TypeCallable},
      {"Plain", Z::TypeCallable},
      {"Plain()", Z::TypeObject},
      {"CallableInstance()", Z::TypeCallable},
      {"CallableInt(3)", Z::TypeCallable},
      {"CallableDict()", Z::TypeDict},
      {"CallableList()", Z::TypeList},
      {"sys", Z::TypeModule},
      {"None", Z::TypeNone},
  };
  for (const Case& c : cases) {
    const Z value = Eval(c.Expression);
    EXPECT_EQ(value.GetType(), c.Tag) << c.Expression;
    EXPECT_EQ(value.IsNone(), c.Tag == Z::TypeNone) << c.Expression;
    // IsValid and IsNone are opposites for all of these values, so a Python None counts as not
    // valid, just like a holder with no object at all.
    EXPECT_EQ(value.IsValid(), c.Tag != Z::TypeNone) << c.Expression;
  }
  // A default-made holder has a null object but the same tag as None. Only GetObject tells the two
  // apart.
  const Z empty;
  EXPECT_EQ(empty.GetType(), Z::TypeNone);
  EXPECT_TRUE(empty.IsNone());
  EXPECT_FALSE(empty.IsValid());
  EXPECT_TRUE(Z::PyNone.IsNone());
  EXPECT_TRUE(Z::PyOne.Equals(1));
  EXPECT_TRUE(Z::PyZero.Equals(0));
}

// A conversion that cannot be made returns a fixed value instead of raising: -10000 for numbers
// and a null pointer for text.
TEST_F(ScriptValues, ConversionsAnswerSentinelsOnTheWrongTag) {
  EXPECT_EQ(Eval("'12'").AsInt(), -10000);
  // Floats are cut toward zero, not rounded down, which the negative case shows: -2.9 gives -2,
  // not -3.
  EXPECT_EQ(Eval("2.9").AsInt(), 2);
  EXPECT_EQ(Eval("-2.9").AsInt(), -2);
  // The value is checked against the int range before the cast, since casting an out-of-range
  // double or a NaN to int is undefined in C++.
  EXPECT_EQ(Eval("1e20").AsInt(), -10000);
  EXPECT_EQ(Eval("float('nan')").AsInt(), -10000);
  EXPECT_EQ(Eval("2**40").AsInt(), -10000);
  EXPECT_EQ(Eval("True").AsInt(), 1);
  // Ints on either side of one 30-bit digit and of 32 bits, by sign.
  const struct {
    const char* Expression;
    // The smallest int is written as -2147483647 - 1 in the table because 2147483648 does not fit
    // an int literal, so negating it would start from a wider type.
    int Value;
  } ints[] = {{"0", 0},          {"False", 0},          {"-1", -1},
              {"2**30 - 1", (1 << 30) - 1}, {"-(2**30 - 1)", -((1 << 30) - 1)}, {"2**30", 1 << 30},
              {"-2**30", -(1 << 30)}, {"2**31 - 1", 2147483647}, {"-2**31", -2147483647 - 1},
              {"2**31", -10000},     {"-2**31 - 1", -10000}};
  for (const auto& c : ints) EXPECT_EQ(Eval(c.Expression).AsInt(), c.Value) << c.Expression;
  EXPECT_DOUBLE_EQ(Eval("3").AsFloat(), 3.0);
  EXPECT_DOUBLE_EQ(Eval("None").AsFloat(), -10000.0);
  EXPECT_EQ(Eval("3").AsString(), nullptr);
  // Comparing with an int does not truncate: 3.5 is not equal to 3, although AsInt on 3.5 would
  // give 3.
  EXPECT_TRUE(Eval("3.0").Equals(3));
  EXPECT_FALSE(Eval("3.5").Equals(3));
  EXPECT_FALSE(Eval("'3'").Equals(3));
  EXPECT_TRUE(Eval("'abc'").Equals("abc"));
  EXPECT_FALSE(Eval("'abc'").Equals("abd"));
  // The two size calls answer differently on the wrong tag: TupleSize gives 0, which looks like an
  // empty tuple, and ListSize gives -1.
  EXPECT_EQ(Eval("[1, 2]").TupleSize(), 0);
  EXPECT_EQ(Eval("(1, 2)").TupleSize(), 2);
  EXPECT_EQ(Eval("(1, 2)").ListSize(), -1);
  EXPECT_EQ(Eval("[1, 2, 3]").ListSize(), 3);
  EXPECT_EQ(Z().AsInt(), -10000);
}

// Each engine byte maps to the character with the same code, 0 to 255, in both directions. Reading
// these bytes as UTF-8 would fail, because 0x80 cannot start a character there.
TEST_F(ScriptValues, StringsCarryEveryByteAsLatin1) {
  const char bytes[] = "a\x80\xe9\xff";
  const Z text(bytes);
  ASSERT_EQ(text.GetType(), Z::TypeString);
  ASSERT_NE(text.AsString(), nullptr);
  EXPECT_STREQ(text.AsString(), bytes);
  RunScript("def Codes(s): return [ord(c) for c in s]\n");
  Z args;
  args.BuildTuple("s", bytes);
  const Z result = Eval("Codes").Call(args);
  // Four bytes must become four characters; the script returns their codes so the mapping is
  // checked from the Python side and not only by a round trip.
  ASSERT_EQ(result.ListSize(), 4);
  EXPECT_EQ(result.GetListItem(1).AsInt(), 0x80);
  EXPECT_EQ(result.GetListItem(3).AsInt(), 0xFF);
  // The backslashes are doubled so that Python, not the C++ compiler, reads the escapes.
  EXPECT_TRUE(Eval("'a\\x80\\xe9\\xff'").Equals(bytes));
  // A character beyond Latin-1 has no engine byte.
  EXPECT_EQ(Eval("'\\u20ac'").AsString(), nullptr);
  EXPECT_EQ(Eval("StrKind('sub\\xe9')").AsString(), std::string("sub\xe9"));
}

// The == operator needs both the object and the tag to match, while != looks at the object alone.
// For one object held under two tags both operators answer false, so neither can be replaced by
// the negation of the other.
TEST_F(ScriptValues, InequalityComparesObjectsOnly) {
  RunScript("class Shifty: pass\nshifty = Shifty()\n");
  const Z asObject = Eval("shifty");
  // Adding __call__ to the class makes the existing instance callable. The first holder keeps the
  // tag it was given when it was made, and the second, made now, gets the callable tag.
  RunScript("Shifty.__call__ = lambda self: 0\n");
  const Z asCallable = Eval("shifty");
  ASSERT_EQ(asObject.GetType(), Z::TypeObject);
  ASSERT_EQ(asCallable.GetType(), Z::TypeCallable);
  EXPECT_FALSE(asObject != asCallable);
  EXPECT_FALSE(asObject == asCallable);
  const Z copy = asObject;
  EXPECT_TRUE(copy == asObject);
  EXPECT_TRUE(Eval("1") != Eval("'1'"));
}

TEST_F(ScriptValues, ReferencesAreCountedByHolders) {
  RunScript("class Counted: pass\ncounted = Counted()\n");
  Z held = Eval("counted");
  // The base already includes the reference owned by held, so the checks below count only what is
  // added after this point.
  const Py_ssize_t base = Py_REFCNT(held.GetObject());
  {
    Z a = held;
    Z b;
    b = a;
    // Assigning a raw pointer takes a reference of its own and releases the one b had. With a and
    // b alive the count is therefore base + 2, not base + 3.
    b = held.GetObject();
    EXPECT_EQ(Py_REFCNT(held.GetObject()), base + 2);
    Z c = a;
    // Clear gives the reference back at once, without waiting for the end of the scope, and leaves
    // both a null object and the None tag.
    c.Clear();
    EXPECT_EQ(c.GetType(), Z::TypeNone);
    EXPECT_EQ(c.GetObject(), nullptr);
  }
  EXPECT_EQ(Py_REFCNT(held.GetObject()), base);
  // NewReference hands the caller a reference it owns, hence the Py_DECREF below. On an empty
  // holder it returns null and there is nothing to release.
  PyObject* mine = held.NewReference();
  EXPECT_EQ(Py_REFCNT(held.GetObject()), base + 1);
  Py_DECREF(mine);
  held = held; // self-assignment keeps the object
  EXPECT_EQ(Py_REFCNT(held.GetObject()), base);
  EXPECT_EQ(Z().NewReference(), nullptr);
}

// Every way a holder changes hands, each run once with IsAlive set and once with it
// clear (the interpreter still running): while the holders live the object carries
// exactly one reference per holder, and once they are cleared it is back where it
// started. Holders that still hold something are cleared explicitly at the end, since
// a destroyed holder keeps its reference while IsAlive is clear; a temporary that
// handed its reference on holds nothing, so its destruction cannot leak.
TEST_F(ScriptValues, CopiesMovesAndStealsKeepExactlyOneReferencePerHolder) {
  RunScript("class Counted: pass\n"
      "counted = Counted()\n"
      "other = Counted()\n");
  // The temporary holder is gone after this line, so p and q are borrowed pointers. They stay
  // usable only while the script names counted and other are bound.
  PyObject* p = Eval("counted").GetObject(); // kept alive by "__main__"
  PyObject* q = Eval("other").GetObject();
  struct Case {
    const char* Name;
    int HoldersOfP, HoldersOfQ;                      // while the case's holders live
    void (*Run)(PyObject* p, PyObject* q, std::vector<Z>& live); // leaves its holders in live
  };
  const Case cases[] = {
      {"steal into a new holder", 1, 0,
       [](PyObject* p, PyObject*, std::vector<Z>& live) {
         // Steal takes over an existing reference without adding one, so the reference is made
         // first. The constructor from a raw pointer adds its own, which is why the cases using Z
         // a(p) have no Py_INCREF.
         Py_INCREF(p);
         Z a = Z::Steal(p);
         live.push_back(std::move(a));
       }},
      {"assignment from a stolen temporary", 1, 0,
       [](PyObject* p, PyObject*, std::vector<Z>& live) {
         Z a;
         Py_INCREF(p);
         a = Z::Steal(p);
         live.push_back(std::move(a));
       }},
      {"assignment from a returned holder replaces the old object", 1, 0,
       [](PyObject*, PyObject* q, std::vector<Z>& live) {
         // Holding q first shows that assignment releases the old object: the case expects no
         // holders of q afterwards.
         Z a(q);
         a = Eval("counted");
         live.push_back(std::move(a));
       }},
      {"copy chain", 3, 0,
       [](PyObject* p, PyObject*, std::vector<Z>& live) {
         Z a(p);
         Z b = a;
         Z c;
         c = b;
         c = a;
         c = p;
         live.push_back(a);
         live.push_back(b);
         live.push_back(c);
         // The vector received copies, so the three locals still own references. They are cleared
         // by hand because with IsAlive clear their destructors would keep them and the count
         // would end three too high.
         a.Clear();
         b.Clear();
         c.Clear();
       }},
      {"move chain", 1, 0,
       [](PyObject* p, PyObject*, std::vector<Z>& live) {
         Z a(p);
         Z b(std::move(a));
         Z c;
         c = std::move(b);
         Z d = std::move(c);
         EXPECT_EQ(a.GetObject(), nullptr);
         EXPECT_EQ(b.GetObject(), nullptr);
         EXPECT_EQ(c.GetType(), Z::TypeNone);
         EXPECT_EQ(d.GetType(), Z::TypeObject);
         live.push_back(std::move(d));
       }},
      {"self-move keeps the object", 1, 0,
       [](PyObject* p, PyObject*, std::vector<Z>& live) {
         Z a(p);
         Z& alias = a;
         // The alias hides the self-move from compiler warnings. If the move released the target
         // before taking from the source, the object would be lost here.
         a = std::move(alias);
         EXPECT_EQ(a.GetObject(), p);
         live.push_back(std::move(a));
       }},
      {"move onto a holder of the same object", 1, 0,
       [](PyObject* p, PyObject*, std::vector<Z>& live) {
         Z a(p);
         Z b(p);
         // Before the move a and b own one reference each to p. The move has to drop one of them,
         // leaving a single reference and not two.
         a = std::move(b);
         live.push_back(std::move(a));
       }},
      {"move onto a holder of another object", 1, 0,
       [](PyObject* p, PyObject* q, std::vector<Z>& live) {
         Z a(p);
         Z b(q);
         b = std::move(a);
         EXPECT_EQ(b.GetObject(), p);
         live.push_back(std::move(b));
       }},
      {"swap", 2, 1,
       [](PyObject* p, PyObject* q, std::vector<Z>& live) {
         Z a(p);
         Z b(q);
         Z c(p);
         // After the first swap a holds q and b holds p; the second swaps two holders of p. That
         // leaves two references to p and one to q, as the table says.
         std::swap(a, b);
         std::swap(b, c);
         EXPECT_EQ(a.GetObject(), q);
         live.push_back(std::move(a));
         live.push_back(std::move(b));
         live.push_back(std::move(c));
       }},
      {"a growing vector moves its holders", 40, 0,
       [](PyObject* p, PyObject*, std::vector<Z>& live) {
         std::vector<Z> grown;
         // No capacity is reserved for this vector, so it reallocates as it grows and moves the
         // holders already inside. A lost or doubled reference in any of those moves would show in
         // the total of 40.
         for (int i = 0; i < 40; ++i) grown.push_back(Z(p));
         for (Z& held : grown) live.push_back(std::move(held));
       }},
  };
  const Py_ssize_t baseP = Py_REFCNT(p);
  const Py_ssize_t baseQ = Py_REFCNT(q);
  ASSERT_EQ(Eval("sys.getrefcount(counted)").AsInt(), baseP + 1); // the call's own argument
  for (const BYTE alive : {BYTE(1), BYTE(0)}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (alive ? " (IsAlive set)" : " (IsAlive clear)"));
      std::vector<Z> live;
      // Room for 64 covers the largest case, 40, so live itself does not reallocate and the counts
      // reflect only the moves a case makes.
      live.reserve(64);
      ZPythonInterpreter::IsAlive = alive;
      c.Run(p, q, live);
      // IsAlive goes back to 1 before the checks because Eval below makes a temporary holder, and
      // destroying that with IsAlive clear would keep its reference and spoil the count.
      ZPythonInterpreter::IsAlive = 1;
      EXPECT_EQ(Py_REFCNT(p), baseP + c.HoldersOfP);
      EXPECT_EQ(Py_REFCNT(q), baseQ + c.HoldersOfQ);
      EXPECT_EQ(Eval("sys.getrefcount(counted)").AsInt(), baseP + c.HoldersOfP + 1);
      // The flag returns to the state under test so that Clear is exercised in it too: an explicit
      // Clear must release the reference even while IsAlive is clear.
      ZPythonInterpreter::IsAlive = alive;
      for (Z& held : live) held.Clear();
      ZPythonInterpreter::IsAlive = 1;
      EXPECT_EQ(Py_REFCNT(p), baseP);
      EXPECT_EQ(Py_REFCNT(q), baseQ);
    }
  }
}

// After the interpreter has been finalised a holder's object is dead: copying, moving,
// assigning and destroying holders must not touch it. None and a built-in type live in
// static storage, so their counts can still be read to show that nothing touched them.
TEST(ScriptValuesAfterFinalisation, HoldersLeaveDeadObjectsAlone) {
  // The block runs in a child process, so finalising the interpreter there leaves the parent's
  // alive for other tests. The child reports its result through the exit code, 0 when every
  // condition held.
  EXPECT_EXIT(
      {
        Z none(Py_None);
        Z type(reinterpret_cast<PyObject*>(&PyLong_Type));
        Dispatcher().Shutdown();
        ZPythonInterpreter::Release();
        bool ok = !Py_IsInitialized() && ZPythonInterpreter::Instance == nullptr;
        const Py_ssize_t noneRefs = Py_REFCNT(Py_None);
        const Py_ssize_t typeRefs = Py_REFCNT(&PyLong_Type);
        {
          Z moved(std::move(none));
          Z assigned;
          assigned = std::move(type);
          Z copied = assigned;
          Z copyAssigned;
          copyAssigned = moved;
          moved = std::move(assigned);
          Z& alias = moved;
          moved = std::move(alias);
          Z stolen = Z::Steal(nullptr);
          stolen = std::move(copied);
          copyAssigned.Clear();
          ok = ok && none.GetObject() == nullptr && type.GetObject() == nullptr;
        }
        ok = ok && Py_REFCNT(Py_None) == noneRefs && Py_REFCNT(&PyLong_Type) == typeRefs;
        std::fflush(nullptr);
        _exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Indexes outside 0 to length - 1 are ignored on writing and give None on reading, and neither
// leaves a Python error pending.
TEST_F(ScriptValues, ListsChangeOnlyInsideTheirBounds) {
  Z list;
  list.NewList(3);
  ASSERT_EQ(list.GetType(), Z::TypeList);
  EXPECT_TRUE(list.GetListItem(2).IsNone()); // unset slots are None, never empty
  list.SetListItem(0, 5);
  list.SetListItem(1, 2.5);
  list.SetListItem(2, "s\xe9");
  list.SetListItem(3, 9);  // the length: nothing
  list.SetListItem(-1, 9); // nothing
  EXPECT_FALSE(ErrorPending());
  EXPECT_EQ(list.GetListItem(0).AsInt(), 5);
  EXPECT_EQ(list.GetListItem(1).GetType(), Z::TypeFloat);
  EXPECT_TRUE(list.GetListItem(2).Equals("s\xe9"));
  EXPECT_TRUE(list.GetListItem(3).IsNone());
  EXPECT_TRUE(list.GetListItem(-1).IsNone());
  list.Append(Z(7));
  // An empty holder is stored as None. A null pointer inside a Python list would crash code that
  // reads it, so the substitution keeps the list usable from scripts.
  list.Append(Z());
  EXPECT_EQ(list.ListSize(), 5);
  EXPECT_TRUE(list.GetListItem(4).IsNone());
  list.SetListItem(0, Z());
  EXPECT_TRUE(list.GetListItem(0).IsNone());
  // List operations on a tuple do nothing, so the tuple keeps its single item.
  const Z tuple = Eval("(1,)");
  tuple.SetListItem(0, 3);
  tuple.Append(Z(3));
  EXPECT_EQ(tuple.TupleSize(), 1);
  Z negative;
  negative.NewList(-4);
  // A negative length is treated as zero and still yields a real list; ListSize would answer -1 if
  // none had been made.
  EXPECT_EQ(negative.ListSize(), 0);
}

TEST_F(ScriptValues, DictsAnswerNoneForWhatTheyLack) {
  Z dict;
  dict.NewDict();
  ASSERT_EQ(dict.GetType(), Z::TypeDict);
  dict.SetDictItem(Z("b"), Z(2));
  dict.SetDictItem(Z(1), Z("one"));
  // The key is stored with None, so GetDictItem gives the same answer for it as for a missing key.
  // HasDictKey is the call that tells them apart.
  dict.SetDictItem(Z("a"), Z());
  EXPECT_EQ(dict.GetDictItem("b").AsInt(), 2);
  EXPECT_TRUE(dict.GetDictItem(1).Equals("one"));
  EXPECT_TRUE(dict.GetDictItem(Z("a")).IsNone());
  EXPECT_TRUE(dict.GetDictItem("missing").IsNone());
  EXPECT_TRUE(dict.GetDictItem(Eval("[1]")).IsNone()); // unhashable: a miss, no pending error
  dict.SetDictItem(Eval("[1]"), Z(1));                 // refused, printed, cleared
  EXPECT_NE(LogText().find("TypeError"), std::string::npos);
  const Z keys = dict.GetDictKeys();
  // Keys come in insertion order: "b", 1, "a". The refused list key was not added, so there are
  // three and not four.
  ASSERT_EQ(keys.ListSize(), 3);
  EXPECT_TRUE(keys.GetListItem(0).Equals("b"));
  EXPECT_TRUE(keys.GetListItem(1).Equals(1));
  dict.DelDictItem(Z("b"));
  dict.DelDictItem(Z("b")); // a missing key is no error
  EXPECT_TRUE(dict.GetDictItem("b").IsNone());
  EXPECT_TRUE(Eval("[1]").GetDictKeys().IsNone());
  EXPECT_TRUE(Eval("Plain()").GetDictItem("x").IsNone());
  EXPECT_EQ(Eval("CallableDict(k=4)").GetDictItem("k").AsInt(), 4);
}

TEST_F(ScriptValues, AttributesAndModules) {
  Z module;
  // The name has no source file. AddModule makes an empty module and registers it, which is why
  // the __import__ below finds it.
  module.AddModule("zscript_scratch");
  ASSERT_EQ(module.GetType(), Z::TypeModule);
  EXPECT_TRUE(module.SetAttr("value", Z(41)));
  EXPECT_EQ(module.GetAttr("value").AsInt(), 41);
  EXPECT_EQ(Eval("__import__('zscript_scratch').value").AsInt(), 41);
  EXPECT_TRUE(module.GetAttr("missing").IsNone());
  EXPECT_EQ(LogText(), ""); // a missing attribute is cleared silently
  EXPECT_TRUE(Z().GetAttr("x").IsNone());
  EXPECT_FALSE(Z().SetAttr("x", Z(1)));
  EXPECT_FALSE(Eval("None").SetAttr("x", Z(1)));
  EXPECT_FALSE(Eval("5").SetAttr("x", Z(1)));
  EXPECT_EQ(module.GetModuleDict().GetDictItem("value").AsInt(), 41);
  EXPECT_TRUE(Eval("5").GetModuleDict().IsNone());

  Z imported;
  imported.ImportModule("globalscript");
  EXPECT_EQ(imported.GetType(), Z::TypeModule);
  EXPECT_EQ(imported.GetAttr("GT_GENERAL").AsInt(), GtGeneral);
  imported.ImportModule("no_such_module_here");
  // A failed import empties the holder instead of leaving the globalscript module in it, so a
  // caller cannot go on working with the previous module by mistake.
  EXPECT_EQ(imported.GetObject(), nullptr);
  EXPECT_NE(LogText().find("ModuleNotFoundError"), std::string::npos);
  ClearLog();
  // With printing off the failure leaves no log text, but the error must still be cleared, which
  // the fixture checks at the end.
  ZPythonInterpreter::PrintErrors = 0;
  imported.ImportModule("no_such_module_here");
  ZPythonInterpreter::PrintErrors = 1;
  EXPECT_EQ(LogText(), "");
}

// One row of the unpacking table: the arguments, the format, and what the call should return and
// write.
struct ParseCase {
  const char* Name;
  const char* Arguments; // an expression
  const char* Format;
  bool Result;
  // Expected contents of the two int targets; -1 means the unpacker did not write there.
  int Int1, Int2;
  double Float;
};

// The format is read letter by letter alongside the tuple, and a value that is no tuple can serve
// a one-letter format. Earlier writes are not undone: (5, 7) with "is" stores 5, then refuses 7 as
// text and returns false. An unknown letter uses up an item but no pointer, so (1, 'x', 3) with
// "i?i" puts 3 in the second target.
TEST_F(ScriptValues, ParseArgsTable) {
  const ParseCase cases[] = {
      {"i truncates 2.9", "(2.9,)", "i", true, 2, -1, 0},
      {"i truncates -2.9", "(-2.9,)", "i", true, -2, -1, 0},
      {"i takes a bool", "(True,)", "i", true, 1, -1, 0},
      {"i refuses a string", "('1',)", "i", false, -1, -1, 0},
      {"i refuses 2**31", "(2**31,)", "i", false, -1, -1, 0},
      {"i refuses 1e12", "(1e12,)", "i", false, -1, -1, 0},
      {"extra items are ignored", "(1, 2)", "i", true, 1, -1, 0},
      {"a value before a failing item stays", "(5, 7)", "is", false, 5, -1, 0},
      {"other letters skip an item", "(1, 'x', 3)", "i?i", true, 1, 3, 0},
      {"single value i", "2.9", "i", true, 2, -1, 0},
      {"single value i refuses a list", "[1]", "i", false, -1, -1, 0},
  };
  for (const ParseCase& c : cases) {
    int a = -1, b = -1;
    const char* s = nullptr;
    const Z args = Eval(c.Arguments);
    bool result = false;
    // The targets are passed as variadic pointers, so their types must agree with the format. That
    // is why the call is chosen by format and not made once for all rows.
    if (std::strcmp(c.Format, "is") == 0)
      result = args.ParseArgs(c.Format, &a, &s);
    else if (std::strcmp(c.Format, "i?i") == 0)
      result = args.ParseArgs(c.Format, &a, &b);
    else
      result = args.ParseArgs(c.Format, &a);
    EXPECT_EQ(result, c.Result) << c.Name;
    EXPECT_EQ(a, c.Int1) << c.Name;
    EXPECT_EQ(b, c.Int2) << c.Name;
  }

  double f = 0;
  EXPECT_TRUE(Eval("(3,)").ParseArgs("f", &f));
  EXPECT_DOUBLE_EQ(f, 3.0);
  EXPECT_TRUE(Eval("3").ParseArgs("f", &f));
  EXPECT_FALSE(Eval("('3',)").ParseArgs("f", &f));
  const char* s = nullptr;
  EXPECT_FALSE(Eval("(5,)").ParseArgs("s", &s));
  EXPECT_FALSE(Eval("('\\u20ac',)").ParseArgs("s", &s));
  EXPECT_TRUE(Eval("'single'").ParseArgs("s", &s));
  EXPECT_STREQ(s, "single");
  EXPECT_FALSE(Eval("4").ParseArgs("s", &s));
  // A single value needs a known letter. Inside a tuple an unknown letter merely skips its item,
  // but here it is a refusal.
  EXPECT_FALSE(Eval("4").ParseArgs("x", &s));
  // A NUL would cut the text short: refused, as Python's own "s" refuses it.
  s = nullptr;
  EXPECT_FALSE(Eval("('x\\x00y',)").ParseArgs("s", &s));
  EXPECT_FALSE(Eval("'x\\x00y'").ParseArgs("s", &s));
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(Eval("'\\x00'").AsString(), nullptr);
  Z o;
  EXPECT_TRUE(Eval("([1, 2],)").ParseArgs("O", &o));
  EXPECT_EQ(o.ListSize(), 2);
  // An empty holder counts as a single value for "O". The target is overwritten, so the list it
  // held before is gone and it reads as None.
  EXPECT_TRUE(Z().ParseArgs("O", &o));
  EXPECT_TRUE(o.IsNone());
  EXPECT_TRUE(Eval("()").ParseArgs(""));
  // Values of the wrong type are refused without a log line; the argument-count message is written
  // only when there are too few items.
  EXPECT_EQ(LogText(), "");
}

// Plain values take the unpacker's short way and the rest the long one: every kind
// a letter takes gets the same answer either way.
TEST_F(ScriptValues, ParseArgsTakesEveryKindOfItsLetter) {
  struct TextCase {
    const char* Arguments;
    const char* Text; // null: refused
  };
  // The lengths 0, 16 and 17, the subclass and the NULs at different positions are meant to reach
  // both ways of reading text. A NUL is refused wherever it stands: at index 14, 40, 4 or 1 in
  // these rows.
  const TextCase texts[] = {
      {"('name',)", "name"},
      {"('',)", ""},
      {"('sixteen letters!',)", "sixteen letters!"},
      {"('seventeen letters',)", "seventeen letters"},
      {"('caf\\xe9',)", "caf\xe9"}, // Latin-1 beyond ASCII
      {"(StrKind('kind'),)", "kind"},
      {"('fifteen letter\\x00',)", nullptr},
      {"('a' * 40 + '\\x00' + 'b',)", nullptr},
      {"('caf\\xe9\\x00',)", nullptr},
      {"(StrKind('a\\x00'),)", nullptr},
      {"('\\u20ac' * 20,)", nullptr},
      {"(b'bytes',)", nullptr},
  };
  for (const TextCase& c : texts) {
    // The marker shows that a refusal leaves the caller's pointer exactly as it was, not set to
    // null.
    const char* text = "unset";
    const Z args = Eval(c.Arguments); // the text lives as long as its tuple
    EXPECT_EQ(args.ParseArgs("s", &text), c.Text != nullptr) << c.Arguments;
    if (c.Text)
      EXPECT_STREQ(text, c.Text) << c.Arguments;
    else
      EXPECT_STREQ(text, "unset") << c.Arguments;
  }

  struct NumberCase {
    const char* Arguments;
    const char* Format;
    bool Result;
    double Value; // what the int or the double received
  };
  // The letter "f" accepts ints only in the 32-bit range: 2**31 - 1 converts, while 2**40 is
  // refused although a double could hold it exactly.
  const NumberCase numbers[] = {
      {"(2.5,)", "f", true, 2.5},           {"(FloatKind(1.5),)", "f", true, 1.5},
      {"(True,)", "f", true, 1.0},          {"(-7,)", "f", true, -7.0},
      {"(2**31 - 1,)", "f", true, 2147483647.0}, {"(2**40,)", "f", false, -1.0},
      {"(None,)", "f", false, -1.0},        {"(FloatKind(-2.5),)", "i", true, -2.0},
      {"(-2**31,)", "i", true, -2147483648.0}, {"(-2**31 - 1,)", "i", false, -1.0},
  };
  for (const NumberCase& c : numbers) {
    // Both targets start at -1, the value the table expects for a refused row, so a write made
    // before a refusal would be noticed.
    int i = -1;
    double f = -1.0;
    const bool result = c.Format[0] == 'i' ? Eval(c.Arguments).ParseArgs(c.Format, &i) : Eval(c.Arguments).ParseArgs(c.Format, &f);
    EXPECT_EQ(result, c.Result) << c.Arguments;
    EXPECT_DOUBLE_EQ(c.Format[0] == 'i' ? static_cast<double>(i) : f, c.Value) << c.Arguments;
  }
  EXPECT_EQ(LogText(), "");
}

// A format that takes more pointers than it was given stops at the first letter
// left without one, an assertion of the caller's fault, and writes nowhere else.
TEST_F(ScriptValues, ParseArgsNeverWritesPastItsPointers) {
  // The box mode outlives this test, so the old setting is kept and put back at the end.
  const bool batch = WhIsMessageBoxBatch();
  WhSetMessageBoxBatch(true); // the assertion box answers Ignore at once
  const int before = ZAssertionCount();
  int a = -1;
  EXPECT_FALSE(Eval("(1, 2)").ParseArgs("ii", &a));
  EXPECT_EQ(a, 1);
  EXPECT_FALSE(Eval("(1, 2)").ParseArgs("?i"));
  EXPECT_FALSE(Eval("3").ParseArgs("i"));
  EXPECT_EQ(ZAssertionCount(), before + 3);
  EXPECT_TRUE(Eval("(1, 2)").ParseArgs("??"));
  EXPECT_EQ(ZAssertionCount(), before + 3);
  WhSetMessageBoxBatch(batch);
}

TEST_F(ScriptValues, ShortArgumentTuplesAreLoggedWhilePrintingErrors) {
  int a = 0, b = 0;
  EXPECT_FALSE(Eval("(1,)").ParseArgs("ii", &a, &b));
  EXPECT_EQ(LogText(), "Illegial number of arguments\n");
  ClearLog();
  // A single value can stand in for one argument only, so a two-letter format reports the same
  // shortage as a tuple that is too short.
  EXPECT_FALSE(Eval("5").ParseArgs("ii", &a, &b)); // no tuple at all
  EXPECT_EQ(LogText(), "Illegial number of arguments\n");
  ClearLog();
  ZPythonInterpreter::PrintErrors = 0;
  EXPECT_FALSE(Eval("(1,)").ParseArgs("ii", &a, &b));
  ZPythonInterpreter::PrintErrors = 1;
  EXPECT_EQ(LogText(), "");
}

TEST_F(ScriptValues, BuildTupleAndListTakeFourLetters) {
  Z empty;
  // An empty format still produces a real tuple or list of size 0, not an empty holder.
  empty.BuildTuple("");
  EXPECT_EQ(empty.GetType(), Z::TypeTuple);
  EXPECT_EQ(empty.TupleSize(), 0);
  empty.BuildList("");
  EXPECT_EQ(empty.ListSize(), 0);

  const Z held = Eval("[9]");
  Z tuple;
  // The letters i, f, s and O take an int, a double, a C string and the address of a holder. The
  // arguments are variadic, so the compiler does not check them against the format; O needs &held,
  // not the raw Python pointer.
  tuple.BuildTuple("ifsO", 1, 2.5, "t\xe9", &held);
  ASSERT_EQ(tuple.TupleSize(), 4);
  RunScript("def Describe(*items): return ','.join(type(i).__name__ for i in items) + '|' + repr(items)\n");
  // Call spreads the tuple into positional arguments, so Describe sees four items and reports the
  // Python type each letter produced.
  const Z described = Eval("Describe").Call(tuple);
  EXPECT_TRUE(described.Equals("int,float,str,list|(1, 2.5, 't\xe9', [9])")) << described.AsString();

  Z list;
  list.BuildList("ifsO", -3, 0.5, "", &held);
  ASSERT_EQ(list.ListSize(), 4);
  EXPECT_EQ(list.GetListItem(0).AsInt(), -3);
  EXPECT_DOUBLE_EQ(list.GetListItem(1).AsFloat(), 0.5);
  EXPECT_TRUE(list.GetListItem(2).Equals(""));
  // The list refers to the very object that held wraps; == compares identity, so a copy with equal
  // contents would fail.
  EXPECT_TRUE(list.GetListItem(3) == held);

  const Z none;
  // A null text becomes None. The cast matters because a bare null constant passed through
  // variadic arguments may travel as an int instead of a pointer.
  list.BuildList("sO", static_cast<const char*>(nullptr), &none);
  EXPECT_TRUE(list.GetListItem(0).IsNone());
  EXPECT_TRUE(list.GetListItem(1).IsNone());
  EXPECT_TRUE(list.GetListItem(1).IsValid() == false);
}

TEST_F(ScriptValues, CallGivesNoneAndLeavesNoErrorWhenTheScriptRaises) {
  RunScript("def Boom(*a): raise RuntimeError('boom from the test')\n"
      "def Add(a, b): return a + b\n");
  const Z boom = Eval("Boom");
  // An empty holder stands for a call without arguments. The RuntimeError in the log, and not a
  // TypeError about arguments, proves that the function body was reached.
  const Z result = boom.Call(Z());
  EXPECT_TRUE(result.IsNone());
  EXPECT_FALSE(ErrorPending());
  const std::string log = LogText();
  EXPECT_NE(log.find("Traceback"), std::string::npos) << log;
  EXPECT_NE(log.find("RuntimeError: boom from the test"), std::string::npos) << log;

  Z args;
  args.BuildTuple("ii", 2, 3);
  EXPECT_EQ(Eval("Add").Call(args).AsInt(), 5);
  // The use count reads 1 after one call that raised and one that returned, so neither path leaves
  // it raised.
  EXPECT_EQ(ZPythonInterpreter::Instance->GetUseCount(), 1);

  ClearLog();
  // The arguments must be a tuple. A list is refused with a logged TypeError and is not converted,
  // even though its two items would suit Add.
  EXPECT_TRUE(Eval("Add").Call(Eval("[1, 2]")).IsNone()); // an argument list that is no tuple
  EXPECT_NE(LogText().find("TypeError"), std::string::npos);
  EXPECT_TRUE(Eval("5").Call(args).IsNone()); // not callable

  ClearLog();
  ZPythonInterpreter::PrintErrors = 0;
  EXPECT_TRUE(boom.Call(Z()).IsNone());
  ZPythonInterpreter::PrintErrors = 1;
  EXPECT_EQ(LogText(), "");
}

// Names in "__main__" for the script lines of a test.
void Bind(const char* name, const Z& value) {
  // AddModule returns the existing "__main__", whose dict supplies the globals that Eval and
  // RunScript read, so a name bound here is visible to the next script line.
  Z main;
  main.AddModule("__main__");
  main.GetModuleDict().SetDictItem(Z(name), value);
}
void Unbind(const char* name) {
  // Removing the name also drops the reference "__main__" had, so the object does not outlive the
  // test through it.
  Z main;
  main.AddModule("__main__");
  main.GetModuleDict().DelDictItem(Z(name));
}

TEST_F(ScriptValues, EncodersReadStringsAndIntsWholeAndMakeStringsOfAnyBytes) {
  const char* bytes = nullptr;
  std::size_t length = 0;
  const Z nul = Eval("'a\\x00\\xff'");
  // GetLatin1 returns a pointer and a length, so a NUL inside the text does not end it. It still
  // refuses characters above 0xFF, bytes objects and empty holders.
  ASSERT_TRUE(nul.GetLatin1(&bytes, &length));
  EXPECT_EQ(std::string(bytes, length), std::string("a\0\xff", 3));
  EXPECT_EQ(nul.AsString(), nullptr); // no C text, but whole bytes
  EXPECT_TRUE(Eval("StrKind('k')").GetLatin1(&bytes, &length));
  EXPECT_FALSE(Eval("'\\u0100'").GetLatin1(&bytes, &length));
  EXPECT_FALSE(Eval("b'x'").GetLatin1(&bytes, &length));
  EXPECT_FALSE(Z().GetLatin1(&bytes, &length));

  const Z made = Z::FromLatin1("x\0\xe9", 3);
  EXPECT_EQ(made.GetType(), Z::TypeString);
  // The text contains a NUL, so AsString would answer null and the comparison has to be made in
  // Python. The int() turns its bool result into a plain number.
  Bind("made", made);
  EXPECT_EQ(Eval("int(made == 'x\\x00\\xe9')").AsInt(), 1);
  Unbind("made");
  // A null pointer with length 0 gives an empty string, but with a length above 0 it gives an
  // empty holder, since there are no bytes to read.
  EXPECT_TRUE(Z::FromLatin1(nullptr, 0).Equals(""));
  EXPECT_EQ(Z::FromLatin1(nullptr, 2).GetObject(), nullptr);

  struct Case {
    const char* Expression;
    bool Fits;
    long long Value;
  };
  // GetLongLong goes by the Python type and not by the tag: 0xFFFFFFFF is past the 32-bit range
  // and CallableInt(7) is tagged callable, yet both are read. Unlike AsInt it refuses floats, even
  // the whole number 7.0.
  const Case cases[] = {
      {"0xFFFFFFFF", true, 0xFFFFFFFFLL}, {"-2**63", true, INT64_MIN}, {"2**63", false, 0},
      {"True", true, 1},                  {"CallableInt(7)", true, 7}, {"7.0", false, 0},
      {"'7'", false, 0},                  {"None", false, 0},
  };
  for (const Case& c : cases) {
    long long value = -1;
    EXPECT_EQ(Eval(c.Expression).GetLongLong(&value), c.Fits) << c.Expression;
    if (c.Fits) {
      EXPECT_EQ(value, c.Value) << c.Expression;
    }
  }
}

TEST_F(ScriptValues, DictKeysTuplesAndAppendsAnswerWhatHappened) {
  Z dict;
  dict.NewDict();
  EXPECT_TRUE(dict.SetDictItem(Z("a"), Z()));
  // HasDictKey has three answers: 1 for present, 0 for absent, and -1 when the question cannot be
  // answered because the key is unhashable or the holder is no dict. Testing it as a plain bool
  // would take -1 for present.
  EXPECT_EQ(dict.HasDictKey(Z("a")), 1); // held under None: still there
  EXPECT_EQ(dict.HasDictKey(Z("b")), 0);
  EXPECT_EQ(dict.HasDictKey(Eval("[1]")), -1); // cannot be hashed: no pending error
  EXPECT_EQ(Eval("[1]").HasDictKey(Z("a")), -1);
  EXPECT_FALSE(dict.SetDictItem(Eval("[1]"), Z(1)));
  EXPECT_FALSE(Eval("(1,)").SetDictItem(Z("a"), Z(1)));
  ClearLog();
  // The values go while the dict lets go of them: a __del__ sees the dict emptied.
  RunScript("class Reporter:\n"
      "    def __del__(self): zscript_seen.append(len(zscript_dict))\n"
      "zscript_seen = []\n");
  Bind("zscript_dict", dict);
  // The temporary holder dies at the end of this statement, so the dict is the only owner and
  // ClearDict is what triggers __del__.
  dict.SetDictItem(Z("r"), Eval("Reporter()"));
  dict.ClearDict();
  EXPECT_EQ(Eval("len(zscript_dict)").AsInt(), 0);
  // The finaliser recorded a length of 0, so the dict was already empty when the value died.
  // Script code running at that moment cannot see a half-cleared dict.
  EXPECT_EQ(Eval("zscript_seen[0]").AsInt(), 0);
  Unbind("zscript_dict");

  const Z tuple = Eval("TupleKind((4, 'five'))");
  EXPECT_EQ(tuple.GetTupleItem(0).AsInt(), 4);
  EXPECT_TRUE(tuple.GetTupleItem(1).Equals("five"));
  EXPECT_TRUE(tuple.GetTupleItem(2).IsNone());
  EXPECT_TRUE(tuple.GetTupleItem(-1).IsNone());
  EXPECT_TRUE(Eval("[4]").GetTupleItem(0).IsNone());
  Z list;
  list.NewList(0);
  EXPECT_TRUE(list.Append(Z(1)));
  EXPECT_FALSE(tuple.Append(Z(1)));
}

TEST_F(ScriptValues, CodeRunsInItsOwnGlobalsAndReportsWhatRaised) {
  Z globals;
  globals.NewDict(); // no builtins of its own
  // The code finds len although the dict was made empty, so RunCode has to supply the builtins.
  // Names assigned by the code stay in this dict, which lets the next run compute n * 2 as 6.
  EXPECT_TRUE(globals.RunCode("n = len('abc')\n", Z::RunFile));
  EXPECT_EQ(globals.GetDictItem("n").AsInt(), 3);
  // Starting from 9 makes it visible that each run overwrites the result: the expression gives 6,
  // the statement None, and the failing run an empty holder.
  Z result = Z(9);
  EXPECT_TRUE(globals.RunCode("n * 2", Z::RunExpression, &result));
  EXPECT_EQ(result.AsInt(), 6);
  EXPECT_TRUE(globals.RunCode("m = n", Z::RunStatement, &result));
  EXPECT_TRUE(result.IsNone());
  EXPECT_EQ(LogText(), "");
  EXPECT_FALSE(globals.RunCode("raise KeyError('from run')", Z::RunFile, &result));
  EXPECT_EQ(result.GetObject(), nullptr);
  EXPECT_NE(LogText().find("KeyError: 'from run'"), std::string::npos) << LogText();
  EXPECT_FALSE(globals.RunCode("(", Z::RunExpression));
  EXPECT_NE(LogText().find("SyntaxError"), std::string::npos);
  // A mode outside the known ones is refused before anything runs, and so is a holder that is no
  // dict, since it cannot serve as globals.
  EXPECT_FALSE(globals.RunCode("1", static_cast<Z::RunMode>(3)));
  EXPECT_FALSE(Eval("[1]").RunCode("1", Z::RunExpression));

  const Z before = Z::GetSysAttr("zscript_setting");
  // A missing sys attribute gives an empty holder. The check uses GetObject because IsNone would
  // also be true for an attribute whose value is None.
  EXPECT_EQ(before.GetObject(), nullptr);
  EXPECT_TRUE(Z::SetSysAttr("zscript_setting", Z(5)));
  EXPECT_EQ(Eval("__import__('sys').zscript_setting").AsInt(), 5);
  EXPECT_EQ(Z::GetSysAttr("zscript_setting").AsInt(), 5);
}

TEST_F(ScriptValues, APendingErrorsAttributeIsReadWithTheErrorPutBack) {
  RunScript("class Odd(Exception):\n"
      "    def __init__(self, *a):\n"
      "        super().__init__(*a)\n"
      "        self.made = 'made'\n"
      "    @property\n"
      "    def broken(self): raise ValueError('inside the read')\n");
  EXPECT_TRUE(Z::GetPendingErrorAttr("made").IsNone()); // nothing pending
  const Z odd = Eval("Odd");
  // Only the class is given, without an instance, while made is set in __init__. An instance
  // therefore has to exist before the attribute can be read.
  PyErr_SetNone(odd.GetObject()); // raised as a class: made at the read
  EXPECT_TRUE(Z::GetPendingErrorAttr("made").Equals("made"));
  // Reading this property raises a ValueError of its own. It must be dropped and answered with
  // None, and the checks below confirm that Odd, not ValueError, is pending afterwards.
  EXPECT_TRUE(Z::GetPendingErrorAttr("broken").IsNone());
  ASSERT_TRUE(ErrorPending());
  EXPECT_TRUE(PyErr_ExceptionMatches(odd.GetObject()));
  // The error was set on purpose and reading its attributes leaves it pending, so it is cleared
  // here for the fixture's final check.
  PyErr_Clear();
}

} // namespace
