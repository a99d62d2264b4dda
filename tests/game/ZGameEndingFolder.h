// The data folder of the tests that ask the real program to end from inside its
// own work: the game script's exit handler (it writes "farewell" from a module
// global), the map "plain", the map "closemap" whose first scene object signs
// that it runs (the file "loading" holds the process id) and waits for the file
// "sent", their materials, the mesh "cube", and the game script of the case.
#pragma once

#include <string>

class WhTempFolder;

namespace ZGameEnding {

constexpr const char* Farewell = "ended from the main loop"; // what the exit handler writes

// The game script after the shared part (MakeScene(first map), Start(GM_INITGAME handler));
// characters: overlandcharacters.py (with a network.py for a local session), or null.
void WriteFolder(const WhTempFolder& folder, const std::string& gameScript, const char* characters);

} // namespace ZGameEnding
