#pragma once

// Packet bodies for tests: a pattern that shows a lost, doubled or shifted
// byte, and the body of a packet as a byte string. Public headers only, so
// host-side tests use it too.

#include <maplink/MMORPGPacket.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace maplink::test {

// Body bytes that depend on the packet's sequence number and position.
inline std::string PatternBody(uint32_t sequence, size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>((sequence * 131 + i * 7 + i / 253) & 0xFF);
  return body;
}

inline std::string BodyOf(const MMORPG::MMORPGPacket& packet) {
  return std::string(packet.GetData(), static_cast<size_t>(packet.GetDataLen()));
}

}  // namespace maplink::test
