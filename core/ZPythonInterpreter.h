// The host of the embedded interpreter: starts it (isolated: no PYTHON* variables,
// no user site), counts its uses and finalises it at the last one, makes the log
// file "PythonLogFile" in the user folder the interpreter's sys.stderr and runs the
// start-up lines that extend the module search path and start the game's scripts.
#pragma once

#include "core/ZPythonObject.h"
#include "platform/WhTypes.h"

#include <functional>
#include <string>

class ZPythonInterpreter {
public:
  static ZPythonInterpreter* Instance;  // the one host, null before it is made and after its last release
  static BYTE IsAlive;                  // while set, a destroyed holder drops its reference
  static BYTE PrintErrors;              // while set, a pending script error is printed before it is cleared
  static const char* const StartupScript[14]; // '-' a statement, '+' an expression, from the second character on
  static constexpr int StartupLineCount = 14;
  static constexpr long MaxScriptBytes = 16L << 20; // the largest script or bytecode file the importer reads

  // Where the log file goes: a function that fills in the user folder (ending in a
  // separator) and answers false when there is none. The default is the documents
  // folder + "/Zimbrel Games/Wyrm Harbour/", created when missing.
  using UserFolderSource = std::function<bool(std::string& folder)>;
  static void SetUserFolderSource(UserFolderSource source); // replaces the source (empty: the default)
  static bool GetUserFolder(std::string& folder);           // asks the current source
  static bool DefaultUserFolder(std::string& folder);       // documents folder + "/Zimbrel Games/Wyrm Harbour/", made when missing

  // The end waits this long for script threads that are still running (each join
  // a slice, so a second close is seen), then ends without them. The whole end,
  // the grace with it, is bounded by the end's watch (WhEndWatch::BoundMs).
  static constexpr int ScriptThreadGraceMs = 3000;
  using GraceBreak = std::function<bool()>;  // true once the end is asked for again (a second close): the game then ends at once
  static void SetGraceBreak(GraceBreak source); // replaces the source (empty: the grace runs its full length)

  ZPythonInterpreter();  // initialises the interpreter, use count 1, becomes Instance, makes the shared results
  ZPythonInterpreter(const ZPythonInterpreter&) = delete;
  ZPythonInterpreter& operator=(const ZPythonInterpreter&) = delete;

  bool Startup();        // log file, start-up lines; true when every line succeeded
  void AddUse();         // one more use (a running script call)
  static void Release(); // one use less; at the last one, once no engine walk is open, Shutdown, delete the host, Instance null

  int GetUseCount() const { return UseCount; }                // the number of uses
  const ZPythonObject& GetMainModule() const { return MainModule; } // "__main__" once Startup ran, else None
  PyObject* GetLogFile() const { return LogFile.GetObject(); } // the log file object (borrowed), or null
  static bool HasStartupRun();                                // a host exists and its start-up ran (MainModule holds "__main__")
  static void ShowStartupError();                             // the start-up error box, owned like every error box (ShowErrorBox)

private:
  ~ZPythonInterpreter(); // only through Release
  void Shutdown();                        // the scripts' exit handlers, their objects let go, sys.stderr restored, the log dropped, finalised, IsAlive cleared
  void RunThreadingExitHooks();           // threading's registered exit hooks (thread pools), before the grace
  void WaitForScriptThreads();            // the bounded grace for script threads still running; those left are not waited for by the finalisation
  static GraceBreak& GraceBreakSource();
  void RunExitHandlers();                 // the handlers the scripts registered with atexit, while their modules are whole
  void ReleaseScriptObjects();            // the game's own modules drop their globals, then a full collection
  bool OpenLogFile(const std::string& path); // the log file as sys.stderr; false (nothing changed) when it cannot be opened
  void CloseLogFile();                    // sys.stderr back to the saved one, the log file dropped

  int UseCount;
  bool EndDue_b; // the last use went under an open walk: the end waits for the walks to close
  ZPythonObject MainModule;
  ZPythonObject LogFile;     // the log file object, sys.stderr while it is open
  ZPythonObject SavedStderr; // the sys.stderr it replaced (no object: there was none)
};
