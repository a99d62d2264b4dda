// Start-up and shut-down of the interpreter host. The interpreter starts only once per
// process, so each case runs in a child process of its own (a fresh interpreter)
// and reports the first broken expectation on its standard error.
#include "core/ZPyBinding.h"

#include "core/ZMessageDispatcher.h"
#include "core/ZPythonInterpreter.h"
#include "platform/WhMessageBox.h"
#include "tests/core/ZScriptTestHost.h"
#include "tests/fixtures/WhHostileFile.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

using Z = ZPythonObject;

namespace {

// Runs the case in this (child) process: an empty result is success.
[[noreturn]] void Finish(const std::string& failure) {
  // An empty string is the success signal, so it decides both whether anything is printed and the
  // exit code: "" gives 0, while "search path: ..." goes to standard error and gives 1, which
  // fails the parent's ExitedWithCode(0).
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  // _exit skips the flushing that a normal exit does, so buffered output has to be pushed out
  // first or the failure text could be lost.
  std::fflush(nullptr);
  // _exit also skips exit handlers and static destructors, so an interpreter that a case left
  // running is not torn down on the way out.
  _exit(failure.empty() ? 0 : 1);
}

// Leaves the enclosing function with the failure text, so it fits only where a std::string is
// returned, as in the lambdas passed to Finish. A failed gtest expectation inside the child would
// not be recorded in the parent, which sees just the exit code and standard error. The do/while
// shell makes the macro one statement, so it can follow an if without braces.
#define CHILD_CHECK(cond)                                                          \
  do {                                                                             \
    if (!(cond)) return std::string("check failed: ") + #cond + " (line " + std::to_string(__LINE__) + ")"; \
  } while (0)

// A working folder with a data tree, a user folder, a dispatcher and a host.
struct Game {
  // Game has no destructor of its own: the dispatcher is a raw pointer and the interpreter is
  // reached through its static Instance. Cases that look at the shut-down call Release and delete
  // the dispatcher themselves; the others leave both to the end of the child process.
  WhTempFolder Folder;
  std::string User;
  ZMessageDispatcher* Dispatcher = nullptr;

