#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace maplink::test {

// One block of a little-endian pcapng file: its type and its body (the bytes
// between the leading length and the trailing one).
struct PcapngBlock {
  uint32_t type = 0;
  std::string body;
};

inline uint32_t ReadLe32(std::string_view bytes, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[offset + i])) << (8 * i);
  return value;
}

// Splits a file into blocks; "error" names the first broken one: a length
// that is not a multiple of 4, runs past the end, or differs at the end.
inline std::vector<PcapngBlock> SplitPcapngBlocks(std::string_view file, std::string& error) {
  std::vector<PcapngBlock> blocks;
  size_t offset = 0;
  while (offset < file.size()) {
    if (file.size() - offset < 12) {
      error = "short block at " + std::to_string(offset);
      break;
    }
    const uint32_t length = ReadLe32(file, offset + 4);
    if (length % 4 != 0 || length < 12 || length > file.size() - offset ||
        ReadLe32(file, offset + length - 4) != length) {
      error = "bad block length " + std::to_string(length) + " at " + std::to_string(offset);
      break;
    }
    blocks.push_back({ReadLe32(file, offset), std::string(file.substr(offset + 8, length - 12))});
    offset += length;
  }
  return blocks;
}

inline constexpr uint32_t kEnhancedPacketBlock = 6;

// What a capture file of ours holds of each packet, from its epb_flags and
// its comment: "in 3" for an inbound packet with the comment "serial 3".
inline std::vector<std::string> PcapngPacketsOf(const std::string& file) {
  std::string error;
  const auto blocks = SplitPcapngBlocks(file, error);
  EXPECT_EQ(error, "");
  std::vector<std::string> packets;
  for (const PcapngBlock& block : blocks) {
    if (block.type != kEnhancedPacketBlock) continue;
    const size_t options = 20 + (ReadLe32(block.body, 12) + 3) / 4 * 4;
    const uint32_t flags = ReadLe32(block.body, options + 4);
    const uint32_t commentLength = ReadLe32(block.body, options + 8) >> 16;
    const std::string comment = block.body.substr(options + 12, commentLength);
    packets.push_back((flags == 1   ? "in "
                       : flags == 2 ? "out "
                                    : "? ") +
                      comment.substr(comment.find(' ') + 1));
  }
  return packets;
}

}  // namespace maplink::test
