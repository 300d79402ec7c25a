// The capture format, checked against literal bytes: a round trip through a
// reader of our own could not catch a field written in the wrong order.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/PcapngBlocks.h"
#include "recorder/PcapngWriter.h"

namespace maplink {
namespace {

using test::SplitPcapngBlocks;

// "0A 0D 'ml' 00": hex pairs, and text between single quotes as its bytes.
std::string Bytes(const std::string& text) {
  // Spaces are skipped, text between quotes is copied as is, and anything else is read as one
  // two-digit hex byte: "0A 'ml' 00" gives 0x0A, 'm', 'l', 0x00.
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
    } else if (text[i] == '\'') {
      const size_t end = text.find('\'', i + 1);
      bytes += text.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      bytes.push_back(static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16)));
      i += 2;
    }
  }
  return bytes;
}

// The example frame of the link: SessionID 0x01020304, packType 2, from 6 to 5, body "AB".
const std::string kFrame = Bytes("FF CC 0B 00 00 00 04 03 02 01 00 00 02 05 06 41 42");
// The payload is the frame without its first six bytes.
const std::string kPayload = kFrame.substr(6);

TEST(PcapngWriterTest, HeaderIsSectionThenUpperPduInterfaceInMicroseconds) {
  std::string out;
  PcapngWriter writer(out);
  ASSERT_TRUE(writer.WriteHeader("ml"));
  // A 40-byte section header block: the byte-order magic, version 1.0, an unknown section length
  // of all ones, and option 4 holding "ml" padded to four bytes. Then a 32-byte interface block
  // for link type 0xFC, a snap length of 0x40000 and option 9 with value 6, microsecond
  // resolution.
  EXPECT_EQ(out, Bytes("0A 0D 0D 0A 28 00 00 00 4D 3C 2B 1A 01 00 00 00 FF FF FF FF FF FF FF FF"
                       " 04 00 02 00 'ml' 00 00 00 00 00 00 28 00 00 00"
                       " 01 00 00 00 20 00 00 00 FC 00 00 00 00 00 04 00"
                       " 09 00 01 00 06 00 00 00 00 00 00 00 20 00 00 00"));
}

TEST(PcapngWriterTest, SentFrameNamesTheFrameDissectorAndIsOutbound) {
  std::string out;
  PcapngWriter writer(out);
  ASSERT_TRUE(writer.WritePacket({.timeUs = 0x0000000123456789,
                                  .direction = CaptureDirection::kOutbound,
                                  .serial = 7,
                                  .bytes = kFrame}));
  // A 92-byte enhanced packet block with the time stamp's high word first. The captured length
  // 0x21 is 33: a 16-byte prefix (big-endian tag 12 holding "maplink" padded to 8, then an end
  // tag) plus the 17 frame bytes, padded by 3. Option 2 (flags) has value 2 for outbound, and
  // option 1 holds the comment "serial 7".
  EXPECT_EQ(out, Bytes("06 00 00 00 5C 00 00 00 00 00 00 00 01 00 00 00 89 67 45 23 21 00 00 00 21 00 00 00"
                       " 00 0C 00 08 'maplink' 00 00 00 00 00"
                       " FF CC 0B 00 00 00 04 03 02 01 00 00 02 05 06 41 42 00 00 00"
                       " 02 00 04 00 02 00 00 00 01 00 08 00 'serial 7' 00 00 00 00 5C 00 00 00"));
}

TEST(PcapngWriterTest, ReceivedPayloadNamesThePacketDissectorAndIsInbound) {
  std::string out;
  PcapngWriter writer(out);
  ASSERT_TRUE(writer.WritePacket({.timeUs = 1700000000123456,
                                  .direction = CaptureDirection::kInbound,
                                  .serial = 12,
                                  .bytes = kPayload}));
  // 1700000000123456 = 0x00060A2418202240
  EXPECT_EQ(out, Bytes("06 00 00 00 60 00 00 00 00 00 00 00 24 0A 06 00 40 22 20 18 23 00 00 00 23 00 00 00"
                       " 00 0C 00 10 'maplink_packet' 00 00 00 00 00 00"
                       " 04 03 02 01 00 00 02 05 06 41 42 00"
                       " 02 00 04 00 01 00 00 00 01 00 09 00 'serial 12' 00 00 00 00 00 00 00 60 00 00 00"));
}

TEST(PcapngWriterTest, EveryDataLengthIsPaddedToWholeWords) {
  // Sizes 0 to 9 cover every remainder modulo four more than once.
  for (size_t size = 0; size <= 9; ++size) {
    std::string out;
    PcapngWriter writer(out);
    ASSERT_TRUE(writer.WriteHeader("maplink"));
    const std::string bytes(size, '\x5A');
    ASSERT_TRUE(writer.WritePacket(
        {.timeUs = 1, .direction = CaptureDirection::kOutbound, .serial = 1, .bytes = bytes}));
    std::string error;
    const auto blocks = SplitPcapngBlocks(out, error);
    ASSERT_EQ(error, "") << size;
    ASSERT_EQ(blocks.size(), 3u);
    const std::string& packet = blocks[2].body;
    // In the block body, the captured length is at offset 12, the original length at 16, and the
    // data starts at 20, where the 16-byte prefix comes first.
    const uint32_t captured = test::ReadLe32(packet, 12);
    EXPECT_EQ(captured, 16 + size);
    EXPECT_EQ(test::ReadLe32(packet, 16), captured) << "original length";
    EXPECT_EQ(packet.substr(20 + 16, size), bytes);
    // For size 1, captured is 17 and padded is 20, so three zero bytes must follow the data.
    const size_t padded = (captured + 3) / 4 * 4;
    EXPECT_EQ(packet.substr(20 + captured, padded - captured), std::string(padded - captured, '\0'));
    EXPECT_EQ(packet.substr(20 + padded, 4), Bytes("02 00 04 00")) << "options follow the padding";
  }
}

