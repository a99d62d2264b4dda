// Script values as chunks, written and read back through the real embedded
// interpreter.
#include "core/ZArchiveCodec.h"
#include "core/ZAssert.h"
#include "core/ZChunkFile.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPyArchive.h"
#include "core/ZPythonInterpreter.h"
#include "platform/WhMessageBox.h"

#include "tests/fixtures/WhScriptEnvironment.h"
#include "tests/fixtures/WhSlotFileBytes.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using WhScriptEval::Eval;
using WhScriptEval::RunScript;
using namespace WhSlotFileBytes;

const auto* g_Environment = WhScriptEval::AddEnvironment([] {
  ASSERT_TRUE(WhScriptEval::StartGameModule(ZGameModuleSlot_Archive, &ZPyArchive::InitModule));
  ASSERT_TRUE(ZPythonInterpreter::IsAlive);
});

// The ids of the top-level chunks.
std::vector<std::uint32_t> ChunkIds(const Bytes& file) {
  ZChunkFile reader;
  AttachSlotBytes(reader, file);
  std::vector<std::uint32_t> ids;
  while (reader.IsReady()) {
    ids.push_back(reader.GetChunkId());
    reader.NextChunk();
  }
  return ids;
}

} // namespace

TEST(ZArchiveValues, RoundTripTable) {
  struct Case {
    const char* Value;
    const char* Expected; // an expression for what reads back
  };
  const Case cases[] = {
      {"[1, 'a', None, 2.5]", "[1, 'a', None, 2.5]"},
      {"{'k': [1]}", "{'k': [1]}"},
      {"(1, (2, 3), [])", "[1, [2, 3], []]"},                    // tuples go as lists, counts stay right
      {"[(1,), {'t': (None, 'x')}, 4]", "[[1], {'t': [None, 'x']}, 4]"},
      {"{1: 'one', 'two': 2.0, None: [{}], 3.5: ()}", "{1: 'one', 'two': 2.0, None: [{}], 3.5: []}"},
      {"[[[[[[[[[['deep']]]]]]]]]]", "[[[[[[[[[['deep']]]]]]]]]]"},
      {"0.1", "0.10000000149011612"},                            // floats are 32-bit
      {"-1e-3", "-0.0010000000474974513"},
      {"1e39", "float('inf')"},
      {"-2147483648", "-2147483648"},
      {"2147483647", "2147483647"},
      {"True", "1"},
      {"None", "None"},
      {"''", "''"},
      {"'x' * 100000", "'x' * 100000"},                          // longer than any fixed buffer
      {"bytes(range(256)).decode('latin-1')", "bytes(range(256)).decode('latin-1')"}, // every byte, NUL included
      {"{'\\xe9t\\xe9': '\\x00\\xff'}", "{'\\xe9t\\xe9': '\\x00\\xff'}"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const ZPythonObject value = Eval(c.Value);
    const Bytes file = Encode({value, Eval("'after'")});
    WhWriteFuzzSeed("scriptvalue", "roundtrip-" + std::to_string(n++), file);
    ZChunkFile reader;
    AttachSlotBytes(reader, file);
    ZPythonObject back;
    ASSERT_TRUE(ZArchiveCodec::LoadPythonObject(reader, back)) << c.Value;
    EXPECT_EQ(Repr(back), Repr(Eval(c.Expected))) << c.Value;
    ZPythonObject after;
    ASSERT_TRUE(ZArchiveCodec::LoadPythonObject(reader, after)) << c.Value;
    EXPECT_TRUE(after.Equals("after")) << c.Value;
    EXPECT_FALSE(reader.IsReady());
    EXPECT_EQ(PyErr_Occurred(), nullptr);
  }
}

TEST(ZArchiveValues, ChunkLayout) {
  const Bytes list = Encode({Eval("[1, 'a', None, 2.5]")});
  EXPECT_EQ(list, Header() + U32s({152, 4, 4, 150, 4, 1, 149, 5, 1}) + "a" + U32s({148, 0, 151, 4, 0x40200000}));
  EXPECT_EQ(ChunkIds(Encode({Eval("{'k': [1]}")})), (std::vector<std::uint32_t>{153, 149, 152, 150}));
  EXPECT_EQ(Encode({Eval("{'k': [1]}")}), Header() + U32s({153, 4, 1, 149, 5, 1}) + "k" + U32s({152, 4, 1, 150, 4, 1}));
}

TEST(ZArchiveValues, UnstorableValuesGoAsNone) {
  ASSERT_TRUE(RunScript("cyclic = []\ncyclic.append(cyclic)\ncyclic.append(1)\n"
                  "deep = []\nd = deep\nfor i in range(300):\n  d.append([])\n  d = d[0]\n"));
  struct Case {
    const char* Value;
    const char* Expected;
  };
  const Case cases[] = {
      {"len", "None"},
      {"[1, len, 2]", "[1, None, 2]"},
      {"{'f': len, 'big': 2**40}", "{'f': None, 'big': None}"},
      {"'\\u20ac'", "None"},  // no 8-bit character for it
      {"cyclic", "[None, 1]"}, // a list inside itself is not followed
  };
  for (const Case& c : cases) {
    const int asserts = ZAssertionCount();
    const Bytes file = Encode({Eval(c.Value), Eval("7")});
    EXPECT_GT(ZAssertionCount(), asserts) << c.Value;
    const std::string text = WhLastMessageBox().Text;
    EXPECT_NE(text.find("File: ZArchive\nLine: "), std::string::npos) << text;
    EXPECT_NE(text.find("Function: ZArchive::SavePythonObject\n\nExpression: FALSE\n"), std::string::npos) << text;
    ZChunkFile reader;
    AttachSlotBytes(reader, file);
    ZPythonObject back, next;
    ASSERT_TRUE(ZArchiveCodec::LoadPythonObject(reader, back)) << c.Value;
    EXPECT_EQ(Repr(back), c.Expected);
    ASSERT_TRUE(ZArchiveCodec::LoadPythonObject(reader, next));
    EXPECT_TRUE(next.Equals(7)) << c.Value; // the next value is where it was written
  }
  // Nesting deeper than the limit is cut with a None; what is written reads back.
  const int asserts = ZAssertionCount();
  const Bytes file = Encode({Eval("deep")});
  EXPECT_EQ(ZAssertionCount(), asserts + 1);
  ZChunkFile reader;
  AttachSlotBytes(reader, file);
  ZPythonObject back;
  ASSERT_TRUE(ZArchiveCodec::LoadPythonObject(reader, back));
  PyObject* o = back.GetObject();
  int depth = 0;
  while (PyList_Check(o) && PyList_GET_SIZE(o) == 1) {
    o = PyList_GET_ITEM(o, 0);
    ++depth;
  }
  EXPECT_EQ(depth, ZArchiveCodec::MaxValueDepth);
  EXPECT_EQ(o, Py_None);
}

// Every value the reader hands out until the data ends, its repr after "ok " (read
// whole), "part " (some element failed or was missing) or "bad ".
std::vector<std::string> ReadAll(const Bytes& file) {
  ZChunkFile reader;
  AttachSlotBytes(reader, file);
  std::vector<std::string> out;
  while (reader.IsReady() && out.size() < 20) {
    ZPythonObject back(1);
    bool whole = false;
    const bool ok = ZArchiveCodec::LoadPythonObject(reader, back, &whole);
    out.push_back((ok ? (whole ? "ok " : "part ") : "bad ") + Repr(back));
    EXPECT_EQ(PyErr_Occurred(), nullptr);
  }
  return out;
}

// A dict pair whose key would not read back as a key is left out, and only that
// pair: the dict's count is that of the pairs written, so everything else reads
// back whole. Keys that read back equal stay.
TEST(ZArchiveValues, KeysThatCannotBeReadBackAreLeftOut) {
  struct Case {
    const char* Value;
    const char* Expected;
    size_t LeftOut;
  };
  const Case cases[] = {
      {"{'a': 1, (1, 2): 'x', 'b': 2}", "{'a': 1, 'b': 2}", 1},            // a tuple would come back as a list
      {"{'k': {(): 1, 'in': [2]}, ((1,), 2): 3}", "{'k': {'in': [2]}}", 2}, // at any depth
      {"{2**40: 'big', '\u20ac': 'euro', frozenset(): 0, 'ok': 1}", "{'ok': 1}", 3}, // would come back as None
      {"[{(1,): 1}, 5]", "[{}, 5]", 1},
      // Floats go as 32 bits: a key they do not hold exactly would come back as another, or as the key before it.
      {"{1.0: 'a', 1.00000001: 'b'}", "{1.0: 'a'}", 1},
      {"{16777216.0: 'a', 16777217.0: 'b', 0.1: 'c', 1e300: 'd', float('inf'): 'e', 0.5: 'f'}",
       "{16777216.0: 'a', float('inf'): 'e', 0.5: 'f'}", 3},
      // Keys that differ only as objects of their own type read back as one key: the first stays.
      {"(lambda S: {S('k'): 1, S('k'): 2, 'j': 3})(type('S', (str,), {'__hash__': lambda s: id(s), '__eq__': lambda a, b: a is b}))",
       "{'k': 1, 'j': 3}", 1},
      {"{1: 'one', -2147483648: 'i32', 2.5: 'f', None: 'n', True: 't', '\xe9': 'e'}",
       "{1: 't', -2147483648: 'i32', 2.5: 'f', None: 'n', '\xe9': 'e'}", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    WhTempFolder tmp;
    const std::string path = tmp.File("values.whs");
    std::vector<ZPythonObject> leftOut;
    {
      ZChunkFile f;
      ASSERT_TRUE(f.Open(path.c_str(), ZChunkFile_ReadWrite, false));
      f.WriteInt(1);
      f.WriteInt(0);
      const int asserts = ZAssertionCount();
      EXPECT_TRUE(ZArchiveCodec::SavePythonObject(f, Eval(c.Value), &leftOut));
      EXPECT_TRUE(ZArchiveCodec::SavePythonObject(f, Eval("'after'"), &leftOut));
      EXPECT_EQ(ZAssertionCount(), asserts); // the caller reports what was left out
      ASSERT_TRUE(f.Close());
    }
    EXPECT_EQ(leftOut.size(), c.LeftOut);
    EXPECT_EQ(ReadAll(WhTempFolder::Read(path)), (std::vector<std::string>{"ok " + Repr(Eval(c.Expected)), "ok 'after'"}));
  }
  // Without a list to take them, each key left out raises the assertion.
  const int asserts = ZAssertionCount();
  const Bytes file = Encode({Eval("{(1,): 1, (2,): 2, 'k': 3}")});
  EXPECT_EQ(ZAssertionCount(), asserts + 2);
  EXPECT_EQ(ReadAll(file), (std::vector<std::string>{"ok {'k': 3}"}));
}

TEST(ZArchiveValues, MalformedChunksFailCleanly) {
  struct Case {
    const char* Name;
    Bytes Body;
  };
  const Case cases[] = {
      {"string-longer-than-chunk", U32s({149, 8, 100}) + "abcd"},
      {"string-no-length", U32s({149, 2}) + "ab"},
      {"int-empty", U32s({150, 0, 148, 0})},
      {"float-short", U32s({151, 2}) + "ab"},
      {"list-huge-count", U32s({152, 4, 0xFFFFFFFFu, 148, 0})},
      {"dict-huge-count", U32s({153, 4, 0x7FFFFFFFu, 150, 4, 1, 150, 4, 2})},
      {"list-no-count", U32s({152, 0, 150, 4, 1})},
      {"unknown-id", U32s({5, 0})},
  };
  for (const Case& c : cases) {
    const Bytes file = Header() + c.Body;
    WhWriteFuzzSeed("scriptvalue", std::string("malformed-") + c.Name, file);
    ZChunkFile reader;
    AttachSlotBytes(reader, file);
    ZPythonObject back(1);
    EXPECT_FALSE(ZArchiveCodec::LoadPythonObject(reader, back)) << c.Name;
    EXPECT_TRUE(back.IsNone()) << c.Name; // nothing partial is handed out
    EXPECT_EQ(PyErr_Occurred(), nullptr) << c.Name;
  }
  // A chunk that is no value is skipped; the value after it still reads.
  ZChunkFile reader;
  AttachSlotBytes(reader, Header() + U32s({5, 0, 150, 4, 9}));
  ZPythonObject back;
  EXPECT_FALSE(ZArchiveCodec::LoadPythonObject(reader, back));
  ASSERT_TRUE(ZArchiveCodec::LoadPythonObject(reader, back));
  EXPECT_TRUE(back.Equals(9));
  // Past the end: false, the holder unchanged.
  EXPECT_FALSE(ZArchiveCodec::LoadPythonObject(reader, back));
  EXPECT_TRUE(back.Equals(9));
}

// An element that fails to read holds None, and the reader goes on with the chunk
// after it: the rest of the container and every later value stay in step.
TEST(ZArchiveValues, FailedElementsHoldNoneAndLaterValuesStayAligned) {
  Bytes deep;
  for (int i = 0; i < 100000; ++i) deep += U32s({152, 4, 1});
  deep += U32s({148, 0, 150, 4, 9});
  std::string deepRepr = "None";
  for (int i = 0; i < ZArchiveCodec::MaxValueDepth; ++i) deepRepr = "[" + deepRepr + "]";
  struct Case {
    const char* Name;
    Bytes Body;
    std::vector<std::string> Values;
  };
  const Case cases[] = {
      {"stored-none-is-whole", U32s({152, 4, 2, 150, 4, 1, 148, 0, 150, 4, 9}), {"ok [1, None]", "ok 9"}},
      {"list-holding-no-value", U32s({152, 4, 3, 150, 4, 1, 116, 0, 150, 4, 3, 150, 4, 9}), {"part [1, None, 3]", "ok 9"}},
      {"list-bad-string", U32s({152, 4, 2, 149, 8, 100}) + "abcd" + U32s({150, 4, 2, 150, 4, 9}), {"part [None, 2]", "ok 9"}},
      {"nested-bad-element", U32s({152, 4, 2, 152, 4, 2, 7, 0, 150, 4, 1, 150, 4, 2, 150, 4, 9}), {"part [[None, 1], 2]", "ok 9"}},
      {"dict-bad-value", U32s({153, 4, 2, 149, 5, 1}) + "a" + U32s({7, 0, 149, 5, 1}) + "b" + U32s({150, 4, 2, 150, 4, 9}),
       {"part {'a': None, 'b': 2}", "ok 9"}},
      {"dict-list-key", U32s({153, 4, 2, 152, 4, 0, 150, 4, 1, 149, 5, 1}) + "k" + U32s({150, 4, 2, 150, 4, 9}),
       {"part {'k': 2}", "ok 9"}},
      {"list-short-of-elements", U32s({152, 4, 5, 150, 4, 1}), {"part [1, None, None, None, None]"}},
      {"dict-short-of-a-value", U32s({153, 4, 1, 149, 5, 1}) + "k", {"part {'k': None}"}},
      {"dict-short-of-pairs", U32s({153, 4, 3, 150, 4, 1, 150, 4, 2}), {"part {1: 2}"}},
      {"too-deep", deep, {"part " + deepRepr, "ok 9"}},
  };
  for (const Case& c : cases) {
    const Bytes file = Header() + c.Body;
    WhWriteFuzzSeed("scriptvalue", std::string("partial-") + c.Name, file);
    EXPECT_EQ(ReadAll(file), c.Values) << c.Name;
  }
}
