/*
 * Fills and tests 16-byte identifiers and sets the parts of an address, storing a part only after
 * its check passes, so a refused call leaves the address as it was.
 */
#include "platform/WhDirectPlayTypes.h"

#include <random>

WhGuid WhGuid::Random() {
  std::random_device device;
  WhGuid g;
  // Each draw from the device supplies four bytes, lowest first: 0x11223344 is stored as 44 33 22
  // 11.
  for (int i = 0; i < 16; i += 4) {
    const unsigned v = device();
    g.Bytes[i] = std::uint8_t(v);
    g.Bytes[i + 1] = std::uint8_t(v >> 8);
    g.Bytes[i + 2] = std::uint8_t(v >> 16);
    g.Bytes[i + 3] = std::uint8_t(v >> 24);
  }
  return g;
}

bool WhGuid::IsNull() const {
  for (std::uint8_t b : Bytes)
    if (b != 0) return false;
  return true;
}

HRESULT WhDirectPlayAddress::SetSP(bool tcpIp) {
  if (!tcpIp) return DPNERR_INVALIDPARAM;
  TcpIp_b = true;
  return DPN_OK;
}

HRESULT WhDirectPlayAddress::AddComponentPort(DWORD port) {
  if (port > 0xFFFF) return DPNERR_INVALIDPARAM;
  Port = static_cast<std::uint16_t>(port);
  HasPort_b = true;
  return DPN_OK;
}

HRESULT WhDirectPlayAddress::AddComponentHostName(const std::string& host) {
  if (host.size() > 255) return DPNERR_INVALIDPARAM;
  HostName = host;
  return DPN_OK;
}
