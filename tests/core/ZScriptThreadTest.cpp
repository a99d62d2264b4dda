// A script's own threads against the engine, through the real embedded
// interpreter: the engine is the main thread's, so every call a thread makes into
// it is refused with RuntimeError before it touches anything, also in the middle
// of a main-thread call that let the interpreter lock go (a join in a key's
// __hash__, a wait in a handler, the log file's write). An engine object whose
// last reference a thread drops is freed on the main thread, and threads stay
// free to do pure Python work.
#include "core/ZEngineWalk.h"
#include "core/ZMessageDispatcher.h"
#include "core/ZPyArchive.h"
#include "tests/core/ZScriptTestHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace ZScriptTest;
using Z = ZPythonObject;

// "gamemodule" gets Archive_CreateNew when the host builds it.
const bool g_Registered = (ZMessageDispatcher::SetModuleRegistration(ZGameModuleSlot_Archive, &ZPyArchive::InitModule), true);

// What every case shares. A thread's engine call answers ('refused', message) or,
// had it got through, ('answered', result). The waits are bounded only so that a
// broken build fails instead of hanging; every case waits for its signs.
const char* const CommonScript =
    "import gamemodule as gm, threading, sys, dis, queue\n"
    "LONG = 120\n"
    "def attempt(call):\n"
    "    try:\n"
    "        return ('answered', call())\n"
    "    except RuntimeError as e:\n"
    "        return ('refused', str(e))\n"
    "def on_thread(call):\n"
    "    out = []\n"
    "    t = threading.Thread(target=lambda: out.append(attempt(call)))\n"
    "    t.start()\n"
    "    t.join()\n"
    "    return out[0]\n"
    "def refused(kind, name):\n"
    "    return ('refused', f\"{kind} '{name}' refused: the engine is called from the game's main thread only\")\n"
    "def saving(slot):\n"
    "    a = gm.Archive_CreateNew()\n"
    "    a.CreateInnerData()\n"
    "    assert a.SSProc(slot) == 1\n"
    "    return a\n"
    "def read_back(slot):\n"
    "    b = gm.Archive_CreateNew()\n"
    "    b.CreateInnerData()\n"
    "    assert b.SLProc(slot) == 1\n"
    "    values = []\n"
    "    while (v := b.LoadPyObject()) is not None or b.IsSuccess():\n"
    "        values.append(v)\n"
    "    b.DeleteInnerData()\n"
    "    return values\n";

class ScriptThread : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RunScript(CommonScript); }

  void SetUp() override {
    ZMessageDispatcher& d = Dispatcher();
    d.ClearConsoles();
    d.NewConsole();
    d.SetConsole(0);
    d.SetNeedBreak(false);
    ClearLog();
  }
  void TearDown() override {
    EXPECT_FALSE(ErrorPending());
    EXPECT_EQ(Eval("threading.active_count()").AsInt(), 1); // every thread of the case has ended
    EXPECT_EQ(ZEngineWalk::GetHandedCount(), 0u);
  }

  static std::string Text(const char* expression) {
    const char* text = Eval(expression).AsString();
    return text ? text : "<no text>";
  }
  static bool SlotSaved(const std::string& slot) {
    const std::filesystem::path user = std::filesystem::path(LogPath()).parent_path();
    return std::filesystem::exists(user / "Saves" / slot / (slot + ".whs"));
  }
};

// A thread started and joined inside a key's __hash__, while the main thread is
// inside SavePyObject on the archive, tries to delete that archive: by its
// attribute and by a method bound on the main thread. Both are refused, and the
// save goes on whole.
TEST_F(ScriptThread, AThreadInsideASaveCannotDeleteTheArchive) {
  RunScript("a = saving('SLOT11')\n"
            "delete = a.DeleteInnerData\n"
            "seen = []\n"
            "class Key(str):\n"
            "    def __hash__(self):\n"
            "        if not seen:\n"
            "            seen.append(on_thread(lambda: a.DeleteInnerData()))\n"
            "            seen.append(on_thread(delete))\n"
            "        return str.__hash__(self)\n"
            "value = {Key('k'): [1, 2], 'z': 'x' * 100}\n"
            "answers = [a.SavePyObject(value), a.IsSuccess(), a.SavePyObject('after'), a.DeleteInnerData()]\n");
  EXPECT_EQ(Eval("seen == [refused('attribute', 'Archive.DeleteInnerData'), refused('call of', 'DeleteInnerData')]").AsInt(), 1)
      << Text("repr(seen)");
  EXPECT_EQ(Text("repr(answers)"), "[1, 1, 1, 1]");
  EXPECT_EQ(Eval("read_back('SLOT11') == [{'k': [1, 2], 'z': 'x' * 100}, 'after']").AsInt(), 1)
      << Text("repr(read_back('SLOT11'))");
}

