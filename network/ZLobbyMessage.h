// The lobby's records: fixed-size little-endian records, each starting with a
// 32-bit type code, with no length field. The same bytes go between machines as
// one session message and, inside a process, between the server and its
// in-process clients. Records are built and read field by field; a reader never
// looks past the bytes it was given.
#pragma once

#include <cstddef>
#include <cstdint>

enum ZLobbyMsgType : std::int32_t {
  ZLobbyMsg_PlayerJoined = 2, // 24 bytes: id, 16-byte player name
  ZLobbyMsg_PlayerLeft = 3,   // 8 bytes: id
  ZLobbyMsg_YourId = 4,       // 8 bytes: the receiver's own id
  ZLobbyMsg_PlayerReady = 5,  // 24 bytes: id, 16-byte character key
  ZLobbyMsg_StartGame = 6,    // 4 bytes
  ZLobbyMsg_Chat = 7,         // 260 bytes: 256-byte chat text
};

struct ZLobbyMessage {
  static constexpr std::size_t MaxSize = 260;       // the largest record (a chat line)
  static constexpr std::size_t NameField = 16;      // width of the name and character fields
  static constexpr std::size_t ChatField = 256;     // width of the chat text field
  static constexpr std::size_t RecordTextMax = 13;  // names and characters as a player record keeps them
  static constexpr std::size_t WireCharacterMax = 15; // a character key on the wire
  static constexpr std::size_t ChatMax = 255;       // chat text on the wire

  std::int32_t Type = 0;
  std::uint32_t Id = 0;             // player id (types 2 to 5)
  char Text[ChatField + 1] = {};    // name, character or chat text, always terminated

  static std::size_t SizeOfType(std::int32_t type); // the record size of a type 2 to 7, 0 for any other
  static std::int32_t PeekType(const std::uint8_t* data, std::size_t size); // the type code, 0 when fewer than 4 bytes
  static bool Parse(const std::uint8_t* data, std::size_t size, ZLobbyMessage& out); // false for an unknown type or fewer bytes than its size; a text without NUL ends at its field's end
  std::size_t Write(std::uint8_t* out) const; // the record's bytes into out (MaxSize bytes), its size; 0 for an unknown type

  static ZLobbyMessage PlayerJoined(std::uint32_t id, const char* name);    // name cut to 13 characters
  static ZLobbyMessage PlayerLeft(std::uint32_t id);
  static ZLobbyMessage YourId(std::uint32_t id);
  static ZLobbyMessage PlayerReady(std::uint32_t id, const char* character, std::size_t max = WireCharacterMax); // character cut to max (at most 15)
  static ZLobbyMessage StartGame();
  static ZLobbyMessage Chat(const char* text);                              // text cut to 255 characters

  static void CopyText(char* out, std::size_t max, const char* in); // at most max bytes of in, then a NUL (out holds max + 1)
};