  // An empty gamescript writes no gamescript.py at all, which is how the import of a missing
  // script is tested. With userFolder false the source still fills in the path but answers false,
  // so a start-up that looked at the string instead of the answer would be caught.
  explicit Game(const std::string& gamescript, bool userFolder = true) {
    if (!gamescript.empty()) Folder.Write("data/scripts/gamescript.py", gamescript);
    Folder.Write("data/scripts/globalscript.py", ZScriptTest::GlobalScriptText());
    User = Folder.File("user") + "/";
    std::filesystem::create_directories(User);
    // The script search path is made of relative entries such as ./data/scripts/, so the process
    // has to stand in the temporary folder before the interpreter looks for scripts.
    std::filesystem::current_path(Folder.Path());
    // The callback is stored through a static function and may outlive this object, so it captures
    // a copy of the path and not this.
    const std::string user = User;
    ZPythonInterpreter::SetUserFolderSource([user, userFolder](std::string& folder) {
      folder = user;
      return userFolder;
    });
    WhSetMessageBoxBatch(true);
    // The cases compare absolute counts of message boxes, so the record has to start empty.
    WhResetMessageBoxLog();
    // The order matters: the dispatcher exists first, then the interpreter, and the game module is
    // set up once there is an interpreter to hold it. All of this comes before Startup, because
    // the scripts import gamemodule at their top level.
    Dispatcher = new ZMessageDispatcher();
    new ZPythonInterpreter();
    Dispatcher->InitGameModule();
  }
  std::string Log() const { return WhTempFolder::Read(User + "PythonLogFile"); }
};

// Evaluates in the dictionary of the main module and returns the str() of the result, so callers
// compare with "True", "7" or "[()]". The calling thread must hold the interpreter lock. An
// exception is cleared and turned into "<raised>", so a broken expression fails the comparison and
// leaves no pending error to disturb later calls.
std::string Eval(const char* expression) {
  PyObject* dict = ZPythonInterpreter::Instance->GetMainModule().GetModuleDict().GetObject();
  PyObject* result = PyRun_String(expression, Py_eval_input, dict, dict);
  if (!result) {
    PyErr_Clear();
    return "<raised>";
  }
  // PyRun_String and PyObject_Str both return new references; Steal takes them over, so they are
  // released when the holders go.
  const Z held = Z::Steal(result);
  const Z text = Z::Steal(PyObject_Str(held.GetObject()));
  // The characters belong to the text object; the std::string is built from them before the
  // holders are destroyed.
  return text.AsString() ? text.AsString() : "";
}

// One way for gamescript to behave and what Startup must make of it. Result and Box are separate
// because a failure does not imply a message box. An empty InLog demands an empty log; other text
// must occur somewhere in it.
struct InitializeCase {
  const char* Name;
  const char* Gamescript;
  bool Result;
  bool Box;
  const char* InLog;
};

// The rows pin rules that plain truth testing would get wrong: None counts as success although it
// is false in Python, while 0 and False refuse the start with a box. An exception from Initialize,
// or its absence, fails with a log entry but no box; a gamescript that cannot be imported gives
// both.
const InitializeCase InitializeCases[] = {
    {"None", "def Initialize():\n    return None\n", true, false, ""},
    {"One", "def Initialize():\n    return 1\n", true, false, ""},
    {"Text", "def Initialize():\n    return 'ready'\n", true, false, ""},
    {"Zero", "def Initialize():\n    return 0\n", false, true, ""},
    {"False", "def Initialize():\n    return False\n", false, true, ""},
    {"Raises", "def Initialize():\n    raise ValueError('cannot start')\n", false, false, "ValueError: cannot start"},
    {"ImportFails", "import no_such_module_at_all\n", false, true, "ModuleNotFoundError"},
    {"NoInitialize", "x = 1\n", false, false, "AttributeError"},
    {"Missing", "", false, true, "ModuleNotFoundError"},
};

// gtest finds this by argument-dependent lookup and prints the case's name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const InitializeCase& c, std::ostream* out) {
  *out << c.Name;
}

class StartupRules : public ::testing::TestWithParam<InitializeCase> {};

TEST_P(StartupRules, InitializeDecidesTheStartup) {
  const InitializeCase c = GetParam();
  // The lambda is an argument of Finish, so it runs to its end and destroys its Game before Finish
  // prints and exits. The empty pattern accepts any standard error, which leaves the exit code as
  // the sole verdict.
  EXPECT_EXIT(Finish([&]() -> std::string {
                Game game(c.Gamescript);
                const bool result = ZPythonInterpreter::Instance->Startup();
                CHILD_CHECK(result == c.Result);
                CHILD_CHECK(!PyErr_Occurred());
                // Holds for the failing rows too: the flag says that a start-up was run, not that
                // it succeeded.
                CHILD_CHECK(ZPythonInterpreter::HasStartupRun());
                CHILD_CHECK(WhMessageBoxCount() == (c.Box ? 1 : 0));
                if (c.Box) {
                  const WhMessageBoxRecord box = WhLastMessageBox();
                  CHILD_CHECK(box.Text == "Error while starting WyrmHarbour");
                  CHILD_CHECK(box.Caption == "Wyrm Harbour: Nine Ashen Gates");
                  // The style also carries button bits, so just the icon part is compared.
                  CHILD_CHECK((box.Style & MB_ICONMASK) == MB_ICONHAND);
                }
                const std::string log = game.Log();
                if (c.InLog[0] && log.find(c.InLog) == std::string::npos) return "log lacks " + std::string(c.InLog) + ":\n" + log;
                if (!c.InLog[0] && !log.empty()) return "log not empty:\n" + log;
                return "";
              }()),
              ::testing::ExitedWithCode(0), "");
}

// The generator puts the row's name into the test name in place of an index. gtest wants such
// names unique and made of letters and digits, which limits what Name may hold.
INSTANTIATE_TEST_SUITE_P(Cases, StartupRules, ::testing::ValuesIn(InitializeCases),
                         [](const ::testing::TestParamInfo<InitializeCase>& info) { return std::string(info.param.Name); });