// Handlers A, B and C of one message: A removes B, then a thread it starts and
// joins sends the same message. The send is refused, so nothing unlinks B under
// the main dispatch, which skips B and calls C.
TEST_F(ScriptThread, AThreadCannotSendAMessageUnderTheDispatch) {
  RunScript("calls = []\n"
            "sent = []\n"
            "def B(*args): calls.append('B')\n"
            "def C(*args): calls.append('C')\n"
            "armed = [True]\n"
            "def A(*args):\n"
            "    calls.append('A')\n"
            "    if armed[0]:\n"
            "        armed[0] = False\n"
            "        gm.RemoveMessageHandler(30, 1, B, None)\n"
            "        sent.append(on_thread(lambda: gm.SendMessage(30, 1, None, None)))\n"
            "gm.RegisterMessageType(30, None)\n"
            "gm.AddMessageHandler(30, 1, C, None)\n"
            "gm.AddMessageHandler(30, 1, B, None)\n"
            "gm.AddMessageHandler(30, 1, A, None)\n");
  ZMessageDispatcher& d = Dispatcher();
  EXPECT_TRUE(d.SendMessage(30, 1, Z(), Z()) == Z::PyOne);
  EXPECT_EQ(Text("repr(calls)"), "['A', 'C']");
  EXPECT_EQ(Eval("sent == [refused('call of', 'SendMessage')]").AsInt(), 1) << Text("repr(sent)");
  EXPECT_EQ(d.GetHandlerCount(), 2);
  RunScript("calls.clear()\n");
  d.SendMessage(30, 1, Z(), Z());
  EXPECT_EQ(Text("repr(calls)"), "['A', 'C']");
}

// A thread saves into an archive with a key whose __hash__ waits, while the
// frame's handler on the main thread deletes the archive. The thread's call is
// refused at once (the key is never hashed on that thread); the deletion works.
TEST_F(ScriptThread, AThreadsSaveIsRefusedWhileTheFrameDeletesTheArchive) {
  RunScript("a = saving('SLOT13')\n"
            "assert a.SavePyObject('before') == 1\n"
            "save = a.SavePyObject\n"
            "entered = threading.Event()\n"
            "deleted = threading.Event()\n"
            "armed = [False]\n"
            "hashed = []\n"
            "out = []\n"
            "frame = []\n"
            "class SlowKey(str):\n"
            "    def __hash__(self):\n"
            "        if armed[0]:\n"
            "            hashed.append(threading.current_thread().name)\n"
            "            entered.set()\n"
            "            deleted.wait(LONG)\n" // sleeps until the frame deleted the archive
            "        return str.__hash__(self)\n"
            "value = {SlowKey('k'): 1}\n"
            "armed[0] = True\n"
            "def saver():\n"
            "    out.append(attempt(lambda: save(value)))\n"
            "    entered.set()\n"
            "def Frame(*args):\n"
            "    frame.append(entered.wait(LONG))\n"
            "    frame.append(a.DeleteInnerData())\n"
            "    deleted.set()\n"
            "gm.RegisterMessageType(0, None)\n"
            "gm.AddMessageHandler(0, 10, Frame, None)\n"
            "t = threading.Thread(target=saver)\n"
            "t.start()\n");
  {
    ZEngineWalk walk; // as the game's frame: the frame's messages are one walk
    Dispatcher().SendMessage(0, 10, Z::PyNone, Z());
  }
  RunScript("t.join()\n");
  EXPECT_EQ(Eval("out == [refused('call of', 'SavePyObject')]").AsInt(), 1) << Text("repr(out)");
  EXPECT_EQ(Text("repr(frame)"), "[True, 1]");
  EXPECT_EQ(Text("repr(hashed)"), "[]");
  EXPECT_EQ(Eval("a.IsSuccess()").AsInt(), 0); // unbound by the deletion
  EXPECT_TRUE(SlotSaved("SLOT13"));             // whose save finished with what the main thread saved
  EXPECT_EQ(Text("repr(read_back('SLOT13'))"), "['before']");
}

