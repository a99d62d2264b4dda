#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"

#include "core/ShowErrorBox.h"
#include "core/ZAssert.h"
#include "platform/WhFileRead.h"
#include "platform/WhFileReplacement.h"
#include "core/ZEngineWalk.h"
#include "platform/WhMessageBox.h"
#include "platform/WhPath.h"
#include "platform/WhUserFolder.h"
#include "platform/WhDebugOutput.h"
#include "platform/WhEndWatch.h"
#include "platform/WhQuitSignal.h"
#include "core/ZOpenSaves.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <system_error>
#include <unistd.h>
#include <vector>

ZPythonInterpreter* ZPythonInterpreter::Instance = nullptr;
BYTE ZPythonInterpreter::IsAlive = 0;
BYTE ZPythonInterpreter::PrintErrors = 1;

const char* const ZPythonInterpreter::StartupScript[StartupLineCount] = {
    "-import sys",
    "-sys.path.append(\"./data/scripts/\")",
    "-sys.path.append(\"./data/maps/\")",
    "-sys.path.append(\"./data/materials/\")",
    "-sys.path.append(\"./data/scripts/Mentality/\")",
    "-sys.path.append(\"./data/scripts/Spells/\")",
    "-sys.path.append(\"./data/scripts/GOScripts/\")",
    "-sys.path.append(\"./data/scripts/ui/\")",
    "-sys.path.append(\"./data/scripts/unknown/\")",
    "-sys.path.append(\"./data/scripts/cfg/\")",
    "-sys.path.append(\"./data/scripts/dialogs/\")",
    "-sys.path.append(\"./data/scripts/dialogs/pc-npc\")",
    "-import gamescript",
    "+gamescript.Initialize()",
};

namespace {

ZPythonInterpreter::UserFolderSource& FolderSource() {
  static ZPythonInterpreter::UserFolderSource source;
  return source;
}

constexpr const char* LogFileName = "PythonLogFile";
constexpr const char* StartupErrorText = "Error while starting WyrmHarbour";

} // namespace

void ZPythonInterpreter::SetUserFolderSource(UserFolderSource source) {
  FolderSource() = std::move(source);
}

bool ZPythonInterpreter::GetUserFolder(std::string& folder) {
  folder.clear();
  if (FolderSource()) return FolderSource()(folder);
  return DefaultUserFolder(folder);
}

bool ZPythonInterpreter::DefaultUserFolder(std::string& folder) {
  folder.clear();
  const std::string documents = WhGetDocumentsFolder();
  if (documents.empty()) return false;
  const std::string path = WhJoinPath(documents, "Zimbrel Games/Wyrm Harbour/");
  std::error_code error;
  std::filesystem::create_directories(WhResolvePath(path), error);
  if (error || !std::filesystem::is_directory(WhResolvePath(path), error)) return false;
  folder = path;
  return true;
}

// The interpreter's importer reads the game's scripts and their cached bytecode
// itself. Its file loader's read is given the engine's one reader, within the
// scripts' cap: a refusal (a pipe, a device, a folder, a file past the cap)
// raises OSError with its errno, which the importer takes as it takes any
// unreadable file: a bytecode file is passed over as a stale one is (the module
// compiles from its source), a source fails its import.
static PyObject* ReadScriptFile(PyObject*, PyObject* path) {
  std::string name;
  if (!ZPyBinding::FileSystemPath(path, name)) return nullptr;
  std::vector<unsigned char> bytes;
  const WhReadStatus status = WhReadFile(name.c_str(), ZPythonInterpreter::MaxScriptBytes, bytes);
  const int err = errno;
  if (status != WhReadStatus::Ok) return ZPyBinding::RaiseOSError(err != 0 ? err : EIO, path);
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()), static_cast<Py_ssize_t>(bytes.size()));
}

static PyMethodDef g_ReadScriptFileDef = {"read_script_file", ReadScriptFile, METH_O, nullptr};

