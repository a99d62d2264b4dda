/*
 * Runs a few raw peers in turn on one background thread, each joining, sending its burst and
 * leaving, until the stop flag is seen between joins.
 */
#include "tests/network/WhRejoinFlood.h"

#include "network/ZLobbyMessage.h"
#include "tests/network/WhRawSessionPeer.h"

#include <memory>
#include <vector>

// Arguments are captured by value, as the thread outlives the constructor call.
WhRejoinFlood::WhRejoinFlood(std::uint16_t port, const WhGuid& application, const WhGuid& instance)
    : Thread([this, port, application, instance] { Run(port, application, instance); }) {}

WhRejoinFlood::~WhRejoinFlood() { Stop(); }

void WhRejoinFlood::Stop() {
  Stop_b = true;
  // A second Stop, such as the destructor's, finds nothing to join.
  if (Thread.joinable()) Thread.join();
}

void WhRejoinFlood::Run(std::uint16_t port, WhGuid application, WhGuid instance) {
  std::vector<std::unique_ptr<WhRawSessionPeer>> peers;
  for (int i = 0; i < Sockets; ++i) peers.push_back(std::make_unique<WhRawSessionPeer>());
  std::uint8_t bytes[ZLobbyMessage::MaxSize];
  const auto record = [&](const ZLobbyMessage& m) { return std::vector<std::uint8_t>(bytes, bytes + m.Write(bytes)); };
  while (!Stop_b) {
    for (auto& p : peers) {
      DPNID id = 0;
      if (Stop_b || !p->Connect(port)) continue;
      if (!p->Handshake(application, instance, u"Rejoiner", id)) {
        while (p->Connected()) p->Service(2); // refused: the host's goodbye
        continue;
      }
      ++Joins;
      // Alternates characters, so each ready changes the choice: Cyra at k = 0, Dunk at k = 1.
      for (int k = 0; k < ReadiesPerJoin; ++k) p->Send(record(ZLobbyMessage::PlayerReady(id, k % 2 == 0 ? "Cyra" : "Dunk")));
      for (int k = 0; k < ChatPerJoin; ++k) p->Send(record(ZLobbyMessage::Chat("again")));
      Sent += ReadiesPerJoin + ChatPerJoin;
      // Lets the burst go out before Leave drops what is queued.
      p->Service(50);
      p->Leave();
    }
  }
}
