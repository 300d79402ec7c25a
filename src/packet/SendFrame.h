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

// The length of that frame when it can be written straight where it is to
// go: the packet's dispatcher adds no CRC and its length field holds the
// length. 0 when it cannot; BuildSendFrame makes it then.
int32_t InPlaceFrameLength(const MMORPG::MMORPGPacket& packet);
// Writes the frame whose length InPlaceFrameLength gave (above 0) at out:
// the bytes BuildSendFrame gives, the body copied once.
void WriteSendFrame(MMORPG::MMORPGPacket& packet, char* out);

}  // namespace maplink