// The source lines of tracebacks and warnings come through the same reader:
// linecache reads each file by name through it (a pipe or a device there
// gives no lines, never a blocked game), and the hooks that print an error
// or an unraisable exception are the traceback module's, which asks linecache,
// in place of the built-in ones, which open the source by name themselves.
// Warnings are printed by the warnings module for the same reason. A
// SystemExit or KeyboardInterrupt that the unraisable hook meets, as the error
// (a __del__'s sys.exit()) or from its print (a sys.stderr that raises), asks
// to quit and is not printed; the error hook is the engine's own printer too.
// A script's own unraisable hook runs inside the engine's gate, where a
// SystemExit or KeyboardInterrupt out of it asks to quit as well (the binding
// puts each hook set on the sys module into a gate).
constexpr const char* GuardImporterReadsCode =
    "def _wh_guard_importer_reads(read, quit):\n"
    "    from importlib import _bootstrap_external as external\n"
    "    external.FileLoader.get_data = lambda self, path: read(path)\n"
    "    import io, linecache, os, sys, tokenize, traceback, warnings\n"
    "    def updatecache(filename, module_globals=None):\n"
    "        linecache.cache.pop(filename, None)\n"
    "        if not filename or (filename.startswith('<') and filename.endswith('>')):\n"
    "            return []\n"
    "        names = [filename]\n"
    "        if not os.path.isabs(filename):\n"
    "            names += [os.path.join(d, filename) for d in sys.path if isinstance(d, str)]\n"
    "        for name in names:\n"
    "            try:\n"
    "                stat = os.stat(name)\n"
    "                data = read(name)\n"
    "                encoding = tokenize.detect_encoding(io.BytesIO(data).readline)[0]\n"
    "                lines = io.StringIO(data.decode(encoding, 'replace'), newline=None).readlines()\n"
    "            except (OSError, ValueError, SyntaxError, LookupError):\n"
    "                continue\n"
    "            if lines and not lines[-1].endswith('\\n'):\n"
    "                lines[-1] += '\\n'\n"
    "            linecache.cache[filename] = (stat.st_size, stat.st_mtime, lines, name)\n"
    "            return lines\n"
    "        return []\n"
    "    linecache.updatecache = updatecache\n"
    "    def excepthook(kind, value, tb):\n"
    "        traceback.print_exception(kind, value, tb, file=sys.stderr)\n"
    "    def unraisablehook(u):\n"
    "        if isinstance(u.exc_type, type) and issubclass(u.exc_type, (SystemExit, KeyboardInterrupt)):\n"
    "            return\n"
    "        try:\n"
    "            if u.object is not None:\n"
    "                head = f'{u.err_msg}: {u.object!r}' if u.err_msg else f'Exception ignored in: {u.object!r}'\n"
    "            else:\n"
    "                head = f'{u.err_msg}:' if u.err_msg else None\n"
    "            if head is not None:\n"
    "                print(head, file=sys.stderr)\n"
    "            traceback.print_exception(u.exc_type, u.exc_value, u.exc_traceback, file=sys.stderr)\n"
    "        except (SystemExit, KeyboardInterrupt):\n"
    "            quit()\n"
    "    class UnraisableGate:\n"
    "        __slots__ = ('hook',)\n"
    "        def __init__(self, hook):\n"
    "            self.hook = hook\n"
    "        def __call__(self, unraisable):\n"
    "            try:\n"
    "                self.hook(unraisable)\n"
    "            except (SystemExit, KeyboardInterrupt):\n"
    "                quit()\n"
    "        def __repr__(self):\n"
    "            return repr(self.hook)\n"
    "    sys.excepthook = excepthook\n"
    "    sys.unraisablehook = UnraisableGate(unraisablehook)\n"
    "    return excepthook, UnraisableGate\n";

// Run once, right after the interpreter starts: no script of the game exists yet.
// The holders are let go of by hand (a holder drops its reference on its own
// only once the dispatcher runs).
static void GuardImporterReads() {
  ZPythonObject globals;
  globals.NewDict();
  ZPythonObject read = ZPyBinding::NewFunction(&g_ReadScriptFileDef, true); // a script thread imports too
  ZPythonObject quit = ZPyBinding::NewQuitFunction();
  if (globals.RunCode(GuardImporterReadsCode, ZPythonObject::RunFile) && read.IsValid() && quit.IsValid()) {
    ZPythonObject args;
    args.BuildTuple("OO", &read, &quit);
    ZPythonObject guard = globals.GetDictItem("_wh_guard_importer_reads");
    ZPythonObject made = guard.Call(args); // its error printed by the call
    if (made.IsValid() && PyTuple_Check(made.GetObject()) && PyTuple_GET_SIZE(made.GetObject()) == 2) {
      // The engine's own print of an error, when a script's sys.excepthook
      // fails, and the gate of the unraisable hooks.
      ZPythonObject printer(PyTuple_GET_ITEM(made.GetObject(), 0));
      ZPythonObject gate(PyTuple_GET_ITEM(made.GetObject(), 1));
      ZPyBinding::SetErrorPrinter(printer);
      ZPyBinding::SetUnraisableGate(gate);
      printer.Clear();
      gate.Clear();
    }
    made.Clear();
    guard.Clear();
    args.Clear();
  }
  read.Clear();
  quit.Clear();
  // The guard's functions keep the builtins they were made with; their globals go.
  globals.ClearDict();
  globals.Clear();
}

