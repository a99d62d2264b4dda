/*
 * Turns lobby messages into record bytes and back. Parse and Write both ask SizeOfType first, so a
 * type without a size there is neither read nor written. Their two switches must keep the same
 * offsets: type at 0, id at 4, text at 8, or at 4 for chat. The factory methods cut text to its
 * limit before Write lays it out.
 */
#include "network/ZLobbyMessage.h"

#include <algorithm>
#include <cstring>

namespace {

// Shifting out single bytes gives the same order on any host and needs no alignment: 260 becomes
// 4, 1, 0, 0.
void PutU32(std::uint8_t* out, std::uint32_t v) {
  out[0] = std::uint8_t(v);
  out[1] = std::uint8_t(v >> 8);
  out[2] = std::uint8_t(v >> 16);
  out[3] = std::uint8_t(v >> 24);
}

std::uint32_t GetU32(const std::uint8_t* in) {
  // Each byte is widened before its shift; otherwise it would promote to signed int, and a top
  // byte of 128 or more would shift into the sign bit.
  return std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16) |
         (std::uint32_t(in[3]) << 24);
}

// A text field: the bytes up to the first NUL, or the whole field when it has none.
void ReadField(char* out, const std::uint8_t* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != 0) ++n;
  std::memcpy(out, field, n);
  // The buffer needs width + 1 bytes: a chat field with no NUL puts this terminator at Text[256],
  // the last element.
  out[n] = '\0';
}

// The text into a field of the given width, NUL-padded (the text is already cut to fit).
void WriteField(std::uint8_t* field, std::size_t width, const char* text) {
  // Clearing the whole field first keeps old bytes of the caller's buffer out of the record.
  std::memset(field, 0, width);
  // The last byte stays NUL, so a 256-character chat parsed from an unterminated field is written
  // back with 255.
  const std::size_t n = std::min(std::strlen(text), width - 1);
  std::memcpy(field, text, n);
}

ZLobbyMessage Make(std::int32_t type, std::uint32_t id) {
  ZLobbyMessage m;
  m.Type = type;
  m.Id = id;
  return m;
}

} // namespace

std::size_t ZLobbyMessage::SizeOfType(std::int32_t type) {
  switch (type) {
  case ZLobbyMsg_PlayerJoined:
  case ZLobbyMsg_PlayerReady:
    return 24;
  case ZLobbyMsg_PlayerLeft:
  case ZLobbyMsg_YourId:
    return 8;
  case ZLobbyMsg_StartGame:
    return 4;
  case ZLobbyMsg_Chat:
    return 260;
  default:
    return 0;
  }
}

std::int32_t ZLobbyMessage::PeekType(const std::uint8_t* data, std::size_t size) {
  if (data == nullptr || size < 4) return 0;
  return static_cast<std::int32_t>(GetU32(data));
}

bool ZLobbyMessage::Parse(const std::uint8_t* data, std::size_t size, ZLobbyMessage& out) {
  // Reset before the checks, so a failed parse leaves an empty message of type 0.
  out = ZLobbyMessage();
  const std::int32_t type = PeekType(data, size);
  const std::size_t need = SizeOfType(type);
  // PeekType's 0 for null or short data has size 0, so this test covers those too. Surplus bytes
  // are ignored.
  if (need == 0 || size < need) return false;
  out.Type = type;
  switch (type) {
  case ZLobbyMsg_PlayerJoined:
  case ZLobbyMsg_PlayerReady:
    out.Id = GetU32(data + 4);
    ReadField(out.Text, data + 8, NameField);
    break;
  case ZLobbyMsg_PlayerLeft:
  case ZLobbyMsg_YourId:
    out.Id = GetU32(data + 4);
    break;
  case ZLobbyMsg_Chat:
    ReadField(out.Text, data + 4, ChatField);
    break;
  default: // start game: nothing follows the type
    break;
  }
  return true;
}

std::size_t ZLobbyMessage::Write(std::uint8_t* out) const {
  const std::size_t size = SizeOfType(Type);
  if (size == 0) return 0;
  PutU32(out, static_cast<std::uint32_t>(Type));
  switch (Type) {
  case ZLobbyMsg_PlayerJoined:
  case ZLobbyMsg_PlayerReady:
    PutU32(out + 4, Id);
    WriteField(out + 8, NameField, Text);
    break;
  case ZLobbyMsg_PlayerLeft:
  case ZLobbyMsg_YourId:
    PutU32(out + 4, Id);
    break;
  case ZLobbyMsg_Chat:
    WriteField(out + 4, ChatField, Text);
    break;
  default:
    break;
  }
  return size;
}

void ZLobbyMessage::CopyText(char* out, std::size_t max, const char* in) {
  std::size_t n = 0;
  if (in != nullptr)
    while (n < max && in[n] != '\0') ++n;
  // A null text leaves n at 0, which skips the copy and yields an empty string.
  if (n > 0) std::memcpy(out, in, n);
  out[n] = '\0';
}

ZLobbyMessage ZLobbyMessage::PlayerJoined(std::uint32_t id, const char* name) {
  ZLobbyMessage m = Make(ZLobbyMsg_PlayerJoined, id);
  CopyText(m.Text, RecordTextMax, name);
  return m;
}

ZLobbyMessage ZLobbyMessage::PlayerLeft(std::uint32_t id) { return Make(ZLobbyMsg_PlayerLeft, id); }

ZLobbyMessage ZLobbyMessage::YourId(std::uint32_t id) { return Make(ZLobbyMsg_YourId, id); }

ZLobbyMessage ZLobbyMessage::PlayerReady(std::uint32_t id, const char* character, std::size_t max) {
  ZLobbyMessage m = Make(ZLobbyMsg_PlayerReady, id);
  // A caller can only lower the limit: 13 stays 13, 20 becomes 15.
  CopyText(m.Text, std::min(max, WireCharacterMax), character);
  return m;
}

ZLobbyMessage ZLobbyMessage::StartGame() { return Make(ZLobbyMsg_StartGame, 0); }

ZLobbyMessage ZLobbyMessage::Chat(const char* text) {
  ZLobbyMessage m = Make(ZLobbyMsg_Chat, 0);
  CopyText(m.Text, ChatMax, text);
  return m;
}
