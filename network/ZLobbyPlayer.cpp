/*
 * Fills player records through CopyText, whose limit of 13 leaves the last of each field's 14
 * bytes for the NUL.
 */
#include "network/ZLobbyPlayer.h"

#include "network/ZLobbyMessage.h"

ZLobbyPlayer* ZLobbyPlayer::Make(std::uint32_t id, const char* name) {
  ZLobbyPlayer* player = new ZLobbyPlayer();
  player->Id = id;
  ZLobbyMessage::CopyText(player->Name, ZLobbyMessage::RecordTextMax, name);
  return player;
}

void ZLobbyPlayer::SetCharacter(const char* character) {
  ZLobbyMessage::CopyText(Character, ZLobbyMessage::RecordTextMax, character);
}