// Made before any walk can be open (the game manager is a static object): no
// script of the game runs here, only the interpreter's set-up and the engine's
// own importer guard; the game's scripts start in Startup, under the start-up's walk.
ZPythonInterpreter::ZPythonInterpreter() : UseCount(1), EndDue_b(false) {
  ZASSERT(Instance == nullptr);
  // The thread that starts the interpreter owns the engine; scripts' threads are refused at every entry.
  ZEngineWalk::ClaimEngineThread();
  const bool started = !Py_IsInitialized();
  if (started) {
    // Isolated: no PYTHON* environment variables, no user site, no signal handlers.
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
#ifdef WH_FUZZ
    // The fuzz build's runs depend on their input alone: string hashes, and with
    // them the order of sets and the probes of dicts, are the same in every process.
    config.use_hash_seed = 1;
    config.hash_seed = 0;
#endif
    // Compiled scripts are read when they are there, never written: the
    // importer would write them beside the scripts itself, past the one writer.
    config.write_bytecode = 0;
    ZPyBinding::StartInterpreter(config);
  }
  Instance = this;
  ZPythonObject::PyOne = ZPythonObject(1);
  ZPythonObject::PyZero = ZPythonObject(0);
  ZPythonObject::PyNone = ZPythonObject(Py_None);
  if (started) GuardImporterReads(); // its call needs the host
}

ZPythonInterpreter::~ZPythonInterpreter() = default;

void ZPythonInterpreter::AddUse() {
  ++UseCount;
}

void ZPythonInterpreter::Release() {
  ZPythonInterpreter* host = Instance;
  if (!host) return;
  if (--host->UseCount > 0) return;
  // The interpreter ends only with no engine walk open: a walk still holds
  // script objects and freeings that need it. A last use dropped inside one (a
  // call that outlived its host's own use) ends it once the outermost walk is over.
  if (host->EndDue_b) return;
  host->EndDue_b = true;
  ZEngineWalk::WhenIdle([host] {
    if (Instance != host || host->UseCount > 0) {
      host->EndDue_b = false;
      return;
    }
    host->Shutdown();
    delete host;
    Instance = nullptr;
  });
}

bool ZPythonInterpreter::HasStartupRun() {
  return Instance && !Instance->MainModule.IsNone();
}

bool ZPythonInterpreter::OpenLogFile(const std::string& path) {
  // Written in place as the game runs, so only into a regular file of its own
  // (never through a link, never a pipe).
  const int fd = WhOpenLogFile(path);
  if (fd < 0) return false;
  ZPythonObject io;
  io.ImportModule("io");
  ZPythonObject args;
  // Line-buffered text: every line reaches the file as it is written. Latin-1 keeps
  // the engine's bytes as they are; characters beyond it are written as escapes.
  if (io.IsValid()) args.BuildTuple("isiss", fd, "w", 1, "latin-1", "backslashreplace");
  if (args.TupleSize() != 5) {
    ::close(fd); // no file object was asked for: the descriptor is still ours (io.open owns it, made or not)
    io.Clear();
    return false;
  }
  ZPythonObject open = io.GetAttr("open");
  ZPythonObject file = open.Call(args); // a failure printed by the call, to the interpreter's own stderr
  open.Clear();
  args.Clear();
  io.Clear();
  if (!file.IsValid()) return false;
  ZPythonObject current = ZPythonObject::GetSysAttr("stderr");
  if (!ZPythonObject::SetSysAttr("stderr", file)) {
    current.Clear();
    file.Clear();
    return false;
  }
  SavedStderr = std::move(current);
  LogFile = std::move(file);
  return true;
}

void ZPythonInterpreter::CloseLogFile() {
  // The script's own stderr comes back and the one it replaced may be let go of.
  if (SavedStderr.GetObject() != nullptr) ZPythonObject::SetSysAttr("stderr", SavedStderr);
  SavedStderr.Clear();
  LogFile.Clear();
}

void ZPythonInterpreter::ShowStartupError() {
  ShowErrorBox(StartupErrorText, MB_OK | MB_ICONHAND);
}

