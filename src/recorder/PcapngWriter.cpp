#include "recorder/PcapngWriter.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <limits>

#include "support/CommFunc.h"

namespace maplink {

namespace {

constexpr uint32_t kSectionHeaderType = 0x0A0D0D0A;
constexpr uint32_t kByteOrderMagic = 0x1A2B3C4D;
constexpr uint32_t kInterfaceType = 1;
constexpr uint32_t kEnhancedPacketType = 6;
constexpr uint32_t kInterfaceStatisticsType = 5;

constexpr uint16_t kOptEndOfOpt = 0;
constexpr uint16_t kOptComment = 1;
constexpr uint16_t kShbUserAppl = 4;
constexpr uint16_t kIfTsResol = 9;
constexpr uint16_t kEpbFlags = 2;
constexpr uint16_t kIsbStartTime = 2;
constexpr uint16_t kIsbEndTime = 3;
constexpr uint16_t kIsbIfRecv = 4;
constexpr uint16_t kIsbIfDrop = 5;

constexpr uint8_t kMicroseconds = 6;  // if_tsresol: 10^-6 s
constexpr uint32_t kFlagInbound = 1;  // epb_flags bits 0-1: the direction
constexpr uint32_t kFlagOutbound = 2;

// Exported-PDU tags before the packet bytes: big-endian type and length.
constexpr uint16_t kExpPduEndOfOpt = 0;
constexpr uint16_t kExpPduDissectorName = 12;

// Block type, length, and the length again at the end.
constexpr uint64_t kBlockFraming = 12;
// Interface id, time stamp high and low, captured and original length.
constexpr uint64_t kEnhancedPacketFields = 20;
// Interface id, time stamp high and low.
constexpr uint64_t kStatisticsFields = 12;

constexpr uint64_t Padded(uint64_t length) { return (length + 3) & ~uint64_t{3}; }

std::string_view DissectorName(CaptureDirection direction) {
  return direction == CaptureDirection::kInbound ? "maplink_packet" : "maplink";
}

// Writes fields into a block whose bytes were made zero beforehand, so
// padding is skipped rather than written. Blocks written through it are
// small: heads and options, never the packet bytes.
class BlockCursor {
 public:
  explicit BlockCursor(char* block) : m_Block(block) {}

  void Le16(uint16_t value) { WriteWord(m_Block, m_Offset, value); }
  void Le32(uint32_t value) { WriteDWord(m_Block, m_Offset, value); }
  // A time stamp in the pcapng way: the high word first, each word little-endian.
  void TimeStamp(uint64_t timeUs) {
    Le32(static_cast<uint32_t>(timeUs >> 32));
    Le32(static_cast<uint32_t>(timeUs));
  }
  void TimeOption(uint16_t code, uint64_t timeUs) {
    Le16(code);
    Le16(8);
    TimeStamp(timeUs);
  }
  // A 64-bit count, low word first.
  void CountOption(uint16_t code, uint64_t count) {
    Le16(code);
    Le16(8);
    Le32(static_cast<uint32_t>(count));
    Le32(static_cast<uint32_t>(count >> 32));
  }
  void Be16(uint16_t value) {
    m_Block[m_Offset] = static_cast<char>(value >> 8);
    m_Block[m_Offset + 1] = static_cast<char>(value & 0xFF);
    m_Offset += 2;
  }
  // The bytes, then zero bytes up to the next multiple of 4.
  void PaddedBytes(std::string_view bytes) {
    WriteBuf(m_Block, m_Offset, bytes.data(), static_cast<int32_t>(bytes.size()));
    Skip(Padded(bytes.size()) - bytes.size());
  }
  void Skip(uint64_t zeroBytes) { m_Offset += static_cast<int32_t>(zeroBytes); }
  void Option(uint16_t code, std::string_view value) {
    Le16(code);
    Le16(static_cast<uint16_t>(value.size()));
    PaddedBytes(value);
  }
  void EndOfOptions() { Le32(kOptEndOfOpt); }

 private:
  char* const m_Block;
  int32_t m_Offset = 0;
};

// Option lengths are checked by the callers: every value is below 65536 bytes.
constexpr uint64_t OptionSize(uint64_t valueLength) { return 4 + Padded(valueLength); }

// Adds "length" zero bytes to "out" for one block and answers where they begin.
char* NewBlock(std::string& out, uint64_t length) {
  const size_t start = out.size();
  out.resize(start + length);
  return out.data() + start;
}

// Tag 12 with the dissector's name padded with zero bytes to 32 bits (the
// padding counted in the tag's length, as readers expect), then the end tag.
uint64_t ExportedPduTagsSize(std::string_view dissector) { return 4 + Padded(dissector.size()) + 4; }

void ExportedPduTags(BlockCursor& cursor, std::string_view dissector) {
  cursor.Be16(kExpPduDissectorName);
  cursor.Be16(static_cast<uint16_t>(Padded(dissector.size())));
  cursor.PaddedBytes(dissector);
  cursor.Be16(kExpPduEndOfOpt);
  cursor.Be16(0);
}

// "serial N", the comment each packet carries.
struct SerialComment {
  explicit SerialComment(uint32_t serial) {
    const char* end = std::to_chars(m_Text + 7, std::end(m_Text), serial).ptr;
    m_Length = static_cast<size_t>(end - m_Text);
  }
  std::string_view Text() const { return {m_Text, m_Length}; }

