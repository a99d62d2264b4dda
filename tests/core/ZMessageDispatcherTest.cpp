#include "core/ZPyBinding.h"

#include "core/ZMessageDispatcher.h"
#include "core/ZPythonInterpreter.h"
#include "tests/core/ZScriptTestHost.h"

#include <gtest/gtest.h>

using namespace ZScriptTest;
using Z = ZPythonObject;

namespace {

int QuitRequests = 0;

void CountQuit() {
  ++QuitRequests;
}

// Test hooks in "gamemodule": what the game manager's functions do to the dispatcher.
PyObject* TestClearConsoles(PyObject*, PyObject*) {
  Dispatcher().ClearConsoles();
  return ZPyBinding::Result(Z::PyOne);
}

PyObject* TestPostByName(PyObject*, PyObject* args) {
  const char* type = nullptr;
  const char* code = nullptr;
  Z argument2;
  if (!Z(args).ParseArgs("ssO", &type, &code, &argument2)) return ZPyBinding::Result(Z::PyZero);
  Dispatcher().PostMessageByName(type, code, Z::PyNone, argument2);
  return ZPyBinding::Result(Z::PyOne);
}

PyObject* TestProcessPosted(PyObject*, PyObject*) {
  Dispatcher().ProcessPostedMessages();
  return ZPyBinding::Result(Z::PyOne);
}

PyObject* TestHandlerCount(PyObject*, PyObject*) {
  return ZPyBinding::Result(Z(Dispatcher().GetHandlerCount()));
}

PyMethodDef TestMethods[] = {
    {"TestClearConsoles", &TestClearConsoles, METH_VARARGS, nullptr},
    {"TestPostByName", &TestPostByName, METH_VARARGS, nullptr},
    {"TestProcessPosted", &TestProcessPosted, METH_VARARGS, nullptr},
    {"TestHandlerCount", &TestHandlerCount, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

class Dispatch : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(ZPyBinding::AddModuleFunctions(TestMethods));
    ZMessageDispatcher::SetQuitRequest(&CountQuit);
    RunScript("import gamemodule as gm\n"
        "calls = []\n"
        "def H(tag):\n"
        "    def handler(*args):\n"
        "        calls.append((tag,) + args)\n"
        "    return handler\n");
  }
  static void TearDownTestSuite() { ZMessageDispatcher::SetQuitRequest(nullptr); }

  void SetUp() override {
    ZMessageDispatcher& d = Dispatcher();
    d.ClearConsoles();
    d.NewConsole();
    d.SetConsole(0);
    d.SetNeedBreak(false);
    QuitRequests = 0;
    RunScript("calls.clear()\n");
    ClearLog();
  }
  void TearDown() override { EXPECT_FALSE(ErrorPending()); }

  static std::string Calls() { return Eval("repr(calls)").AsString(); }
};

TEST_F(Dispatch, NewestHandlerOfACodeRunsFirst) {
  RunScript("gm.RegisterMessageType(7, None)\n"
      "for code, tag in ((3, 'a'), (3, 'b'), (1, 'c'), (-1, 'm1'), (2, 'two'), (-1, 'm2'), (0, 'zero')):\n"
      "    gm.AddMessageHandler(7, code, H(tag), None)\n");
  ZMessageDispatcher& d = Dispatcher();
  EXPECT_TRUE(d.SendMessage(7, 3, Z(), Z()) == Z::PyOne);
  EXPECT_EQ(Calls(), "[('b',), ('a',)]");
  RunScript("calls.clear()\n");
  d.SendMessage(7, 1, Z(), Z());
  d.SendMessage(7, -1, Z(), Z());
  d.SendMessage(7, 0, Z(), Z());
  EXPECT_EQ(Calls(), "[('c',), ('m2',), ('m1',), ('zero',)]");
  EXPECT_TRUE(d.SendMessage(7, 9, Z(), Z()).Equals(0)); // nobody listens to the code
  EXPECT_TRUE(d.SendMessage(70, 3, Z(), Z()).Equals(0)); // nor to the type
  EXPECT_EQ(d.GetHandlerCount(), 7);
  // A handler for a type the console does not know is ignored.
  RunScript("gm.AddMessageHandler(71, 1, H('lost'), None)\n");
  EXPECT_EQ(d.GetHandlerCount(), 7);
  EXPECT_EQ(d.FindMessageType(7), 0);
  EXPECT_EQ(d.FindMessageType(71), -1);
}

TEST_F(Dispatch, NeedBreakStopsTheWalkExceptForType0Code5) {
  ZMessageDispatcher& d = Dispatcher();
  d.NewConsole();
  RunScript("def Switch(index):\n"
      "    def handler(*args):\n"
      "        calls.append(('switch', index))\n"
      "        gm.SetConsole(index)\n"
      "    return handler\n"
      "gm.RegisterMessageType(7, None)\n"
      "gm.RegisterMessageType(0, None)\n"
      "gm.AddMessageHandler(7, 1, H('late'), None)\n"
      "gm.AddMessageHandler(7, 1, Switch(0), None)\n"
      "gm.AddMessageHandler(0, 5, H('late'), None)\n"
      "gm.AddMessageHandler(0, 5, Switch(0), None)\n"
      "gm.AddMessageHandler(0, 10, H('frame'), None)\n"
      "gm.AddMessageHandler(7, 2, H('late'), None)\n"
      "gm.AddMessageHandler(7, 2, Switch(1), None)\n");
  d.SendMessage(7, 1, Z(), Z()); // the same console again: need-break ends it
  EXPECT_EQ(Calls(), "[('switch', 0)]");
  d.SetNeedBreak(false);
  RunScript("calls.clear()\n");
  d.SendMessage(0, 5, Z(), Z());
  EXPECT_EQ(Calls(), "[('switch', 0), ('late',)]");

  RunScript("calls.clear()\n");
  d.SetNeedBreak(true);
  EXPECT_TRUE(d.SendMessage(0, 10, Z(), Z()) == Z::PyOne);
  EXPECT_EQ(Calls(), "[]");
  d.SendMessage(0, 5, Z(), Z());
  EXPECT_EQ(Calls(), "[('switch', 0), ('late',)]");

  RunScript("calls.clear()\n");
  d.SetNeedBreak(false);
  d.SendMessage(7, 2, Z(), Z()); // another console: the walk ends with it
  EXPECT_EQ(Calls(), "[('switch', 1)]");
  EXPECT_EQ(d.GetCurrentConsoleIndex(), 1);
  EXPECT_TRUE(d.GetNeedBreak());
}

TEST_F(Dispatch, FiltersLetAHandlerRunOnlyForTheInt1) {
  RunScript("seen = []\n"
      "def Filter(argument1, extra):\n"
      "    seen.append((argument1, extra))\n"
      "    return extra\n"
      "gm.RegisterMessageType(8, Filter)\n"
      "for extra in (1, 1.0, True, 2, '1', None, 0):\n"
      "    gm.AddMessageHandler(8, 1, H(repr(extra)), extra)\n");
  Dispatcher().SendMessage(8, 1, Z("first"), Eval("(5,)"));
  EXPECT_EQ(Calls(), "[('True', 5), ('1.0', 5), ('1', 5)]");
  EXPECT_EQ(Eval("repr(seen[0])").AsString(), std::string("('first', 0)"));
  EXPECT_EQ(Eval("len(seen)").AsInt(), 7);
  // A filter that raises blocks its handler; the error is printed and the walk goes on.
  RunScript("calls.clear()\n"
      "def Raising(argument1, extra):\n"
      "    if extra == 'bad': raise KeyError('filter failed')\n"
      "    return 1\n"
      "gm.RegisterMessageType(18, Raising)\n"
      "gm.AddMessageHandler(18, 1, H('good'), 'good')\n"
      "gm.AddMessageHandler(18, 1, H('bad'), 'bad')\n");
  Dispatcher().SendMessage(18, 1, Z(), Eval("()"));
  EXPECT_EQ(Calls(), "[('good',)]");
  EXPECT_NE(LogText().find("KeyError: 'filter failed'"), std::string::npos);
}

TEST_F(Dispatch, FilterlessHandlersGetArgument2AsTheirArguments) {
  RunScript("gm.RegisterMessageType(9, 5)\n" // not callable: no filter
      "gm.RegisterMessageType(9, lambda a, e: 0)\n" // known already: stays without a filter
      "gm.AddMessageHandler(9, 1, H('second'), None)\n"
      "gm.AddMessageHandler(9, 1, H('first'), None)\n");
  ZMessageDispatcher& d = Dispatcher();
  d.SendMessage(9, 1, Z(), Z());
  d.SendMessage(9, 1, Z(), Eval("None"));
  d.SendMessage(9, 1, Z(), Z(0));
  d.SendMessage(9, 1, Z(), Eval("(1, 'x')"));
  EXPECT_EQ(Calls(), "[('first',), ('second',), ('first',), ('second',), ('first',), ('second',), "
                     "('first', 1, 'x'), ('second', 1, 'x')]");
  RunScript("calls.clear()\n");
  d.SendMessage(9, 1, Z(), Z("no tuple")); // both calls fail, each printed, the walk goes on
  EXPECT_EQ(Calls(), "[]");
  const std::string log = LogText();
  const size_t first = log.find("TypeError");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(log.find("TypeError", first + 1), std::string::npos);
  // What a handler returns is let go of by the dispatch, before it returns.
  RunScript("calls.clear()\n"
      "class Result:\n"
      "    def __del__(self): calls.append(('result freed',))\n"
      "gm.AddMessageHandler(9, 2, lambda *args: Result(), None)\n");
  d.SendMessage(9, 2, Z(), Eval("(7,)"));
  EXPECT_EQ(Calls(), "[('result freed',)]");
}

TEST_F(Dispatch, RemovedHandlersAreSkippedAndUnlinkedLater) {
  RunScript("x = H('x')\n"
      "other = H('other')\n"
      "def Remover(*args):\n"
      "    calls.append(('remover',))\n"
      "    gm.RemoveMessageHandler(10, 1, x, None)\n"
      "gm.RegisterMessageType(10, None)\n"
      "gm.AddMessageHandler(10, 1, x, None)\n"
      "gm.AddMessageHandler(10, 1, Remover, None)\n"
      "gm.AddMessageHandler(10, 1, other, None)\n");
  ZMessageDispatcher& d = Dispatcher();
  EXPECT_EQ(d.GetHandlerCount(), 3);
  d.SendMessage(10, 1, Z(), Z());
  EXPECT_EQ(Calls(), "[('other',), ('remover',)]");
  EXPECT_EQ(d.GetHandlerCount(), 2); // the walk reached the removed node and unlinked it
  d.RemoveMessageHandler(10, 1, Eval("other"), Z());
  d.RemoveMessageHandler(10, 1, Eval("H('stranger')"), Z()); // matches nothing
  EXPECT_EQ(d.GetHandlerCount(), 2); // counted until a dispatch reaches it
  RunScript("calls.clear()\n");
  d.SendMessage(10, 1, Z(), Z());
  EXPECT_EQ(Calls(), "[('remover',)]");
  EXPECT_EQ(d.GetHandlerCount(), 1);
  // A handler that removes itself and its last name keeps running to its end.
  RunScript("calls.clear()\n"
      "class Selfish:\n"
      "    def __call__(self, *args):\n"
      "        gm.RemoveMessageHandler(10, 2, selfish, None)\n"
      "        del globals()['selfish']\n"
      "        calls.append(('selfish', type(self).__name__))\n"
      "selfish = Selfish()\n"
      "gm.AddMessageHandler(10, 2, selfish, None)\n"
      "del Selfish\n");
  d.SendMessage(10, 2, Z(), Z());
  d.SendMessage(10, 2, Z(), Z());
  EXPECT_EQ(Calls(), "[('selfish', 'Selfish')]");
}

TEST_F(Dispatch, HandlersRemovedInsideAHandlerAreUnlinked) {
  // As in a running game, every step runs inside a handler (type 20 code 0). Its
  // nested dispatches walk another type's list (21) and then its own list (20),
  // which the outer walk still holds.
  RunScript("gm.RegisterMessageType(20, None)\n"
      "gm.RegisterMessageType(21, None)\n"
      "b = H('b')\n"
      "c = H('c')\n"
      "dropped = []\n"
      "walked = [0]\n"
      "def A(*args):\n"
      "    calls.append(('a', walked[0]))\n"
      "    gm.RemoveMessageHandler(walked[0], 1, b, None)\n"
      "def Step(*args):\n"
      "    for t in (21, 20):\n"
      "        walked[0] = t\n"
      "        gm.AddMessageHandler(t, 1, b, None)\n"
      "        gm.AddMessageHandler(t, 1, A, None)\n"
      "        before = gm.TestHandlerCount()\n"
      "        gm.SendMessage(t, 1, None, None)\n"
      "        dropped.append(before - gm.TestHandlerCount())\n"
      "        gm.AddMessageHandler(t, 2, c, None)\n"
      "        gm.RemoveMessageHandler(t, 2, c, None)\n"
      "        before = gm.TestHandlerCount()\n"
      "        gm.SendMessage(t, 2, None, None)\n"
      "        dropped.append(before - gm.TestHandlerCount())\n"
      "gm.AddMessageHandler(20, 0, Step, None)\n");
  ZMessageDispatcher& d = Dispatcher();
  d.SendMessage(20, 0, Z(), Z());
  EXPECT_EQ(Calls(), "[('a', 21), ('a', 20)]"); // b and c never run
  // Each nested dispatch unlinked the node it reached and the count dropped with it,
  // in the list the outer walk holds too; only the nodes stay in the lists while any
  // engine walk is open (an outer dispatch may hold a place in any list).
  EXPECT_EQ(std::string(Eval("repr(dropped)").AsString()), "[1, 1, 1, 1]");
  // They went when the outermost walk ended: Step and the two A remain.
  EXPECT_EQ(d.GetHandlerCount(), 3);
}

TEST_F(Dispatch, AHandlerRemovedDuringTheDispatchOfItsMessageIsCountedNoLonger) {
  // A, B and C handle one message (A runs first); A removes B. B is not called, and
  // the count drops when the walk reaches B, while the walk is still open.
  RunScript("counts = []\n"
      "def A(*args):\n"
      "    calls.append(('a',))\n"
      "    gm.RemoveMessageHandler(30, 1, b, None)\n"
      "    counts.append(gm.TestHandlerCount())\n"
      "b = H('b')\n"
      "def C(*args):\n"
      "    calls.append(('c',))\n"
      "    counts.append(gm.TestHandlerCount())\n"
      "gm.RegisterMessageType(30, None)\n"
      "gm.AddMessageHandler(30, 1, C, None)\n"
      "gm.AddMessageHandler(30, 1, b, None)\n"
      "gm.AddMessageHandler(30, 1, A, None)\n");
  ZMessageDispatcher& d = Dispatcher();
  EXPECT_EQ(d.GetHandlerCount(), 3);
  d.SendMessage(30, 1, Z(), Z());
  EXPECT_EQ(Calls(), "[('a',), ('c',)]");
  // Removed but not yet reached: still counted; reached: counted no longer.
  EXPECT_EQ(std::string(Eval("repr(counts)").AsString()), "[3, 2]");
  EXPECT_EQ(d.GetHandlerCount(), 2);
  // The node leaves the list when the walk ends, without being counted out twice.
  RunScript("calls.clear()\n"
      "counts.clear()\n");
  d.SendMessage(30, 1, Z(), Z());
  EXPECT_EQ(Calls(), "[('a',), ('c',)]");
  EXPECT_EQ(std::string(Eval("repr(counts)").AsString()), "[2, 2]");
  EXPECT_EQ(d.GetHandlerCount(), 2);
}

TEST_F(Dispatch, RemovalWithAFilterAsksTheFilterPerNode) {
  RunScript("def Same(extra, nodeExtra): return 1 if extra == nodeExtra else 0\n"
      "h = H('h')\n"
      "gm.RegisterMessageType(11, Same)\n"
      "gm.AddMessageHandler(11, 1, h, 'keep')\n"
      "gm.AddMessageHandler(11, 1, h, 'drop')\n"
      "gm.AddMessageHandler(11, 1, H('other'), 'drop')\n"
      "gm.RemoveMessageHandler(11, 1, h, 'drop')\n");
  ZMessageDispatcher& d = Dispatcher();
  d.SendMessage(11, 1, Z("keep"), Eval("(1,)"));
  d.SendMessage(11, 1, Z("drop"), Eval("(2,)"));
  EXPECT_EQ(Calls(), "[('h', 1), ('other', 2)]");
}

TEST_F(Dispatch, ReentrantChangesKeepTheWalkValid) {
  ZMessageDispatcher& d = Dispatcher();
  // The first handler removes the next one and sends the same message again: the
  // nested walk meets the removed node while the outer walk points at it.
  RunScript("nested = [0]\n"
      "b = H('b')\n"
      "def A(*args):\n"
      "    calls.append(('a',))\n"
      "    gm.RemoveMessageHandler(12, 1, b, None)\n"
      "    if nested[0] == 0:\n"
      "        nested[0] = 1\n"
      "        gm.SendMessage(12, 1, None, None)\n"
      "gm.RegisterMessageType(12, None)\n"
      "gm.AddMessageHandler(12, 1, b, None)\n"
      "gm.AddMessageHandler(12, 1, A, None)\n");
  d.SendMessage(12, 1, Z(), Z());
  EXPECT_EQ(Calls(), "[('a',), ('a',)]");
  EXPECT_EQ(d.GetHandlerCount(), 1); // the outer walk unlinked it once it ran alone

  // A filter that frees the console while a removal walks its nodes.
  RunScript("calls.clear()\n"
      "g = H('g')\n"
      "def Wrecker(extra, nodeExtra):\n"
      "    calls.append(('filter', nodeExtra))\n"
      "    gm.RemoveConsole(0)\n"
      "    return 1\n"
      "gm.RegisterMessageType(13, Wrecker)\n"
      "gm.AddMessageHandler(13, 1, g, 1)\n"
      "gm.AddMessageHandler(13, 1, g, 2)\n"
      "gm.RemoveMessageHandler(13, 1, g, None)\n");
  EXPECT_EQ(Calls(), "[('filter', 2)]");
  EXPECT_EQ(d.GetConsoleCount(), 0);

  // A type 0 code 5 handler (need-break does not stop it) frees its console and makes
  // a new one current.
  d.NewConsole();
  d.SetConsole(0);
  RunScript("calls.clear()\n"
      "def Rebuild(*args):\n"
      "    calls.append(('rebuild',))\n"
      "    gm.RemoveConsole(0)\n"
      "    gm.SetConsole(gm.NewConsole())\n"
      "    gm.RegisterMessageType(0, None)\n"
      "    gm.AddMessageHandler(0, 5, H('fresh'), None)\n"
      "gm.RegisterMessageType(0, None)\n"
      "gm.AddMessageHandler(0, 5, H('old'), None)\n"
      "gm.AddMessageHandler(0, 5, Rebuild, None)\n");
  d.SendMessage(0, 5, Z(), Z());
  EXPECT_EQ(Calls(), "[('rebuild',)]");
  EXPECT_EQ(d.GetHandlerCount(), 1);
  RunScript("calls.clear()\n");
  d.SendMessage(0, 5, Z(), Z());
  EXPECT_EQ(Calls(), "[('fresh',)]");

  // Handlers added during a dispatch wait for the next one.
  d.SetNeedBreak(false);
  RunScript("calls.clear()\n"
      "def Adder(*args):\n"
      "    calls.append(('adder',))\n"
      "    gm.AddMessageHandler(0, 5, H('added'), None)\n"
      "gm.AddMessageHandler(0, 6, Adder, None)\n"
      "gm.AddMessageHandler(0, 6, H('z'), None)\n");
  RunScript("def Adder6(*args):\n"
      "    calls.append(('adder6',))\n"
      "    gm.AddMessageHandler(0, 6, H('added6'), None)\n"
      "gm.AddMessageHandler(0, 6, Adder6, None)\n");
  d.SendMessage(0, 6, Z(), Z());
  EXPECT_EQ(Calls(), "[('adder6',), ('z',), ('adder',)]");
}

TEST_F(Dispatch, FreeingEveryConsoleInAHandlerEndsTheDispatchAndAsksToQuit) {
  RunScript("gm.RegisterMessageType(2, None)\n"
      "def Halt(*args):\n"
      "    calls.append(('halt',))\n"
      "    gm.TestClearConsoles()\n"
      "gm.AddMessageHandler(2, 2, H('after'), None)\n"
      "gm.AddMessageHandler(2, 2, Halt, None)\n");
  ZMessageDispatcher& d = Dispatcher();
  EXPECT_TRUE(d.SendMessageByName("GT_GENERAL", "GM_HALTGAME", Z(), Z()) == Z::PyOne);
  EXPECT_EQ(Calls(), "[('halt',)]");
  EXPECT_EQ(QuitRequests, 1);
  EXPECT_EQ(d.GetConsoleCount(), 0);
  EXPECT_EQ(d.GetHandlerCount(), 0);
  d.RegisterMessageType(3, Z()); // needs a current console: ignored
  EXPECT_EQ(d.FindMessageType(3), -1);
  EXPECT_TRUE(d.SendMessage(2, 2, Z(), Z()).Equals(0));
}

TEST_F(Dispatch, PostedMessagesAreDeliveredInTheSameRound) {
  RunScript("gm.RegisterMessageType(2, None)\n"
      "def Start(*args):\n"
      "    calls.append(('start',) + args)\n"
      "    gm.TestPostByName('GT_GENERAL', 'GM_PICKED', (7,))\n"
      "    gm.TestProcessPosted()\n" // nested delivery: left to the running one
      "gm.AddMessageHandler(2, 3, Start, None)\n"
      "gm.AddMessageHandler(2, 4, H('picked'), None)\n");
  ZMessageDispatcher& d = Dispatcher();
  d.PostMessageByName("GT_GENERAL", "GM_STARTGAME", Z(), Eval("(1,)"));
  d.PostMessageByName("GT_GENERAL", "GM_NO_SUCH_NAME", Z(), Z());
  d.PostMessageByName("NO_SUCH_TYPE", "GM_STARTGAME", Z(), Z());
  EXPECT_EQ(d.GetPostedMessageCount(), 1);
  EXPECT_EQ(Calls(), "[]");
  d.ProcessPostedMessages();
  EXPECT_EQ(Calls(), "[('start', 1), ('picked', 7)]");
  EXPECT_EQ(d.GetPostedMessageCount(), 0);
  EXPECT_TRUE(d.SendMessageByName("GT_GENERAL", "NO_SUCH_CODE", Z(), Z()).Equals(0));
  EXPECT_TRUE(d.SendMessageByName("NOT_A_NUMBER", "GM_PICKED", Z(), Z()).Equals(0));
  d.AddMessageHandlerByName("GT_GENERAL", "GM_INITGAME", Eval("H('init')"), Z());
  d.AddMessageHandlerByName("GT_GENERAL", "GM_MISSING", Eval("H('never')"), Z());
  RunScript("calls.clear()\n");
  EXPECT_TRUE(d.SendMessageByName("GT_GENERAL", "GM_INITGAME", Eval("()"), Eval("()")) == Z::PyOne);
  EXPECT_EQ(Calls(), "[('init',)]");
  RunScript("init2 = H('init2')\n");
  d.AddMessageHandlerByName("GT_GENERAL", "GM_INITGAME", Eval("init2"), Z());
  d.RemoveMessageHandlerByName("GT_GENERAL", "GM_INITGAME", Eval("init2"), Z());
  RunScript("calls.clear()\n");
  d.SendMessageByName("GT_GENERAL", "GM_INITGAME", Z(), Z());
  EXPECT_EQ(Calls(), "[('init',)]");
}

TEST_F(Dispatch, ConsolesAreNumberedByPosition) {
  ZMessageDispatcher& d = Dispatcher();
  int index = 5;
  EXPECT_EQ(d.NewConsole(), 1);
  EXPECT_EQ(d.GetCurrentConsoleIndex(), 0);
  EXPECT_TRUE(d.SetConsoleName(1, "lobby"));
  EXPECT_FALSE(d.SetConsoleName(2, "nowhere"));
  EXPECT_EQ(d.GetConsoleName(-1, &index), ZString(""));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(d.SetConsole(1), 0);
  EXPECT_EQ(d.GetConsoleName(-1, &index), ZString("lobby"));
  EXPECT_EQ(index, 1);
  d.SetNeedBreak(false);
  d.RemoveConsole(0);
  EXPECT_TRUE(d.GetNeedBreak());
  EXPECT_EQ(d.GetConsoleName(-1, &index), ZString("lobby"));
  EXPECT_EQ(index, 0);
  EXPECT_EQ(d.GetConsoleName(3, &index), ZString(""));
  EXPECT_EQ(index, -1);
  EXPECT_EQ(d.SetConsole(3), -1);
  d.RemoveConsole(7); // out of range: nothing
  EXPECT_EQ(d.GetConsoleCount(), 1);
  d.ClearConsoles();
  EXPECT_EQ(d.GetConsoleName(-1, &index), ZString(""));
  EXPECT_EQ(index, -1);
  EXPECT_EQ(d.NewConsole(), 0);
  EXPECT_EQ(d.SetConsole(0), 0); // none was current: the index itself
}

TEST_F(Dispatch, ScriptFunctionsAnswerInt0ForBadArguments) {
  struct Case {
    const char* Call;
    const char* Result; // repr of the result
  };
  const Case cases[] = {
      {"gm.RegisterMessageType('a', None)", "0"},
      {"gm.RegisterMessageType(1)", "0"},
      {"gm.RegisterMessageType(2**40, None)", "0"},
      {"gm.RegisterMessageType(1, None)", "1"},
      {"gm.AddMessageHandler(1, 2, H('z'))", "0"},
      {"gm.AddMessageHandler(1, 2.5, H('z'), None)", "1"},
      {"gm.RemoveMessageHandler(1, 'x', None, None)", "0"},
      {"gm.RemoveMessageHandler(1, 2, None, None)", "1"},
      {"gm.NewConsole()", "1"},
      {"gm.NewConsole(5)", "2"},
      {"gm.SetConsole('x')", "0"},
      {"gm.SetConsole(42)", "-1"},
      {"gm.SetConsole(1)", "0"},
      {"gm.SetConsole(0)", "1"},
      {"gm.RemoveConsole()", "0"},
      {"gm.RemoveConsole(42)", "1"},
      {"gm.RemoveConsole(2)", "1"},
      {"gm.SetConsoleName(0, 5)", "0"},
      {"gm.SetConsoleName(42, 'n')", "0"},
      {"gm.SetConsoleName(0, 'm\\xe4in')", "1"},
      {"gm.GetConsoleName('x')", "0"},
      {"gm.GetConsoleName(42)", "''"},
      {"gm.GetConsoleName(0)", "'m\xe4in'"},
      {"gm.GetConsoleName(-1)", "'m\xe4in'"},
      {"gm.SendMessage(1, 2)", "0"},
      {"gm.SendMessage(1, 2, None, None)", "1"},
      {"gm.SendMessage(99, 1, None, None)", "1"},
  };
  for (const Case& c : cases) {
    const std::string expression = std::string("repr(") + c.Call + ")";
    const Z result = Eval(expression.c_str());
    ASSERT_EQ(result.GetType(), Z::TypeString) << c.Call;
    EXPECT_STREQ(result.AsString(), c.Result) << c.Call;
  }
  Dispatcher().SetNeedBreak(false);
  Dispatcher().SendMessage(1, 2, Z(), Z());
  EXPECT_EQ(Calls(), "[('z',)]"); // the handler registered with the code 2.5 truncated to 2
}

} // namespace

