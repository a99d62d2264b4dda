#include "core/ZPyBinding.h"
#include "core/ZPythonInterpreter.h"

#include "core/ShowErrorBox.h"
#include "core/ZAssert.h"
#include "core/ZEngineWalk.h"
#include "platform/WhMessageBox.h"
#include "platform/WhPath.h"
#include "platform/WhUserFolder.h"

#include <filesystem>
#include <system_error>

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

ZPythonInterpreter::ZPythonInterpreter() : UseCount(1), LogFile_p(nullptr), SavedStderr_p(nullptr) {
  ZASSERT(Instance == nullptr);
  if (!Py_IsInitialized()) {
    // Isolated: no PYTHON* environment variables, no user site, no signal handlers.
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) Py_ExitStatusException(status);
  }
  Instance = this;
  ZPythonObject::PyOne = ZPythonObject(1);
  ZPythonObject::PyZero = ZPythonObject(0);
  ZPythonObject::PyNone = ZPythonObject(Py_None);
}

ZPythonInterpreter::~ZPythonInterpreter() = default;

void ZPythonInterpreter::AddUse() {
  ++UseCount;
}

void ZPythonInterpreter::Release() {
  ZPythonInterpreter* host = Instance;
  if (!host) return;
  if (--host->UseCount > 0) return;
  host->Shutdown();
  delete host;
  Instance = nullptr;
}

bool ZPythonInterpreter::HasStartupRun() {
  return Instance && !Instance->MainModule.IsNone();
}

bool ZPythonInterpreter::OpenLogFile(const std::string& path) {
  PyObject* io = PyImport_ImportModule("io");
  PyObject* name = io ? PyUnicode_DecodeFSDefault(path.c_str()) : nullptr;
  // Line-buffered text: every line reaches the file as it is written. Latin-1 keeps
  // the engine's bytes as they are; characters beyond it are written as escapes.
  PyObject* file = name ? PyObject_CallMethod(io, "open", "Osiss", name, "w", 1, "latin-1", "backslashreplace") : nullptr;
  Py_XDECREF(name);
  Py_XDECREF(io);
  if (!file) {
    ZPyBinding::ClearError(PrintErrors); // to the interpreter's own stderr
    return false;
  }
  PyObject* current = PySys_GetObject("stderr"); // borrowed
  Py_XINCREF(current);
  if (PySys_SetObject("stderr", file) != 0) {
    ZPyBinding::ClearError(PrintErrors);
    Py_XDECREF(current);
    Py_DECREF(file);
    return false;
  }
  SavedStderr_p = current;
  LogFile_p = file;
  return true;
}

void ZPythonInterpreter::CloseLogFile() {
  if (SavedStderr_p) {
    if (PySys_SetObject("stderr", SavedStderr_p) != 0) PyErr_Clear();
    Py_CLEAR(SavedStderr_p);
  }
  Py_CLEAR(LogFile_p);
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
  PyObject* g = globals.GetObject();
  for (const char* line : StartupScript) {
    const bool statement = line[0] == '-';
    PyObject* result = PyRun_String(line + 1, statement ? Py_single_input : Py_eval_input, g, g);
    if (!result) {
      ZPyBinding::ClearError(PrintErrors);
      if (statement) ShowStartupError();
      return false;
    }
    if (statement) {
      Py_DECREF(result);
      continue;
    }
    bool zero = false;
    if (PyLong_Check(result)) {
      int overflow = 0;
      zero = PyLong_AsLongAndOverflow(result, &overflow) == 0 && overflow == 0;
      PyErr_Clear();
    }
    Py_DECREF(result);
    if (zero) {
      ShowStartupError();
      return false;
    }
  }
  return true;
}

void ZPythonInterpreter::Shutdown() {
  // What scripts destroyed during a walk still open (the window's close, which
  // ends the game) is freed while their objects can still be let go.
  ZEngineWalk::RunPendingAtScriptEnd();
  CloseLogFile();
  MainModule.Clear();
  // The shared results let go of their objects while the interpreter still runs.
  ZPythonObject::PyOne.Clear();
  ZPythonObject::PyZero.Clear();
  ZPythonObject::PyNone.Clear();
  Py_FinalizeEx();
  IsAlive = 0;
}
