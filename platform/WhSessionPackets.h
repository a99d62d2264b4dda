// The session layer's own packets, built and read field by field with every size
// checked before a field is read: the enumeration query and answer (plain UDP to
// the session port) and the handshake a joining peer sends before anything else,
// with the host's answer.
#pragma once

#include "platform/WhDirectPlayTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace WhSessionPackets {

constexpr std::size_t MaxPacket = 4096;   // larger session packets are refused
constexpr std::size_t ReassemblyLimit = 16384; // ENet's own limit on a packet's total size
constexpr std::size_t QuerySize = 20;     // "WHQ1" + application id

std::vector<std::uint8_t> BuildQuery(const WhGuid& application);
bool ParseQuery(const std::uint8_t* data, std::size_t size, WhGuid& application); // false unless exactly a query

std::vector<std::uint8_t> BuildAnswer(const WhDpnAppDesc& desc);                 // "WHR1", instance, application, max, current, flags, name
bool ParseAnswer(const std::uint8_t* data, std::size_t size, WhDpnAppDesc& desc); // false for a short, long or malformed answer

std::vector<std::uint8_t> BuildHandshake(const WhGuid& application, const WhGuid& instance, const std::u16string& name);
bool ParseHandshake(const std::uint8_t* data, std::size_t size, WhGuid& application, WhGuid& instance,
                    std::u16string& name); // name at most 255 characters

std::vector<std::uint8_t> BuildHandshakeAnswer(HRESULT result, DPNID id);
bool ParseHandshakeAnswer(const std::uint8_t* data, std::size_t size, HRESULT& result, DPNID& id);

} // namespace WhSessionPackets
