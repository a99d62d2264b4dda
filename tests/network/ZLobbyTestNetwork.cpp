/*
 * Builds the Python text the lobby tests run as stub modules, and finds a UDP port for their
 * sessions. A port from FreePort goes into LoopbackNetwork, whose text WriteModules takes as the
 * body of network.py. The functions share no state.
 */
#include "tests/network/ZLobbyTestNetwork.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ZLobbyTest {

std::string LoopbackNetwork(int port) {
  return "PortNumber = " + std::to_string(port) + "\nBindAddress = '127.0.0.1'\nScanHost = '127.0.0.1'\n";
}

int FreePort() {
  const int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname reads the choice back. The result stays 0 if either
  // call fails.
  a.sin_port = 0;
  socklen_t n = sizeof(a);
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  // Closing frees the number for the session to bind; nothing reserves it afterwards.
  close(s);
  return port;
}

std::string OverlandCharactersText() {
  // enumerate counts from 0, so i + 1 gives Alda group 1 and Dunk group 4.
  return "class Character:\n"
         "    def __init__(self, key, group):\n"
         "        self.Key = key\n"
         "        self.GroupID = group\n"
         "        self.NetworkClient = None\n"
         "    def GetKeyName(self):\n"
         "        return self.Key\n"
         "Players = {}\n"
         "for i, key in enumerate(['Alda', 'Brom', 'Cyra', 'Dunk']):\n"
         "    Players[key] = Character(key, i + 1)\n"
         "AvailablePlayers = [Players[k] for k in sorted(Players)]\n";
}

std::string ScriptConnectText() {
  // Descriptor 2 itself is redirected, because native output bypasses sys.stderr. Flushing first
  // keeps earlier text out of connect.txt, and the seek rewinds the offset both descriptors share.
  return R"(
def Connect():
    import os, sys
    sys.stderr.flush()
    kept = os.dup(2)
    caught = os.open('connect.txt', os.O_RDWR | os.O_CREAT | os.O_TRUNC)
    os.dup2(caught, 2)
    try:
        Client.ConnectToServer(0)
    finally:
        os.dup2(kept, 2)
        os.close(kept)
    os.lseek(caught, 0, os.SEEK_SET)
    text = b''
    while True:
        part = os.read(caught, 65536)
        if not part:
            break
        text += part
    os.close(caught)
    failed = b'Error connection' in text
    rest = b''.join(l for l in text.splitlines(True) if b'Error connection' not in l)
    if rest:
        os.write(2, rest) # anything else the call said stays on standard error
    return not failed
)";
}

} // namespace ZLobbyTest
