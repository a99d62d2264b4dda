// What the lobby's tests and its benchmark write for a session on 127.0.0.1:
// free ports, the stub network.py that points the lobby there, and the stub
// overlandcharacters.py the lobby reads its characters from.
#pragma once

#include <string>

namespace ZLobbyTest {

std::string LoopbackNetwork(int port); // PortNumber, BindAddress and ScanHost on 127.0.0.1
int FreePort();                        // a UDP port nobody on 127.0.0.1 uses right now

// The text of the stub overlandcharacters.py: four characters Alda, Brom,
// Cyra, Dunk with GroupIDs 1 to 4, all of them available to computer players.
std::string OverlandCharactersText();

} // namespace ZLobbyTest