// The engine's log write in the middle of a binding (ParseArgs' "Illegial number of
// arguments") lets the interpreter lock go; a thread spinning for its turn gets it
// there, with the main thread inside the binding, and tries to delete the
// binding's archive: refused. The long power before the call keeps the main thread
// in one bytecode past the switch interval, so the spinning thread has asked for
// the lock by the time the write lets it go and is handed it there.
TEST_F(ScriptThread, AThreadRunningInsideTheLogWriteOfABindingIsRefused) {
  RunScript("a = saving('SLOT14')\n"
            "delete = a.DeleteInnerData\n"
            "armed = [False]\n"
            "spinning = threading.Event()\n"
            "where = []\n"
            "out = []\n"
            "def spin():\n"
            "    spinning.set()\n"
            "    while not armed[0]:\n"
            "        pass\n"
            "    f = sys._current_frames()[threading.main_thread().ident]\n"
            "    where.append(dis.opname[f.f_code.co_code[f.f_lasti]])\n"
            "    out.append(attempt(delete))\n"
            "base, exponent = 3, 1000000\n"
            "t = threading.Thread(target=spin)\n"
            "t.start()\n"
            "assert spinning.wait(LONG)\n"
            "armed[0] = True\n"
            "r = (base ** exponent, a.SSProc())[1]\n"
            "t.join()\n");
  EXPECT_NE(LogText().find("Illegial number of arguments"), std::string::npos) << LogText();
  EXPECT_EQ(Text("repr(where)"), "['CALL']"); // the thread ran with the main thread inside SSProc
  EXPECT_EQ(Eval("out == [refused('call of', 'DeleteInnerData')]").AsInt(), 1) << Text("repr(out)");
  EXPECT_EQ(Eval("r").AsInt(), 0);
  EXPECT_EQ(Text("a.GetErrorString()"), "The parameter is incorrect.");
  EXPECT_EQ(Eval("[a.SavePyObject('kept'), a.DeleteInnerData()] == [1, 1]").AsInt(), 1);
  EXPECT_EQ(Text("repr(read_back('SLOT14'))"), "['kept']");
}

// The last reference of an archive dropped on a thread: the archive is not freed
// (its save not finished) on that thread, but handed to the main thread, which
// frees it at its next safe point. Meanwhile the thread imports a game script,
// computes and talks through a queue.
TEST_F(ScriptThread, ALastReferenceDroppedOnAThreadIsFreedOnTheMainThread) {
  std::ofstream(DataFolder() + "/data/scripts/threadwork.py") << "def Square(n):\n    return n * n\n";
  RunScript("a = saving('SLOT16')\n"
            "assert a.SavePyObject([1, 'two']) == 1\n"
            "handover = [a]\n"
            "del a\n" // the thread's will be the last reference
            "work = queue.Queue()\n"
            "answers = queue.Queue()\n"
            "dropped = threading.Event()\n"
            "finish = threading.Event()\n"
            "def worker():\n"
            "    held = handover.pop()\n"
            "    del held\n"
            "    dropped.set()\n"
            "    import threadwork\n"
            "    total = 0\n"
            "    while (n := work.get()) is not None:\n"
            "        total += threadwork.Square(n) + n // 2\n"
            "    answers.put(total)\n"
            "    finish.wait(LONG)\n"
            "t = threading.Thread(target=worker)\n"
            "t.start()\n"
            "for n in range(10):\n"
            "    work.put(n)\n"
            "work.put(None)\n"
            "assert dropped.wait(LONG)\n");
  // The thread is still alive (waiting for "finish"): the archive waits for the
  // main thread's next safe point, which a walk closing with nothing of its own to
  // free is not; the start of a frame (RunHanded with no walk open) is.
  EXPECT_EQ(ZEngineWalk::GetHandedCount(), 1u);
  EXPECT_FALSE(SlotSaved("SLOT16")); // not freed on the thread
  {
    ZEngineWalk walk;
    ZEngineWalk::RunHanded(); // under an open walk: no safe point
  }
  EXPECT_EQ(ZEngineWalk::GetHandedCount(), 1u);
  EXPECT_FALSE(SlotSaved("SLOT16"));
  ZEngineWalk::RunHanded();
  EXPECT_EQ(ZEngineWalk::GetHandedCount(), 0u);
  EXPECT_TRUE(SlotSaved("SLOT16")); // freed here, on the main thread, its save finished
  RunScript("total = answers.get(timeout=LONG)\n"
            "finish.set()\n"
            "t.join()\n");
  EXPECT_EQ(Eval("total").AsInt(), 285 + 20);
  EXPECT_EQ(Eval("sys.modules['threadwork'].Square(7)").AsInt(), 49);
  EXPECT_EQ(Text("repr(read_back('SLOT16'))"), "[[1, 'two']]");
}

} // namespace