TEST(PcapngWriterTest, PacketBeyondTheSnapLengthIsCutButKeepsItsLength) {
  std::string bytes(PcapngWriter::kSnapLength + 1000, '\0');
  // A repeating 0..250 pattern makes a copy from the wrong offset differ from the source.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i % 251);
  std::string out;
  PcapngWriter writer(out);
  ASSERT_TRUE(writer.WritePacket(
      {.timeUs = 1, .direction = CaptureDirection::kOutbound, .serial = 3, .bytes = bytes}));
  std::string error;
  const auto blocks = SplitPcapngBlocks(out, error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(blocks.size(), 1u);
  const std::string& packet = blocks[0].body;
  // The snap length caps the captured bytes including the 16-byte prefix, so only kSnapLength - 16
  // packet bytes are kept, while the original length still counts them all.
  EXPECT_EQ(test::ReadLe32(packet, 12), PcapngWriter::kSnapLength) << "captured";
  EXPECT_EQ(test::ReadLe32(packet, 16), 16 + bytes.size()) << "original";
  EXPECT_EQ(packet.substr(20 + 16, PcapngWriter::kSnapLength - 16),
            bytes.substr(0, PcapngWriter::kSnapLength - 16));
}

TEST(PcapngWriterTest, StatisticsBlockGivesStartEndReceivedAndDropped) {
  std::string out;
  PcapngWriter writer(out);
  writer.WriteStatistics({.startUs = 0x0000000100000002, .endUs = 0x0000000300000004, .received = 9, .dropped = 0x0000000500000006});
  // A 76-byte statistics block stamped with the end time. The start and end options put the high
  // word first. The received and dropped counts are 64-bit little-endian values, so the low word
  // comes first.
  EXPECT_EQ(out, Bytes("05 00 00 00 4C 00 00 00 00 00 00 00 03 00 00 00 04 00 00 00"
                       " 02 00 08 00 01 00 00 00 02 00 00 00"   // isb_starttime: high, low
                       " 03 00 08 00 03 00 00 00 04 00 00 00"   // isb_endtime
                       " 04 00 08 00 09 00 00 00 00 00 00 00"   // isb_ifrecv: a 64-bit count
                       " 05 00 08 00 06 00 00 00 05 00 00 00"   // isb_ifdrop
                       " 00 00 00 00 4C 00 00 00"));
  EXPECT_EQ(out.size(), PcapngWriter::kStatisticsSize);
}

TEST(PcapngWriterTest, SizesGivenAheadAreTheBytesEachBlockTakes) {
  std::string out;
  PcapngWriter writer(out);
  ASSERT_TRUE(writer.WriteHeader("maplink"));
  // HeaderSize and PacketSize predict the exact bytes written. Empty, normal and over-snap packets
  // are each tried with serials whose comments are 8 and 17 characters long, so the padding
  // differs.
  EXPECT_EQ(out.size(), PcapngWriter::HeaderSize("maplink"));
  const std::string longPacket(PcapngWriter::kSnapLength + 5, 'x');
  for (const std::string_view bytes : {std::string_view(), std::string_view(kFrame), std::string_view(longPacket)}) {
    for (const uint32_t serial : {1u, 4294967295u}) {
      const CapturePacket packet{.timeUs = 1, .direction = CaptureDirection::kInbound, .serial = serial, .bytes = bytes};
      out.clear();
      ASSERT_TRUE(writer.WritePacket(packet));
      EXPECT_EQ(out.size(), PcapngWriter::PacketSize(packet)) << bytes.size() << " " << serial;
    }
  }
}

TEST(PcapngWriterTest, PacketCutBeforeItCameGivesTheWholeLengthItHad) {
  std::string out;
  PcapngWriter writer(out);
  ASSERT_TRUE(writer.WritePacket(
      {.timeUs = 1, .direction = CaptureDirection::kOutbound, .serial = 3, .bytes = kFrame, .length = 5000}));
  std::string error;
  const auto blocks = SplitPcapngBlocks(out, error);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(test::ReadLe32(blocks[0].body, 12), 16 + kFrame.size()) << "captured";
  EXPECT_EQ(test::ReadLe32(blocks[0].body, 16), 16 + 5000u) << "original";
}

TEST(PcapngWriterTest, ApplicationTextBeyondAnOptionIsRefusedWithNothingWritten) {
  std::string out;
  PcapngWriter writer(out);
  // 65536 characters exceed the 16-bit option length, whose largest value is 65535, so the header
  // is refused and nothing is appended.
  EXPECT_FALSE(writer.WriteHeader(std::string(65536, 'a')));
  EXPECT_EQ(out, "");
  EXPECT_TRUE(writer.WriteHeader(std::string(65535, 'a')));
}

}  // namespace
}  // namespace maplink