bool ZPythonInterpreter::Startup() {
  std::string folder;
  if (!GetUserFolder(folder)) return false;
  CloseLogFile();
  // Without a log file the lines still run; errors then go to the interpreter's own stderr.
  OpenLogFile(WhResolvePath(folder + LogFileName));

  MainModule.AddModule("__main__");
  ZPythonObject globals = MainModule.GetModuleDict();
  if (!globals.IsValid()) {
    ShowStartupError();
    return false;
  }
  const unsigned quits = ZPyBinding::GetQuitRequestCount();
  for (const char* line : StartupScript) {
    const bool statement = line[0] == '-';
    ZPythonObject result;
    if (!globals.RunCode(line + 1, statement ? ZPythonObject::RunStatement : ZPythonObject::RunExpression, &result)) {
      // A sys.exit() in the start-up asked to quit: no error, the game ends as any quit does.
      if (statement && ZPyBinding::GetQuitRequestCount() == quits) ShowStartupError();
      return false;
    }
    // An expression answering int 0 (or False) is a refused start.
    if (!statement && result.GetType() == ZPythonObject::TypeInt && result.AsInt() == 0) {
      ShowStartupError();
      return false;
    }
  }
  return true;
}

// The game's own modules are those loaded from the game's "data" folder (the
// start-up lines' folders are all in it). Their globals are set to None (as the
// interpreter's own finalisation would, but only after the engine could no longer
// free what they hold) and the collector runs, while every engine object is still
// there: the resources the scripts held are released now. Data goes first and
// modules, functions and classes after it, so that the destructors the first
// pass runs still find what they call. Errors go to the log file.
constexpr const char* ReleaseScriptObjectsCode =
    "def _wh_release():\n"
    "    import sys, gc, os.path, types\n"
    "    data = os.path.join(os.path.abspath('data'), '')\n"
    "    code = (types.ModuleType, types.FunctionType, types.BuiltinFunctionType, type)\n"
    "    spaces = []\n"
    "    for module in list(sys.modules.values()):\n"
    "        names = getattr(module, '__dict__', None)\n"
    "        where = names.get('__file__') if type(names) is dict else None\n"
    "        if type(where) is str and os.path.abspath(where).startswith(data):\n"
    "            spaces.append(names)\n"
    "    for keep_code in (True, False):\n"
    "        for names in spaces:\n"
    "            for name in [key for key in names if type(key) is not str or not key.startswith('__')]:\n"
    "                if name in names and not (keep_code and isinstance(names[name], code)):\n"
    "                    names[name] = None\n"
    "        gc.collect()\n"
    "_wh_release()\n";

// atexit's handlers in the order the interpreter's own finalisation runs them
// (last registered first); its list is empty afterwards, so the finalisation
// runs none twice. A failing handler's error goes to the log file, and the
// others still run.
void ZPythonInterpreter::RunExitHandlers() {
  ZPythonObject atexit;
  atexit.ImportModule("atexit");
  ZPythonObject empty;
  empty.BuildTuple("");
  if (atexit.IsValid()) atexit.GetAttr("_run_exitfuncs").Call(empty);
}

void ZPythonInterpreter::ReleaseScriptObjects() {
  ZPythonObject globals;
  globals.NewDict();
  globals.RunCode(ReleaseScriptObjectsCode, ZPythonObject::RunFile); // its errors go to the log file
  // The helper's own names go with its globals; what they held was freed by the collection.
  globals.ClearDict();
  globals.Clear();
}

// Script threads that are not daemons and still run at the end: each call joins
// the first of them for at most the given seconds (the interpreter lock is let go
// meanwhile, so they run) and answers how many are left. Without the threading
// module loaded no script started a thread.
constexpr const char* ScriptThreadsCode =
    "def _wh_script_threads(wait):\n"
    "    import sys\n"
    "    threading = sys.modules.get('threading')\n"
    "    if threading is None:\n"
    "        return 0\n"
    "    main = threading.main_thread()\n"
    "    live = [t for t in threading.enumerate() if t is not main and not t.daemon and t.is_alive()]\n"
    "    if live and wait > 0:\n"
    "        live[0].join(wait)\n"
    "    return sum(1 for t in live if t.is_alive())\n"
    "def _wh_threading_exit():\n"
    "    import sys\n"
    "    threading = sys.modules.get('threading')\n"
    "    hooks = getattr(threading, '_threading_atexits', None)\n"
    "    if threading is None or type(hooks) is not list:\n"
    "        return\n"
    "    threading._SHUTTING_DOWN = True\n"
    "    calls = list(reversed(hooks))\n"
    "    hooks.clear()\n"
    "    for call in calls:\n"
    "        try:\n"
    "            call()\n"
    "        except Exception:\n"
    "            import traceback\n"
    "            traceback.print_exc()\n"
    "def _wh_leave_script_threads():\n"
    "    import sys\n"
    "    threading = sys.modules.get('threading')\n"
    "    if threading is not None:\n"
    "        threading._shutdown = lambda: None\n";