TEST(Startup, ExtendsTheSearchPathInOrderAndLogsToTheUserFolder) {
  EXPECT_EXIT(Finish([]() -> std::string {
                // The script copies sys.path while it is being imported, which shows whether the
                // path was already extended at that moment and not just after Startup returned.
                Game game("import sys\nseen = list(sys.path)\ndef Initialize():\n    return None\n");
                CHILD_CHECK(ZPythonInterpreter::Instance->Startup());
                const std::string expected =
                    "['./data/scripts/', './data/maps/', './data/materials/', './data/scripts/Mentality/', "
                    "'./data/scripts/Spells/', './data/scripts/GOScripts/', './data/scripts/ui/', "
                    "'./data/scripts/unknown/', './data/scripts/cfg/', './data/scripts/dialogs/', "
                    "'./data/scripts/dialogs/pc-npc']";
                // The eleven entries are compared as the tail of the list, since what the
                // interpreter puts in front of them depends on the installation.
                const std::string tail = Eval("sys.path[-11:]");
                if (tail != expected) return "search path: " + tail;
                CHILD_CHECK(Eval("__import__('gamescript').seen[-11:] == sys.path[-11:]") == "True");
                // No environment variable or user site reaches the interpreter.
                CHILD_CHECK(Eval("sys.flags.isolated") == "1");
                CHILD_CHECK(Eval("sys.flags.ignore_environment") == "1");
                // sys.stderr is the log file: script errors land there, line by line.
                PyRun_SimpleString("import sys\nprint('written to stderr', file=sys.stderr)\n");
                PyObject* dict = ZPythonInterpreter::Instance->GetMainModule().GetModuleDict().GetObject();
                const Z failing = Z::Steal(PyRun_String("lambda: 1 / 0", Py_eval_input, dict, dict));
                // The lambda divides by zero when called. Call must swallow the exception, answer
                // None and leave the traceback in the log, where ZeroDivisionError is looked for
                // below.
                CHILD_CHECK(failing.Call(Z()).IsNone());
                int a = 0, b = 0;
                Z shortTuple;
                // A tuple of one item is parsed against "ii", which wants two, so ParseArgs has to
                // fail and write its own message to the log.
                shortTuple.BuildTuple("i", 1);
                CHILD_CHECK(!shortTuple.ParseArgs("ii", &a, &b));
                // The log is read while the interpreter is still running with the file open, so
                // the checks pass only if the lines have already reached the file.
                const std::string log = game.Log();
                CHILD_CHECK(log.find("written to stderr\n") != std::string::npos);
                CHILD_CHECK(log.find("ZeroDivisionError") != std::string::npos);
                CHILD_CHECK(log.find("Illegial number of arguments\n") != std::string::npos);
                return "";
              }()),
              ::testing::ExitedWithCode(0), "");
}

TEST(Startup, StringHashesAreFixedInTheFuzzBuildAndRandomisedElsewhere) {
  EXPECT_EXIT(Finish([]() -> std::string {
                Game game("def Initialize():\n    return None\n");
                CHILD_CHECK(ZPythonInterpreter::Instance->Startup());
#ifdef WH_FUZZ
                // With randomisation off, string hashes do not depend on a per-process seed, so
                // one value can be pinned in the next check.
                CHILD_CHECK(Eval("__import__('sys').flags.hash_randomization") == "0");
                CHILD_CHECK(Eval("hash('wyrm')") == "-7695489701737840690"); // what every process of this build gets
#else
                // Here a string's hash changes from process to process, so the flag is all that
                // can be compared.
                CHILD_CHECK(Eval("__import__('sys').flags.hash_randomization") == "1");
#endif
                return "";
              }()),
              ::testing::ExitedWithCode(0), "");
}

TEST(Startup, WithoutAUserFolderTouchesNothing) {
  EXPECT_EXIT(Finish([]() -> std::string {
                Game game("def Initialize():\n    return None\n", false);
                CHILD_CHECK(!ZPythonInterpreter::Instance->Startup());
                // This separates a start-up that never got going from one that failed: the failing
                // scripts above leave HasStartupRun true, a missing user folder leaves it false.
                CHILD_CHECK(!ZPythonInterpreter::HasStartupRun());
                CHILD_CHECK(WhMessageBoxCount() == 0);
                CHILD_CHECK(!std::filesystem::exists(game.User + "PythonLogFile"));
                return "";
              }()),
              ::testing::ExitedWithCode(0), "");
}

