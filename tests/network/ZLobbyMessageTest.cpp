/*
 * Pins the wire format of lobby records by writing messages to bytes and parsing them back. The
 * cases cover each record's size, the cutting of long texts, fields without a terminator, and the
 * refusal of unknown types and short input. Expected sizes and offsets are spelled out as numbers,
 * so a change of layout fails here even if Write and Parse still agree with each other.
 */
#include "network/ZLobbyMessage.h"

#include "tests/fixtures/WhTempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::uint8_t> Bytes(const ZLobbyMessage& m) {
  std::uint8_t out[ZLobbyMessage::MaxSize];
  const std::size_t n = m.Write(out);
  return std::vector<std::uint8_t>(out, out + n);
}

// Size is the whole record in bytes: 24 is a 4-byte type, a 4-byte id and a 16-byte text field,
// and 260 is the type and 256 bytes of chat.
struct RoundTrip {
  const char* Label;
  ZLobbyMessage Built;
  std::size_t Size;
  std::uint32_t Id;
  std::string Text; // what a reader gets back
};

TEST(ZLobbyMessageTest, RoundTripsFieldByField) {
  const std::string chat255(255, 'c');
  const std::string chat300(300, 'd');
  const RoundTrip cases[] = {
      {"joined", ZLobbyMessage::PlayerJoined(7, "Bob"), 24, 7, "Bob"},
      {"joined name of 13 kept", ZLobbyMessage::PlayerJoined(0x00100000, "ThirteenChars"), 24, 0x00100000, "ThirteenChars"},
      {"joined 14th character cut", ZLobbyMessage::PlayerJoined(1, "FourteenChars!"), 24, 1, "FourteenChars"},
      {"left", ZLobbyMessage::PlayerLeft(0xFFFFFFFFu), 8, 0xFFFFFFFFu, ""},
      {"your id", ZLobbyMessage::YourId(3), 8, 3, ""},
      {"ready 15 on the wire", ZLobbyMessage::PlayerReady(2, "SixteenCharsKey!"), 24, 2, "SixteenCharsKey"},
      {"ready cut to a record's 13", ZLobbyMessage::PlayerReady(2, "SixteenCharsKey!", 13), 24, 2, "SixteenCharsK"},
      {"start", ZLobbyMessage::StartGame(), 4, 0, ""},
      {"chat 255 whole", ZLobbyMessage::Chat(chat255.c_str()), 260, 0, chat255},
      {"chat cut to 255", ZLobbyMessage::Chat(chat300.c_str()), 260, 0, std::string(255, 'd')},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::vector<std::uint8_t> bytes = Bytes(c.Built);
    // Asserted, not just expected, because the lines below index into the bytes.
    ASSERT_EQ(bytes.size(), c.Size);
    EXPECT_EQ(bytes[0], static_cast<std::uint8_t>(c.Built.Type));
    // The type takes four bytes, low byte first, and the valid types fit in the first, so the
    // other three must be zero.
    EXPECT_EQ(bytes[1] | bytes[2] | bytes[3], 0);
    ZLobbyMessage back;
    ASSERT_TRUE(ZLobbyMessage::Parse(bytes.data(), bytes.size(), back));
    EXPECT_EQ(back.Type, c.Built.Type);
    EXPECT_EQ(back.Id, c.Id);
    EXPECT_EQ(std::string(back.Text), c.Text);
    // The fuzz target reads records each led by its length in units of two bytes.
    WhWriteFuzzSeed("lobby_record", c.Label, std::string(1, char(bytes.size() / 2)) + std::string(bytes.begin(), bytes.end()));
  }
  // The id is little-endian and the last byte of a chat record is always the terminator.
  const std::vector<std::uint8_t> joined = Bytes(ZLobbyMessage::PlayerJoined(0x01020304, "x"));
  EXPECT_EQ(joined[4], 0x04);
  EXPECT_EQ(joined[7], 0x01);
  EXPECT_EQ(Bytes(ZLobbyMessage::Chat(chat300.c_str()))[259], 0);
}

TEST(ZLobbyMessageTest, FieldWithoutTerminatorEndsAtTheFieldsEnd) {
  std::vector<std::uint8_t> joined = Bytes(ZLobbyMessage::PlayerJoined(5, ""));
  // Overwrites the whole text field, terminator included, from offset 8 after type and id. The
  // reader must stop after 16 characters and leave the X out.
  std::memset(joined.data() + 8, 'N', 16);
  joined.push_back('X'); // a byte after the record is never read into the text
  ZLobbyMessage back;
  ASSERT_TRUE(ZLobbyMessage::Parse(joined.data(), joined.size(), back));
  EXPECT_EQ(std::string(back.Text), std::string(16, 'N'));

  std::vector<std::uint8_t> chat = Bytes(ZLobbyMessage::Chat(""));
  // A chat record has no id, so its text starts at offset 4.
  std::memset(chat.data() + 4, 'C', 256);
  ASSERT_TRUE(ZLobbyMessage::Parse(chat.data(), chat.size(), back));
  EXPECT_EQ(std::string(back.Text).size(), 256u);
}

TEST(ZLobbyMessageTest, UnknownTypesAndShortRecordsAreRefused) {
  // As long as the largest record, so a refusal comes from the type and not from a lack of bytes.
  std::uint8_t full[ZLobbyMessage::MaxSize] = {};
  for (std::int32_t type : {0, 1, 8, -1, 0x7FFFFFFF}) {
    full[0] = static_cast<std::uint8_t>(type);
    full[1] = static_cast<std::uint8_t>(type >> 8);
    full[2] = static_cast<std::uint8_t>(type >> 16);
    full[3] = static_cast<std::uint8_t>(type >> 24);
    ZLobbyMessage back;
    EXPECT_FALSE(ZLobbyMessage::Parse(full, sizeof(full), back)) << type;
  }
  // Relies on the type values running without gaps from PlayerJoined to Chat.
  for (std::int32_t type = ZLobbyMsg_PlayerJoined; type <= ZLobbyMsg_Chat; ++type) {
    ZLobbyMessage m;
    m.Type = type;
    const std::vector<std::uint8_t> bytes = Bytes(m);
    ASSERT_EQ(bytes.size(), ZLobbyMessage::SizeOfType(type));
    // Tries every length below the full size; a 24-byte record is refused at 0 to 23 bytes.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      ZLobbyMessage back;
      EXPECT_FALSE(ZLobbyMessage::Parse(bytes.data(), n, back)) << "type " << type << " length " << n;
    }
  }
  ZLobbyMessage back;
  // The length would do for a joined record, so the null pointer itself must be refused.
  EXPECT_FALSE(ZLobbyMessage::Parse(nullptr, 24, back));
  ZLobbyMessage unknown;
  unknown.Type = 8;
  std::uint8_t out[ZLobbyMessage::MaxSize];
  // Zero bytes is how Write reports a type it does not know.
  EXPECT_EQ(unknown.Write(out), 0u);
}

} // namespace
