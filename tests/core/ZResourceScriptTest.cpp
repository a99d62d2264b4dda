// The Resource and ResourceTable script types through the real interpreter.
#include "core/ZAssert.h"
#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"
#include "core/ZResource.h"
#include "core/ZResourceTable.h"

#include "tests/fixtures/WhScriptEnvironment.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using WhScriptEval::Bind;
using WhScriptEval::RunScript;
using WhScriptEval::Unbind;

// The initializer runs during static initialization, before the tests start; the pointer is kept
// only so that the call has a place at namespace scope.
const auto* g_Environment = WhScriptEval::AddEnvironment(&WhScriptEval::StartInterpreter);

class Texture : public ZResource {
public:
  int GetClassId() const override { return ZGraphObjClassId_Texture; }
};

} // namespace

TEST(ZPyResource, ScriptObjectOwnsOneCount) {
  const int live = ZResource::GetLiveCount();
  // A new resource starts with one count, which belongs to this test until the Release further
  // down.
  Texture* t = new Texture();
  {
    ZPythonObject first = t->GetPyObject();
    ZPythonObject second = t->GetPyObject();
    EXPECT_EQ(first.GetObject(), second.GetObject()); // made once
    // One count is the creator's and one the script object's; asking for the script object a
    // second time adds none.
    EXPECT_EQ(t->GetRefCount(), 2);
    EXPECT_EQ(Py_REFCNT(first.GetObject()), 2); // the resource's own pointer holds no reference
  }
  // The last script holder gone: the resource forgets its script object.
  EXPECT_FALSE(t->HasScriptObject());
  EXPECT_EQ(t->GetRefCount(), 1);

  // A resource only the scripts hold dies with its script object.
  Bind("tex", t->GetPyObject());
  // This gives up the creator's count, so the script object's is the one left. The pointer t stays
  // valid only while "tex" is bound, and the two checks below rely on that.
  t->Release();
  EXPECT_EQ(t->GetRefCount(), 1);
  ASSERT_TRUE(RunScript("assert tex.GetClassId() == 11\n"));
  // Dropping the name frees the script object, which releases the last count and destroys the
  // resource. From here t dangles, so only the live count is compared.
  Unbind("tex");
  EXPECT_EQ(ZResource::GetLiveCount(), live);
}

TEST(ZPyResource, Methods) {
  ZResource* r = new ZResource();
  r->SetName(ZString("grass"));
  Bind("res", r->GetPyObject());
  // Wrong arguments answer 0 instead of raising. The SystemExit lines catch a missing
  // AttributeError: the except clause does not match SystemExit, so the script would fail.
  ASSERT_TRUE(RunScript("assert res.GetName() == 'grass'\n"
                        "assert res.SetName('\\xe9t\\xe9') == 1\n"
                        "assert res.GetName() == '\\xe9t\\xe9'\n"
                        "assert res.SetName(5) == 0\n"
                        "assert res.SetName() == 0\n"
                        "assert res.GetClassId() == 0\n"
                        "assert res.CreateInnerData() == 0\n" // already bound: keeps its resource
                        "assert 'SetName' in res.__methods__\n"
                        "try:\n  res.Missing\n  raise SystemExit('no error')\nexcept AttributeError:\n  pass\n"
                        "try:\n  res.x = 1\n  raise SystemExit('assigned')\nexcept AttributeError:\n  pass\n"));
  // Each accented character is stored as a single byte: E9 74 E9, three bytes, where UTF-8 would
  // need five.
  EXPECT_STREQ(r->GetName().c_str(), "\xe9t\xe9");
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  Unbind("res");
  r->Release();
}

TEST(ZPyResourceTable, AddFromTextFileTakesOneArgument) {
  WhTempFolder tmp;
  tmp.Write("index.txt", "Stone | textures\\stone.tex\n");
  auto* table = new ZResourceTable();
  Bind("tbl", table->GetPyObject());
  Bind("index", ZPythonObject(tmp.File("index.txt").c_str()));
  Bind("missing", ZPythonObject(tmp.File("missing.txt").c_str()));
  const int asserts = ZAssertionCount();
  // To the script a missing file still answers 1 and shows up only as an assertion; an argument of
  // the wrong type answers 0 and raises none.
  ASSERT_TRUE(RunScript("assert tbl.AddFromTextFile(index) == 1\n"
                        "assert tbl.AddFromTextFile(missing) == 1\n"
                        "assert tbl.AddFromTextFile(5) == 0\n"
                        "assert tbl.LoadResource() == 1\n"));
  EXPECT_EQ(ZAssertionCount(), asserts + 1); // the missing file
  ASSERT_NE(table->FindEntry("stone"), nullptr);
  EXPECT_STREQ(table->FindEntry("stone")->FileName.c_str(), "textures\\stone.tex");
  // The table goes; the scripts' object stays, unbound.
  delete table;
  // Deleting the table unbinds the Python object that "tbl" still names, so its methods answer 0
  // instead of reaching the freed table.
  ASSERT_TRUE(RunScript("assert tbl.LoadResource() == 0\n"
                        "assert tbl.AddFromTextFile(index) == 0\n"));
  Unbind("tbl");
  Unbind("index");
  Unbind("missing");
}
