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

constexpr uint16_t kOptEndOfOpt = 0;
constexpr uint16_t kOptComment = 1;
constexpr uint16_t kShbUserAppl = 4;
constexpr uint16_t kIfTsResol = 9;
constexpr uint16_t kEpbFlags = 2;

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
uint64_t OptionSize(uint64_t valueLength) { return 4 + Padded(valueLength); }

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

}  // namespace

bool PcapngWriter::WriteHeader(std::string_view application) {
  if (application.size() > std::numeric_limits<uint16_t>::max()) return false;

  const uint64_t sectionLength = kBlockFraming + 16 + OptionSize(application.size()) + 4;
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

  const uint64_t interfaceLength = kBlockFraming + 8 + OptionSize(1) + 4;
  BlockCursor interface(NewBlock(m_Out, interfaceLength));
  interface.Le32(kInterfaceType);
  interface.Le32(static_cast<uint32_t>(interfaceLength));
  interface.Le16(kLinkTypeUpperPdu);
  interface.Le16(0);  // reserved
  interface.Le32(kSnapLength);
  interface.Option(kIfTsResol, std::string_view(reinterpret_cast<const char*>(&kMicroseconds), 1));
  interface.EndOfOptions();
  interface.Le32(static_cast<uint32_t>(interfaceLength));
  return true;
}

bool PcapngWriter::WritePacket(const CapturePacket& packet) {
  const std::string_view dissector = DissectorName(packet.direction);
  const uint64_t tagsSize = ExportedPduTagsSize(dissector);
  const uint64_t originalLength = tagsSize + packet.bytes.size();
  if (packet.bytes.size() > std::numeric_limits<uint32_t>::max() ||
      originalLength > std::numeric_limits<uint32_t>::max()) {
    return false;
  }
  const uint64_t capturedLength = std::min<uint64_t>(originalLength, kSnapLength);
  char comment[32] = "serial ";
  const char* commentEnd = std::to_chars(comment + 7, std::end(comment), packet.serial).ptr;
  const std::string_view commentText(comment, static_cast<size_t>(commentEnd - comment));
  const uint64_t blockLength = kBlockFraming + kEnhancedPacketFields + Padded(capturedLength) +
                               OptionSize(4) + OptionSize(commentText.size()) + 4;

  // The head and the options go through a cursor; the packet bytes, the
  // bulk of the block, are appended once, without zeroing them first.
  const uint64_t headLength = kBlockFraming - 4 + kEnhancedPacketFields + tagsSize;
  BlockCursor head(NewBlock(m_Out, headLength));
  head.Le32(kEnhancedPacketType);
  head.Le32(static_cast<uint32_t>(blockLength));
  head.Le32(0);  // interface id
  head.Le32(static_cast<uint32_t>(packet.timeUs >> 32));
  head.Le32(static_cast<uint32_t>(packet.timeUs));
  head.Le32(static_cast<uint32_t>(capturedLength));
  head.Le32(static_cast<uint32_t>(originalLength));
  ExportedPduTags(head, dissector);
  m_Out.append(packet.bytes.substr(0, capturedLength - tagsSize));

  const uint64_t tailLength = blockLength - headLength - (capturedLength - tagsSize);
  BlockCursor tail(NewBlock(m_Out, tailLength));
  tail.Skip(Padded(capturedLength) - capturedLength);
  tail.Le16(kEpbFlags);
  tail.Le16(4);
  tail.Le32(packet.direction == CaptureDirection::kInbound ? kFlagInbound : kFlagOutbound);
  tail.Option(kOptComment, commentText);
  tail.EndOfOptions();
  tail.Le32(static_cast<uint32_t>(blockLength));
  return true;
}

}  // namespace maplink