// The log is written in place only into a regular file of its own: a folder, a
// link (to a file it would empty) or a pipe (whose open would wait for a reader)
// in its place gives no log.
TEST(Startup, GoesOnWhenTheLogFileCannotBeOpened) {
  // Kind 0 is a folder, 1 a symbolic link to a file with content, 2 a named pipe. Each gets its
  // own child process, because the log is opened once during Startup.
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EXIT(Finish([kind]() -> std::string {
                  Game game("def Initialize():\n    return None\n");
                  // The obstacle is placed after Game has created the user folder and before
                  // Startup opens the log.
                  const std::string log = game.User + "PythonLogFile", outside = game.User + "notes.txt";
                  if (kind == 0) std::filesystem::create_directories(log); // a folder in its place
                  if (kind == 1) {
                    std::FILE* f = std::fopen(outside.c_str(), "w");
                    std::fputs("precious", f);
                    std::fclose(f);
                    std::filesystem::create_symlink(outside, log);
                  }
                  if (kind == 2) CHILD_CHECK(::mkfifo(log.c_str(), 0666) == 0);
                  CHILD_CHECK(ZPythonInterpreter::Instance->Startup());
                  CHILD_CHECK(ZPythonInterpreter::Instance->GetLogFile() == nullptr);
                  Z shortTuple;
                  // The empty format builds an empty tuple, so parsing "i" fails for lack of an
                  // argument and takes the path that would write to the log.
                  shortTuple.BuildTuple("");
                  int a = 0;
                  CHILD_CHECK(!shortTuple.ParseArgs("i", &a)); // no log file: nothing written, nothing breaks
                  CHILD_CHECK(!PyErr_Occurred());
                  if (kind == 1) CHILD_CHECK(WhTempFolder::Read(outside) == "precious");
                  return "";
                }()),
                ::testing::ExitedWithCode(0), "");
  }
}

// The importer reads scripts and their cached bytecode as the engine's readers
// do: a pipe, a link to an endless device, a folder or a file past the cap in a
// bytecode file's place is passed over at once (the module compiles from its
// source), and a source past the cap fails its import.
TEST(Startup, TheImporterReadsOnlyRegularScriptsWithinTheirCap) {
  for (const WhHostileKind kind :
       {WhHostileKind::Pipe, WhHostileKind::EndlessLink, WhHostileKind::Folder, WhHostileKind::PastCap}) {
    SCOPED_TRACE(WhHostileKindName(kind));
    EXPECT_EXIT(Finish([kind]() -> std::string {
                  Game game("def Initialize():\n    return None\n");
                  CHILD_CHECK(ZPythonInterpreter::Instance->Startup());
                  game.Folder.Write("data/scripts/guarded.py", "value = 7\n");
                  // The file name carries the running interpreter's cache tag, because the
                  // importer looks for exactly that name. With a fixed tag the hostile file might
                  // never be opened and the case would pass without testing anything.
                  const std::string cached =
                      game.Folder.File("data/scripts/__pycache__/guarded." + Eval("__import__('sys').implementation.cache_tag") + ".pyc");
                  WhMakeHostileFile(cached, kind, ZPythonInterpreter::MaxScriptBytes);
                  // Both results are declared out here because Py_BEGIN_ALLOW_THREADS opens a
                  // block that Py_END_ALLOW_THREADS closes. For the same reason no CHILD_CHECK
                  // stands between the two: its return would leave without taking the interpreter
                  // lock back.
                  std::string value;
                  bool prompt = false;
                  Py_BEGIN_ALLOW_THREADS; // the reading thread takes the interpreter
                  prompt = WhReturnsPromptly(cached, [&] {
                    // The reading thread was not made by Python, so it needs a thread state and
                    // the lock before it may evaluate anything; Release must match this Ensure, or
                    // the main thread would wait for the lock at the end of the block.
                    const PyGILState_STATE state = PyGILState_Ensure();
                    value = Eval("__import__('guarded').value");
                    PyGILState_Release(state);
                  });
                  Py_END_ALLOW_THREADS;
                  CHILD_CHECK(prompt);
                  // The value can come from guarded.py alone, so 7 shows that the bad bytecode
                  // file was passed over and the source compiled.
                  CHILD_CHECK(value == "7");
                  if (kind == WhHostileKind::PastCap) {
                    WhMakeHostileFile(game.Folder.File("data/scripts/huge.py"), kind, ZPythonInterpreter::MaxScriptBytes);
                    // exec returns None, so "or r" yields the r that the executed text stored in
                    // the main dictionary. If the import succeeds r is 0 and the comparison fails;
                    // an OSError makes it the error number, which must be EFBIG.
                    CHILD_CHECK(Eval("exec('try:\\n import huge\\n r = 0\\nexcept OSError as e:\\n r = e.errno') or r") ==
                                std::to_string(EFBIG));
                  }
                  return "";
                }()),
                ::testing::ExitedWithCode(0), "");
  }
}

