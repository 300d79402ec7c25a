/*
 * Builds the dump text in three parts: an optional frame-head line, a decoded header line, then
 * hex lines of 16 bytes each for at most kMaxDumpBytes bytes, followed by a count of the rest.
 */
#include "ui/PackDump.h"

#include <cstdint>

#include "framing/FrameFormat.h"
#include "support/CommFunc.h"
#include "support/TextFormat.h"

namespace maplink {

namespace {

constexpr size_t kBytesPerLine = 16;

bool StartsWithFrameHead(std::string_view bytes) {
  // Requires a whole long frame head before reading the marker, so a short record is never taken
  // as framed.
  if (bytes.size() < static_cast<size_t>(frame::kLongPackHeadLen)) return false;
  int32_t offset = 0;
  return ReadWord(bytes.data(), offset) == frame::PackFlag;
}

// The header fields of the packet that starts at "offset".
std::string HeaderText(std::string_view bytes, int32_t offset) {
  // The caller passes 0 or kLongPackHeadLen, and passes the latter only after StartsWithFrameHead
  // has checked that many bytes, so the subtraction cannot go below zero.
  const size_t available = bytes.size() - static_cast<size_t>(offset);
  if (available < static_cast<size_t>(frame::kPackHeadSize)) {
    return FormatText("no packet header: %zu bytes, a header takes %d\n", available, frame::kPackHeadSize);
  }
  const char* data = bytes.data();
  const uint32_t sessionId = ReadDWord(data, offset);
  const uint16_t packOrder = ReadWord(data, offset);
  const auto packType = static_cast<uint8_t>(data[offset++]);
  const auto destServerType = static_cast<uint8_t>(data[offset++]);
  const auto srcServerType = static_cast<uint8_t>(data[offset++]);
  return FormatText("SessionID %u (0x%X)  PackOrder %u  packType %u  DestServerType %u  SrcServerType %u\n",
                    sessionId, sessionId, packOrder, packType, destServerType, srcServerType);
}

// One line of the dump from "start", the bytes from "end" on left blank.
std::string DumpLine(std::string_view bytes, size_t start, size_t end) {
  std::string line = FormatText("%04zX  ", start);
  std::string characters;
  for (size_t i = start; i < start + kBytesPerLine; ++i) {
    if (i - start == kBytesPerLine / 2) line += ' ';
    if (i < end) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      line += FormatText("%02X ", byte);
      // Only printable ASCII, 0x20 to 0x7E, shows as itself; every other byte shows as a dot.
      characters += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    } else {
      // From end on, the hex column is padded with three spaces a byte, so the character column
      // lines up on a short last line.
      line += "   ";
    }
  }
  return line + " |" + characters + "|\n";
}

}  // namespace

std::string PackDumpText(const tagOnePackData& record, bool framed) {
  const std::string_view bytes = record.m_Data;
  std::string text;
  int32_t headerOffset = 0;
  if (framed && StartsWithFrameHead(bytes)) {
    int32_t lengthOffset = frame::kMarkerLen;
    text += FormatText("frame FF CC, length %u\n", ReadDWord(bytes.data(), lengthOffset));
    headerOffset = frame::kLongPackHeadLen;
  }
  text += HeaderText(bytes, headerOffset);
  const size_t dumped = bytes.size() < kMaxDumpBytes ? bytes.size() : kMaxDumpBytes;
  // Offsets count from the record's start, frame head included. For example, 40 dumped bytes make
  // lines at 0000, 0010 and 0020, and the last of them holds 8 bytes.
  for (size_t start = 0; start < dumped; start += kBytesPerLine) text += DumpLine(bytes, start, dumped);
  if (dumped < bytes.size()) text += FormatText("... %zu more bytes\n", bytes.size() - dumped);
  return text;
}

}  // namespace maplink
