// A started game for the shell's tests: a temporary working folder with a small
// data tree (scripts, the white texture and its index line), a documents folder
// for the user folder, the game manager, and the application with its main
// window on SDL's offscreen video driver (a 2048 x 1536 viewport), the game
// started. Script handlers report through gamemodule.Record(text), which the
// tests read back on the C++ side, so records survive the interpreter's end.
//
// A game is started once per process; ctest runs every case in a process of
// its own, so cases that end the game do not disturb the others.
#pragma once

#include "core/ZPythonObject.h"

#include <string>
#include <vector>

class WhTempFolder;
class ZApplication;
class ZGameManager;
class ZMainWindow;

namespace ZGameTest {

std::string GameScriptText();             // the test game's gamescript.py
std::string GlobalScriptText();           // its globalscript.py
void WriteDataTree(const WhTempFolder& folder, const std::string& gamescript); // data/ with scripts, texture and index
bool Start();                             // the game started in this process (once); false when it could not be, or an earlier case ended it
void BeforeStart(void (*plant)(const std::string& folder, const std::string& documents)); // called by Start once the working and documents folders are made, before the game starts
ZGameManager& Game();
ZApplication& App();
ZMainWindow& Window();
const std::string& Folder();              // the working folder
const std::string& DocumentsFolder();     // what the documents folder is for this process

std::vector<std::string>& Records();      // what the scripts recorded, oldest first
std::vector<std::string> RecordsStartingWith(const std::string& prefix);
void ClearRecords();
void RunScript(const char* code);         // statements in "__main__"; a raising text fails the test
ZPythonObject Eval(const char* expression); // an expression in "__main__"; None (and a failure) when it raises

extern int NestedFrames; // frames run by gamemodule.NestedFrame()

} // namespace ZGameTest