// The interpreter's own files go the engine's way: compiled scripts are read,
// never written beside the scripts, and an error's traceback reads the failing
// script's lines through the engine's reader (none from a pipe or a device).
TEST(Startup, CompiledScriptsAreNotWrittenAndTracebacksReadSourcesThroughTheReader) {
  EXPECT_EXIT(Finish([]() -> std::string {
                Game game("def Initialize():\n    return None\n");
                CHILD_CHECK(ZPythonInterpreter::Instance->Startup());
                const std::string source = game.Folder.File("data/scripts/failing.py");
                game.Folder.Write("data/scripts/failing.py", "def f():\n    raise ValueError('boom')\n");
                // Importing compiles the module, which is the moment an interpreter would normally
                // create __pycache__ beside the script.
                CHILD_CHECK(Eval("__import__('failing').__name__") == "failing");
                CHILD_CHECK(!std::filesystem::exists(game.Folder.File("data/scripts/__pycache__")));
                // The error printed as the engine prints every script error, into a string.
                const auto traceback = [] {
                  // Swaps sys.stderr for a string buffer, lets failing.f() raise, prints the error
                  // and returns what was printed. Clearing linecache first forces the source lines
                  // to be read from disk again; otherwise later runs would show the lines cached
                  // by the first. It uses the interpreter throughout, so a calling thread must
                  // hold the lock.
                  PyObject* dict = ZPythonInterpreter::Instance->GetMainModule().GetModuleDict().GetObject();
                  PyObject* r = PyRun_String("import io, sys, linecache, failing\nlinecache.clearcache()\n"
                                             "saved = sys.stderr\nsys.stderr = io.StringIO()\n",
                                             Py_file_input, dict, dict);
                  Py_XDECREF(r);
                  // The call raises, so the result is null, which Py_XDECREF accepts, and the
                  // exception stays pending for the print.
                  r = PyRun_String("failing.f()", Py_eval_input, dict, dict);
                  Py_XDECREF(r);
                  // Printing also clears the pending exception, so the evaluation that follows
                  // starts without one.
                  PyErr_Print();
                  // The text is copied out before the old stream is put back, since afterwards
                  // sys.stderr no longer names the buffer.
                  const std::string text = Eval("sys.stderr.getvalue()");
                  r = PyRun_String("sys.stderr = saved\n", Py_file_input, dict, dict);
                  Py_XDECREF(r);
                  return text;
                };
                const std::string plain = traceback();
                // The statement's text can come only from the source file, while "ValueError:
                // boom" comes from the exception itself. The hostile files below are told apart by
                // this: the second must remain and the first must vanish.
                CHILD_CHECK(plain.find("raise ValueError('boom')") != std::string::npos);
                CHILD_CHECK(plain.find("ValueError: boom") != std::string::npos);
                for (const WhHostileKind kind : {WhHostileKind::Pipe, WhHostileKind::EndlessLink}) {
                  std::filesystem::remove(source);
                  // The module stays imported, so f still runs from its compiled code and raises
                  // as before; what meets the replaced file is the traceback's search for source
                  // lines.
                  WhMakeHostileFile(source, kind);
                  std::string text;
                  bool prompt = false;
                  // The lock is given up so that the reading thread can take it; as above, the
                  // results are declared outside the block and checked after it.
                  Py_BEGIN_ALLOW_THREADS;
                  prompt = WhReturnsPromptly(source, [&] {
                    const PyGILState_STATE state = PyGILState_Ensure();
                    text = traceback();
                    PyGILState_Release(state);
                  });
                  Py_END_ALLOW_THREADS;
                  CHILD_CHECK(prompt);
                  CHILD_CHECK(text.find("ValueError: boom") != std::string::npos);
                  CHILD_CHECK(text.find("raise ValueError") == std::string::npos);
                }
                return "";
              }()),
              ::testing::ExitedWithCode(0), "");
}

