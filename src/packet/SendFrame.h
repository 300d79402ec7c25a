#pragma once

#include <cstdint>
#include <string>

#include "maplink/MMORPGPacket.h"

namespace maplink {

// The frame GetSendData gives, written into "frame" (its old contents
// replaced) with "payload" as scratch. Both keep their capacity, so a loop
// that frames many packets with the same two strings allocates nothing per
// packet.
void BuildSendFrame(MMORPG::MMORPGPacket& packet, std::string& payload, std::string& frame);

// The frame the link sends for the packet: its own settings (a 4-byte
// length field, no CRC), whatever those of the packet's dispatcher. Its
// length, or 0 when it would be longer than a frame can be.
int32_t LinkFrameLength(const MMORPG::MMORPGPacket& packet);
// Writes that frame, LinkFrameLength bytes (above 0), at out; the body is
// copied once.
void WriteLinkFrame(const MMORPG::MMORPGPacket& packet, char* out);

}  // namespace maplink