 private:
  char m_Text[32] = "serial ";
  size_t m_Length = 0;
};

// The lengths one packet's block is laid out with.
struct PacketLayout {
  explicit PacketLayout(const CapturePacket& packet)
      : dissector(DissectorName(packet.direction)),
        tagsSize(ExportedPduTagsSize(dissector)),
        originalLength(tagsSize + std::max<uint64_t>(packet.length, packet.bytes.size())),
        capturedLength(std::min<uint64_t>(tagsSize + packet.bytes.size(), PcapngWriter::kSnapLength)),
        comment(packet.serial),
        blockLength(kBlockFraming + kEnhancedPacketFields + Padded(capturedLength) + OptionSize(4) +
                    OptionSize(comment.Text().size()) + 4) {}

  bool Fits() const { return originalLength <= std::numeric_limits<uint32_t>::max(); }

  const std::string_view dissector;
  const uint64_t tagsSize;
  const uint64_t originalLength;
  const uint64_t capturedLength;
  const SerialComment comment;
  const uint64_t blockLength;
};

constexpr uint64_t kStatisticsLength =
    kBlockFraming + kStatisticsFields + 4 * OptionSize(8) + 4;

constexpr uint64_t SectionHeaderLength(uint64_t applicationLength) {
  return kBlockFraming + 16 + OptionSize(applicationLength) + 4;
}
constexpr uint64_t kInterfaceLength = kBlockFraming + 8 + OptionSize(1) + 4;

}  // namespace

const uint64_t PcapngWriter::kStatisticsSize = kStatisticsLength;

uint64_t PcapngWriter::HeaderSize(std::string_view application) {
  return SectionHeaderLength(application.size()) + kInterfaceLength;
}

uint64_t PcapngWriter::PacketSize(const CapturePacket& packet) { return PacketLayout(packet).blockLength; }

bool PcapngWriter::WriteHeader(std::string_view application) {
  if (application.size() > std::numeric_limits<uint16_t>::max()) return false;

  const uint64_t sectionLength = SectionHeaderLength(application.size());
  BlockCursor section(NewBlock(m_Out, sectionLength));
  section.Le32(kSectionHeaderType);
  section.Le32(static_cast<uint32_t>(sectionLength));
  section.Le32(kByteOrderMagic);
  section.Le16(1);           // major version
  section.Le16(0);           // minor version
  section.Le32(0xFFFFFFFF);  // section length, 64 bits: not given
  section.Le32(0xFFFFFFFF);
  section.Option(kShbUserAppl, application);
  section.EndOfOptions();
  section.Le32(static_cast<uint32_t>(sectionLength));

  BlockCursor interface(NewBlock(m_Out, kInterfaceLength));
  interface.Le32(kInterfaceType);
  interface.Le32(static_cast<uint32_t>(kInterfaceLength));
  interface.Le16(kLinkTypeUpperPdu);
  interface.Le16(0);  // reserved
  interface.Le32(kSnapLength);
  interface.Option(kIfTsResol, std::string_view(reinterpret_cast<const char*>(&kMicroseconds), 1));
  interface.EndOfOptions();
  interface.Le32(static_cast<uint32_t>(kInterfaceLength));
  return true;
}

bool PcapngWriter::WritePacket(const CapturePacket& packet) {
  const PacketLayout layout(packet);
  if (!layout.Fits()) return false;

  // The head and the options go through a cursor; the packet bytes, the
  // bulk of the block, are appended once, without zeroing them first.
  const uint64_t headLength = kBlockFraming - 4 + kEnhancedPacketFields + layout.tagsSize;
  BlockCursor head(NewBlock(m_Out, headLength));
  head.Le32(kEnhancedPacketType);
  head.Le32(static_cast<uint32_t>(layout.blockLength));
  head.Le32(0);  // interface id
  head.TimeStamp(packet.timeUs);
  head.Le32(static_cast<uint32_t>(layout.capturedLength));
  head.Le32(static_cast<uint32_t>(layout.originalLength));
  ExportedPduTags(head, layout.dissector);
  const uint64_t dataLength = layout.capturedLength - layout.tagsSize;
  m_Out.append(packet.bytes.substr(0, dataLength));

  const uint64_t tailLength = layout.blockLength - headLength - dataLength;
  BlockCursor tail(NewBlock(m_Out, tailLength));
  tail.Skip(Padded(layout.capturedLength) - layout.capturedLength);
  tail.Le16(kEpbFlags);
  tail.Le16(4);
  tail.Le32(packet.direction == CaptureDirection::kInbound ? kFlagInbound : kFlagOutbound);
  tail.Option(kOptComment, layout.comment.Text());
  tail.EndOfOptions();
  tail.Le32(static_cast<uint32_t>(layout.blockLength));
  return true;
}

void PcapngWriter::WriteStatistics(const CaptureStatistics& statistics) {
  BlockCursor block(NewBlock(m_Out, kStatisticsLength));
  block.Le32(kInterfaceStatisticsType);
  block.Le32(static_cast<uint32_t>(kStatisticsLength));
  block.Le32(0);  // interface id
  block.TimeStamp(statistics.endUs);
  block.TimeOption(kIsbStartTime, statistics.startUs);
  block.TimeOption(kIsbEndTime, statistics.endUs);
  block.CountOption(kIsbIfRecv, statistics.received);
  block.CountOption(kIsbIfDrop, statistics.dropped);
  block.EndOfOptions();
  block.Le32(static_cast<uint32_t>(kStatisticsLength));
}

}  // namespace maplink
