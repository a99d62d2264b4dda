/*
 * Runs one embedded interpreter for a whole test program. A global GoogleTest environment builds a
 * temporary data tree, makes it the working directory and starts the dispatcher and then the
 * interpreter; its TearDown undoes this. A single HostState holds what both share with the
 * helpers, so the helpers work only between the two. Script text runs in the dictionary of
 * "__main__", so names set by one call are seen by the next, across tests as well.
 */
#include "core/ZPyBinding.h"

#include "tests/core/ZScriptTestHost.h"

#include "core/ZPythonInterpreter.h"
#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace ZScriptTest {

namespace {

struct HostState {
  std::unique_ptr<WhTempFolder> Folder;
  std::unique_ptr<ZMessageDispatcher> Dispatcher;
  std::string LogPath;
  // Offset in the log file where the text that counts for LogText begins.
  size_t LogMark = 0;
  std::string DataFolder;
  std::filesystem::path PreviousFolder;
};

HostState& State() {
  // Built on the first call, so it does not depend on the order of static initialization.
  static HostState state;
  return state;
}

class ScriptEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    HostState& s = State();
    s.Folder = std::make_unique<WhTempFolder>();
    WriteDataTree(*s.Folder, "def Initialize():\n    return None\n");
    std::filesystem::create_directories(s.Folder->File("user"));
    // The slash is needed because the log path is made by plain appending.
    const std::string user = s.Folder->File("user") + "/";
    s.LogPath = user + "PythonLogFile";
    s.DataFolder = s.Folder->Path();
    ZPythonInterpreter::SetUserFolderSource([user](std::string& folder) {
      folder = user;
      return true;
    });
    s.PreviousFolder = std::filesystem::current_path();
    std::filesystem::current_path(s.Folder->Path());

    s.Dispatcher = std::make_unique<ZMessageDispatcher>();
    // The pointer is not kept here: the object is reached through Instance and ended by Release in
    // TearDown.
    new ZPythonInterpreter();
    ASSERT_TRUE(s.Dispatcher->InitGameModule());
    ASSERT_TRUE(ZPythonInterpreter::Instance->Startup());
  }

  void TearDown() override {
    HostState& s = State();
    // The dispatcher is shut down first but destroyed only after the interpreter's release.
    s.Dispatcher->Shutdown();
    ZPythonInterpreter::Release();
    s.Dispatcher.reset();
    ZPythonInterpreter::SetUserFolderSource(nullptr);
    // Leaves the temporary folder before it is removed.
    std::filesystem::current_path(s.PreviousFolder);
    s.Folder.reset();
  }
};

const ::testing::Environment* const Registered = ::testing::AddGlobalTestEnvironment(new ScriptEnvironment);

PyObject* MainDict() {
  return ZPythonInterpreter::Instance->GetMainModule().GetModuleDict().GetObject(); // borrowed from the module
}

} // namespace

void WriteDataTree(const WhTempFolder& folder, const std::string& gamescript) {
  folder.Write("data/scripts/gamescript.py", gamescript);
  folder.Write("data/scripts/globalscript.py", GlobalScriptText());
}

ZMessageDispatcher& Dispatcher() {
  return *State().Dispatcher;
}

const std::string& LogPath() {
  return State().LogPath;
}

std::string LogText() {
  const std::string text = WhTempFolder::Read(State().LogPath);
  // With a mark of 100, a log of 120 bytes gives its last 20; a log shorter than the mark is
  // returned whole.
  return text.size() >= State().LogMark ? text.substr(State().LogMark) : text;
}

void ClearLog() {
  // The interpreter keeps writing at its own position, so the file is left alone and
  // only the text written from here on counts.
  State().LogMark = WhTempFolder::Read(State().LogPath).size();
}

const std::string& DataFolder() {
  return State().DataFolder;
}

void RunScript(const char* code) {
  PyObject* result = PyRun_String(code, Py_file_input, MainDict(), MainDict());
  if (!result) {
    // Comes before LogText, so that whatever it logs is part of the failure message.
    ZPyBinding::ClearError(1);
    ADD_FAILURE() << "script raised: " << code << "\n" << LogText();
    return;
  }
  Py_DECREF(result);
}

ZPythonObject Eval(const char* expression) {
  PyObject* result = PyRun_String(expression, Py_eval_input, MainDict(), MainDict());
  if (!result) {
    ZPyBinding::ClearError(1);
    ADD_FAILURE() << "expression raised: " << expression << "\n" << LogText();
    return ZPythonObject();
  }
  // Takes over the new reference from PyRun_String, so no Py_DECREF follows as in RunScript.
  return ZPythonObject::Steal(result);
}

bool ErrorPending() {
  return PyErr_Occurred() != nullptr;
}

} // namespace ZScriptTest
