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

// A script's def Connect(): ConnectToServer(0) of its global Client, false when
// the engine's "Error connection" box said it failed (the box's batch line is
// taken from standard error, anything else the call wrote is put back). A
// connect before the scanned session answered fails at once, so scripts that
// cannot see the sessions found call it again until it holds.
std::string ScriptConnectText();

} // namespace ZLobbyTest