// A need-break left by earlier work (a console change, as the lobby makes when
// the start record closes it) stops that work only: each posted message is a
// dispatch of its own, and one set by a handler still ends its own message.
TEST_F(Dispatch, APostedMessageIsNotLostToANeedBreakSetBeforeItsDelivery) {
  RunScript("gm.RegisterMessageType(2, None)\n"
      "def Break(*args):\n"
      "    calls.append(('break',))\n"
      "    gm.SetConsole(0)\n"
      "gm.AddMessageHandler(2, 3, H('after break'), None)\n"
      "gm.AddMessageHandler(2, 3, Break, None)\n"
      "gm.AddMessageHandler(2, 4, H('picked'), None)\n");
  ZMessageDispatcher& d = Dispatcher();
  d.NewConsole();
  d.SetConsole(1);
  d.PostMessageByName("GT_GENERAL", "GM_STARTGAME", Z(), Z());
  d.PostMessageByName("GT_GENERAL", "GM_PICKED", Z(), Eval("(7,)"));
  d.SetConsole(0); // posted in one console, closed before the delivery
  d.RemoveConsole(1);
  ASSERT_TRUE(d.GetNeedBreak());
  d.ProcessPostedMessages();
  EXPECT_EQ(Calls(), "[('break',), ('picked', 7)]");
  EXPECT_EQ(d.GetPostedMessageCount(), 0);
}