// Hooks for the shut-down cases.
int AliveInsideHandler = -1;

// Called from a script, so the interpreter must outlast this function: it still has to build the
// return value, and the script goes on after the call.
PyObject* TestShutdownGame(PyObject*, PyObject*) {
  ZMessageDispatcher::GetScriptDispatcher()->Shutdown();
  ZPythonInterpreter::Release(); // the game manager's use; the running call keeps the interpreter
  return ZPyBinding::Result(Z::PyOne);
}

PyObject* TestRecordAlive(PyObject*, PyObject*) {
  // The variable starts at -1, so a handler that never got this far is told apart from one that
  // ran with the interpreter gone, which would store 0.
  AliveInsideHandler = Py_IsInitialized();
  return ZPyBinding::Result(Z::PyOne);
}

PyMethodDef ShutdownMethods[] = {
    {"TestShutdownGame", &TestShutdownGame, METH_VARARGS, nullptr},
    {"TestRecordAlive", &TestRecordAlive, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Each call of OnHalt appends its argument tuple, so "[()]" means exactly one call without
// arguments and "[]" means none. The message type is registered before a handler is added to it.
constexpr const char* HaltRecorder = "import gamemodule, globalscript\n"
                                     "halted = []\n"
                                     "def OnHalt(*args):\n"
                                     "    halted.append(args)\n"
                                     "def Initialize():\n"
                                     "    gamemodule.RegisterMessageType(globalscript.GT_GENERAL, None)\n"
                                     "    gamemodule.AddMessageHandler(globalscript.GT_GENERAL, globalscript.GM_HALTGAME, OnHalt, None)\n";

TEST(Shutdown, TellsTheScriptsWhenTheStartupRanAndAConsoleExists) {
  EXPECT_EXIT(Finish([]() -> std::string {
                Game game(HaltRecorder);
                CHILD_CHECK(ZPythonInterpreter::Instance->Startup());
                // Shutdown notifies the scripts, clears IsAlive and drops the consoles but does
                // not end the interpreter, which is why the script's list can still be read
                // afterwards. Release gives up the last use and finalises it.
                game.Dispatcher->Shutdown();
                CHILD_CHECK(Eval("__import__('gamescript').halted") == "[()]");
                CHILD_CHECK(ZPythonInterpreter::IsAlive == 0);
                CHILD_CHECK(game.Dispatcher->GetConsoleCount() == 0);
                ZPythonInterpreter::Release();
                CHILD_CHECK(ZPythonInterpreter::Instance == nullptr);
                CHILD_CHECK(!Py_IsInitialized());
                // The dispatcher goes after the interpreter, so its destructor has to cope with
                // there being none.
                delete game.Dispatcher;
                return "";
              }()),
              ::testing::ExitedWithCode(0), "");
}

TEST(Shutdown, StaysSilentWithoutConsolesOrStartup) {
  EXPECT_EXIT(Finish([]() -> std::string {
                Game game(HaltRecorder);
                CHILD_CHECK(ZPythonInterpreter::Instance->Startup());
                // The start-up ran here, so the missing consoles are the one difference from the
                // case that hears the halt message.
                game.Dispatcher->ClearConsoles();
                game.Dispatcher->Shutdown();
                CHILD_CHECK(Eval("__import__('gamescript').halted") == "[]");
                return "";
              }()),
              ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(Finish([]() -> std::string {
                Game game("", true);
                // No start-up: a handler registered from the engine side hears nothing.
                PyRun_SimpleString("halted = []\ndef OnHalt(*args): halted.append(1)\n");
                // PyImport_AddModule returns a borrowed reference, so it is kept as a plain
                // pointer; the attributes fetched from it are new references and are handed to
                // Steal.
                PyObject* main = PyImport_AddModule("__main__");
                const Z handler = Z::Steal(PyObject_GetAttrString(main, "OnHalt"));
                // The same type and message as in the recorder script, registered directly because
                // without Startup no gamescript runs to do it.
                game.Dispatcher->RegisterMessageType(ZScriptTest::GtGeneral, Z());
                game.Dispatcher->AddMessageHandler(ZScriptTest::GtGeneral, ZScriptTest::GmHaltGame, handler, Z());
                game.Dispatcher->Shutdown();
                const Z halted = Z::Steal(PyObject_GetAttrString(main, "halted"));
                CHILD_CHECK(halted.ListSize() == 0);
                return "";
              }()),
              ::testing::ExitedWithCode(0), "");
}

TEST(Shutdown, InsideAHandlerFinalisesAfterTheHandlerReturns) {
  EXPECT_EXIT(Finish([]() -> std::string {
                // Both handlers answer message 1 of type 7, and Quit is added second. It goes on
                // running script code after the shut-down call, so finalising at once would pull
                // the interpreter from under its own caller.
                Game game("import gamemodule, globalscript\n"
                          "after = []\n"
                          "def Quit(*args):\n"
                          "    gamemodule.TestShutdownGame()\n"
                          "    after.append('still running')\n"
                          "    gamemodule.TestRecordAlive()\n"
                          "def Initialize():\n"
                          "    gamemodule.RegisterMessageType(7, None)\n"
                          "    gamemodule.AddMessageHandler(7, 1, lambda *a: None, None)\n"
                          "    gamemodule.AddMessageHandler(7, 1, Quit, None)\n");
                CHILD_CHECK(ZPyBinding::AddModuleFunctions(ShutdownMethods));
                CHILD_CHECK(ZPythonInterpreter::Instance->Startup());
                PyObject* dict = ZPythonInterpreter::Instance->GetMainModule().GetModuleDict().GetObject();
                // A callable held across the end of the interpreter, to try each use of a holder
                // whose object is gone: calling, copying and clearing.
                Z stale = Z::Steal(PyRun_String("lambda: 5", Py_eval_input, dict, dict));
                // The send runs Quit, which shuts the dispatcher down and releases the
                // interpreter, then records that it is still initialised. The interpreter ends
                // once the handler has returned and before SendMessage hands control back, so
                // AliveInsideHandler is 1 while Py_IsInitialized is already 0 here.
                const Z result = game.Dispatcher->SendMessage(7, 1, Z(), Z());
                CHILD_CHECK(AliveInsideHandler == 1);
                CHILD_CHECK(!Py_IsInitialized());
                CHILD_CHECK(ZPythonInterpreter::Instance == nullptr);
                // The interpreter ended as the send's walk closed, after the send
                // took its result: that holder is dead now and is left alone.
                const Z resultCopy = result;
                CHILD_CHECK(resultCopy.GetObject() == nullptr);
                // With the host gone, calls and sends answer None and touch nothing.
                CHILD_CHECK(stale.Call(Z()).GetObject() == nullptr);
                CHILD_CHECK(game.Dispatcher->SendMessage(7, 1, Z(), Z()).GetObject() == nullptr);
                const Z copy = stale;
                CHILD_CHECK(copy.GetObject() == nullptr);
                // Clearing, like the destructors of the holders at the end of the lambda, runs
                // with no interpreter behind it and so must not touch the old object's reference
                // count.
                stale.Clear();
                delete game.Dispatcher;
                return "";
              }()),
              ::testing::ExitedWithCode(0), "");
}

} // namespace
