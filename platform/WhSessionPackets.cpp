/*
 * Turns session queries, answers and handshakes into bytes and back. Each Build function starts a
 * Writer with a four-byte magic and appends its fields; the matching Parse function takes the same
 * fields from a Reader in the same order, so the two must change together. Numbers travel low byte
 * first whatever the machine's own order. A packet is accepted only when its magic matches, each
 * field fits and no byte is left over.
 */
#include "platform/WhSessionPackets.h"

#include <algorithm>
#include <cstring>

namespace WhSessionPackets {

namespace {

constexpr char QueryMagic[4] = {'W', 'H', 'Q', '1'};
constexpr char AnswerMagic[4] = {'W', 'H', 'R', '1'};
constexpr char HandshakeMagic[4] = {'W', 'H', 'H', '1'};
constexpr char HandshakeAnswerMagic[4] = {'W', 'H', 'A', '1'};

class Writer {
public:
  explicit Writer(const char (&magic)[4]) { Bytes.insert(Bytes.end(), magic, magic + 4); }
  void U16(std::uint16_t v) {
    Bytes.push_back(std::uint8_t(v));
    Bytes.push_back(std::uint8_t(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(std::uint16_t(v));
    U16(std::uint16_t(v >> 16));
  }
  void Guid(const WhGuid& g) { Bytes.insert(Bytes.end(), g.Bytes, g.Bytes + 16); }
  void Text(const std::u16string& s) { // length, then the characters; at most 255
    // A longer name is cut here rather than refused, to the same limit above which Reader::Text
    // rejects a packet.
    const std::size_t n = std::min(s.size(), WhDpnMaxSessionName);
    U16(std::uint16_t(n));
    for (std::size_t i = 0; i < n; ++i) U16(std::uint16_t(s[i]));
  }
  std::vector<std::uint8_t> Bytes;
};

// Reads fields in order; once a read runs past the end every later read fails too.
class Reader {
public:
  // Null data counts as empty, so the first read fails before the pointer is used.
  Reader(const std::uint8_t* data, std::size_t size) : Data(data), Size(data != nullptr ? size : 0) {}
  bool Magic(const char (&magic)[4]) {
    if (!Has(4) || std::memcmp(Data + Pos, magic, 4) != 0) return Fail();
    Pos += 4;
    return true;
  }
  bool U16(std::uint16_t& v) {
    if (!Has(2)) return Fail();
    // Bytes 0x34, 0x12 give 0x1234.
    v = std::uint16_t(Data[Pos] | (Data[Pos + 1] << 8));
    Pos += 2;
    return true;
  }
  bool U32(std::uint32_t& v) {
    std::uint16_t lo = 0, hi = 0;
    if (!U16(lo) || !U16(hi)) return false;
    v = std::uint32_t(lo) | (std::uint32_t(hi) << 16);
    return true;
  }
  bool Guid(WhGuid& g) {
    if (!Has(16)) return Fail();
    std::memcpy(g.Bytes, Data + Pos, 16);
    Pos += 16;
    return true;
  }
  bool Text(std::u16string& s) {
    std::uint16_t n = 0;
    // The count comes from the sender, so it is held to the limit and to the bytes really present,
    // two per character, before the string is touched. Once both tests pass, the reads in the loop
    // cannot fail and their results need no check.
    if (!U16(n) || n > WhDpnMaxSessionName || !Has(std::size_t(n) * 2)) return Fail();
    s.clear();
    for (std::uint16_t i = 0; i < n; ++i) {
      std::uint16_t c = 0;
      U16(c);
      s.push_back(char16_t(c));
    }
    return true;
  }
  bool AtEnd() const { return Ok && Pos == Size; }

private:
  // Pos moves only after this test has passed, so it never exceeds Size and the subtraction cannot
  // wrap; Pos + n could, for a large n.
  bool Has(std::size_t n) const { return Ok && Size - Pos >= n; }
  bool Fail() {
    Ok = false;
    return false;
  }
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t Pos = 0;
  bool Ok = true;
};

} // namespace

std::vector<std::uint8_t> BuildQuery(const WhGuid& application) {
  Writer w(QueryMagic);
  w.Guid(application);
  return w.Bytes;
}

bool ParseQuery(const std::uint8_t* data, std::size_t size, WhGuid& application) {
  Reader r(data, size);
  // AtEnd comes last, so application may already be written when a packet with extra bytes is
  // refused; use it only on true.
  return r.Magic(QueryMagic) && r.Guid(application) && r.AtEnd();
}

std::vector<std::uint8_t> BuildAnswer(const WhDpnAppDesc& desc) {
  Writer w(AnswerMagic);
  w.Guid(desc.Instance);
  w.Guid(desc.Application);
  w.U32(desc.MaxPlayers);
  w.U32(desc.CurrentPlayers);
  w.U32(desc.Flags);
  w.Text(desc.SessionName);
  return w.Bytes;
}

bool ParseAnswer(const std::uint8_t* data, std::size_t size, WhDpnAppDesc& desc) {
  Reader r(data, size);
  // Filled apart from desc, so a packet that breaks off halfway leaves the caller's description as
  // it was.
  WhDpnAppDesc d;
  // Size is set from this build's own structure; it does not travel in the packet.
  d.Size = sizeof(WhDpnAppDesc);
  if (!(r.Magic(AnswerMagic) && r.Guid(d.Instance) && r.Guid(d.Application) && r.U32(d.MaxPlayers) &&
        r.U32(d.CurrentPlayers) && r.U32(d.Flags) && r.Text(d.SessionName) && r.AtEnd()))
    return false;
  desc = d;
  return true;
}

std::vector<std::uint8_t> BuildHandshake(const WhGuid& application, const WhGuid& instance,
                                         const std::u16string& name) {
  Writer w(HandshakeMagic);
  w.Guid(application);
  w.Guid(instance);
  w.Text(name);
  return w.Bytes;
}

bool ParseHandshake(const std::uint8_t* data, std::size_t size, WhGuid& application, WhGuid& instance,
                    std::u16string& name) {
  Reader r(data, size);
  // The outputs are written as the fields are read, so on false some may hold values from the
  // refused packet.
  return r.Magic(HandshakeMagic) && r.Guid(application) && r.Guid(instance) && r.Text(name) && r.AtEnd();
}

std::vector<std::uint8_t> BuildHandshakeAnswer(HRESULT result, DPNID id) {
  Writer w(HandshakeAnswerMagic);
  // The result travels as its 32-bit pattern and is cast back on arrival, so negative failure
  // codes survive the trip.
  w.U32(static_cast<std::uint32_t>(result));
  w.U32(id);
  return w.Bytes;
}

bool ParseHandshakeAnswer(const std::uint8_t* data, std::size_t size, HRESULT& result, DPNID& id) {
  Reader r(data, size);
  std::uint32_t code = 0, player = 0;
  // Read into locals first: result and id change only when the whole packet is good.
  if (!(r.Magic(HandshakeAnswerMagic) && r.U32(code) && r.U32(player) && r.AtEnd())) return false;
  result = static_cast<HRESULT>(code);
  id = player;
  return true;
}

} // namespace WhSessionPackets