ZPythonInterpreter::GraceBreak& ZPythonInterpreter::GraceBreakSource() {
  static GraceBreak source;
  return source;
}

void ZPythonInterpreter::SetGraceBreak(GraceBreak source) {
  GraceBreakSource() = std::move(source);
}

// threading's registered exit hooks, last registered first, as the
// interpreter's own threading end runs them; its list is empty afterwards, so
// that end runs none twice. A failing hook's error goes to the log file.
void ZPythonInterpreter::RunThreadingExitHooks() {
  ZPythonObject globals;
  globals.NewDict();
  if (globals.RunCode(ScriptThreadsCode, ZPythonObject::RunFile)) globals.RunCode("_wh_threading_exit()", ZPythonObject::RunExpression);
  globals.ClearDict();
}

static_assert(ZPythonInterpreter::ScriptThreadGraceMs < WhEndWatch::BoundMs, "the grace lies within the end's bound");

void ZPythonInterpreter::WaitForScriptThreads() {
  ZPythonObject globals;
  globals.NewDict();
  if (!globals.RunCode(ScriptThreadsCode, ZPythonObject::RunFile)) return;
  // Real time, whatever clock the game runs on.
  const auto start = std::chrono::steady_clock::now();
  bool noted = false;
  for (;;) {
    // The end asked for again (a second close) ends the game at once.
    if (GraceBreakSource() && GraceBreakSource()()) WhEndWatch::EndNow("the end was asked for again: the game ends at once\n");
    const bool over = std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(ScriptThreadGraceMs);
    ZPythonObject left;
    if (!globals.RunCode(over ? "_wh_script_threads(0)" : "_wh_script_threads(0.05)", ZPythonObject::RunExpression, &left) ||
        left.AsInt() <= 0)
      break;
    if (!noted) {
      OutputDebugStringA("script threads still running at the end: waiting for them a few seconds\n");
      noted = true;
    }
    if (over) {
      // The interpreter's own end would wait for them without a bound: it is told not to.
      globals.RunCode("_wh_leave_script_threads()", ZPythonObject::RunExpression);
      OutputDebugStringA("script threads left running: the game ends without them\n");
      break;
    }
  }
  globals.ClearDict();
}

void ZPythonInterpreter::Shutdown() {
  ZASSERT(!ZEngineWalk::IsActive() && ZEngineWalk::GetPendingCount() == 0);
  // Bounded as the whole end is (the game's end began the watch already; an
  // interpreter that ends by itself begins it here).
  WhEndWatch::Begin();
  {
    // threading's own exit hooks (a pool's workers told to stop and joined) run
    // first, as the interpreter's own end runs them before it joins the threads;
    // then script threads that still run get their grace.
    ZEngineWalk walk;
    RunThreadingExitHooks();
    WaitForScriptThreads();
  }
  {
    // The scripts' own exit handlers run first, while their modules still hold
    // their names; then the modules let go of their objects. What either
    // destroys is freed when this walk ends, while the interpreter still runs.
    ZEngineWalk walk;
    RunExitHandlers();
    ReleaseScriptObjects();
  }
  // What script threads let go of meanwhile is released now, while the interpreter runs.
  ZEngineWalk::RunHanded();
  // Saves still open (an archive a script thread's frame holds) are finished
  // here, on the engine thread, whoever holds them.
  ZOpenSaves::FinishAll();
  ZASSERT(ZEngineWalk::GetPendingCount() == 0);
  CloseLogFile();
  MainModule.Clear();
  // The shared results let go of their objects while the interpreter still runs.
  ZPythonObject::PyOne.Clear();
  ZPythonObject::PyZero.Clear();
  ZPythonObject::PyNone.Clear();
  // No timer a script armed may cut the interpreter's end short (its signal's
  // handler goes back to the default there), nor what comes after it.
  WhDisarmTimers();
  ZPyBinding::EndInterpreter();
  WhDisarmTimers();
  WhRestoreQuitSignals(); // a script's own handler for them went back to the default with the interpreter
  IsAlive = 0;
  WhEndWatch::End();
}
