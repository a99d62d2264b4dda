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
  a.sin_port = 0;
  socklen_t n = sizeof(a);
  int port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0 && getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

std::string OverlandCharactersText() {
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

} // namespace ZLobbyTest
