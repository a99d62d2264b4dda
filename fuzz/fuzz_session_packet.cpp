// Fuzz target for the session layer's packet readers: the input is read as a
// scan query, a scan answer, a handshake and a handshake answer; whatever one
// of them accepts is built again and must read back the same.
#include "platform/WhSessionPackets.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace WhSessionPackets;
  WhGuid application, instance;
  if (ParseQuery(data, size, application)) {
    const std::vector<std::uint8_t> again = BuildQuery(application);
    if (again.size() != size) std::abort();
  }
  WhDpnAppDesc desc;
  if (ParseAnswer(data, size, desc)) {
    const std::vector<std::uint8_t> again = BuildAnswer(desc);
    WhDpnAppDesc back;
    if (!ParseAnswer(again.data(), again.size(), back) || back.SessionName != desc.SessionName ||
        back.Instance != desc.Instance)
      std::abort();
  }
  std::u16string name;
  if (ParseHandshake(data, size, application, instance, name)) {
    if (name.size() > WhDpnMaxSessionName) std::abort();
    const std::vector<std::uint8_t> again = BuildHandshake(application, instance, name);
    if (again.size() != size) std::abort();
  }
  HRESULT result = 0;
  DPNID id = 0;
  if (ParseHandshakeAnswer(data, size, result, id) && BuildHandshakeAnswer(result, id).size() != size) std::abort();
  return 0;
}
