// One embedded interpreter for a whole test program: a temporary working folder with
// data/scripts/gamescript.py and globalscript.py, a user folder for the log file, the
// dispatcher with "gamemodule" and the interpreter's start-up. Helpers run script
// text in "__main__".
#pragma once

#include "core/ZMessageDispatcher.h"
#include "core/ZPythonObject.h"

#include <string>

class WhTempFolder;

namespace ZScriptTest {

// Message names the test scripts share (module "globalscript").
constexpr int GtGeneral = 2;
constexpr int GmInitGame = 1;
constexpr int GmHaltGame = 2;

// The text of the test's globalscript.py.
inline std::string GlobalScriptText() {
  return "GT_GENERAL = 2\n"
         "GM_INITGAME = 1\n"
         "GM_HALTGAME = 2\n"
         "GM_STARTGAME = 3\n"
         "GM_PICKED = 4\n"
         "GT_MENTALITY = 3\n"
         "GM_DIED = 5\n"
         "GT_NETWORK = 4\n"
         "GM_PLAYER_READY = 6\n"
         "WT_MOUSE = 5\n"
         "WMO_LBDOWN = 1\n"
         "NOT_A_NUMBER = 'x'\n";
}
void WriteDataTree(const WhTempFolder& folder, const std::string& gamescript); // data/scripts/gamescript.py and globalscript.py

ZMessageDispatcher& Dispatcher();         // the program's dispatcher (the script dispatcher)
const std::string& LogPath();             // the interpreter log file
std::string LogText();                    // what the log file received since the last ClearLog
void ClearLog();                          // forgets what the log file holds so far
const std::string& DataFolder();          // the working folder holding data/

void RunScript(const char* code);               // runs statements in "__main__"; a raising text fails the test
ZPythonObject Eval(const char* expression); // evaluates in "__main__"; None (and a failure) when it raises
bool ErrorPending();                      // a script error is pending

} // namespace ZScriptTest
