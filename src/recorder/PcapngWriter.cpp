#include "recorder/PcapngWriter.h"

#include <algorithm>
#include <limits>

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

void AppendLe16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void AppendLe32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void AppendBe16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value >> 8));
  out.push_back(static_cast<char>(value & 0xFF));
}

void AppendPadding(std::string& out, uint64_t length) { out.append(Padded(length) - length, '\0'); }

// Option lengths are checked by the callers: every value here is below 65536 bytes.
uint64_t OptionSize(uint64_t valueLength) { return 4 + Padded(valueLength); }

void AppendOption(std::string& out, uint16_t code, std::string_view value) {
  AppendLe16(out, code);
  AppendLe16(out, static_cast<uint16_t>(value.size()));
  out.append(value);
  AppendPadding(out, value.size());
}

void AppendOption32(std::string& out, uint16_t code, uint32_t value) {
  AppendLe16(out, code);
  AppendLe16(out, 4);
  AppendLe32(out, value);
}

void AppendEndOfOptions(std::string& out) { AppendLe32(out, kOptEndOfOpt); }

// Tag 12 with the dissector's name padded with zero bytes to 32 bits (the
// padding counted in the tag's length, as readers expect), then the end tag.
uint64_t ExportedPduTagsSize(std::string_view dissector) { return 4 + Padded(dissector.size()) + 4; }

void AppendExportedPduTags(std::string& out, std::string_view dissector) {
  AppendBe16(out, kExpPduDissectorName);
  AppendBe16(out, static_cast<uint16_t>(Padded(dissector.size())));
  out.append(dissector);
  AppendPadding(out, dissector.size());
  AppendBe16(out, kExpPduEndOfOpt);
  AppendBe16(out, 0);
}

}  // namespace

bool PcapngWriter::WriteHeader(std::string_view application) {
  if (application.size() > std::numeric_limits<uint16_t>::max()) return false;

  const uint64_t sectionLength = kBlockFraming + 16 + OptionSize(application.size()) + 4;
  AppendLe32(m_Out, kSectionHeaderType);
  AppendLe32(m_Out, static_cast<uint32_t>(sectionLength));
  AppendLe32(m_Out, kByteOrderMagic);
  AppendLe16(m_Out, 1);  // major version
  AppendLe16(m_Out, 0);  // minor version
  m_Out.append(8, '\xFF');  // section length: not given
  AppendOption(m_Out, kShbUserAppl, application);
  AppendEndOfOptions(m_Out);
  AppendLe32(m_Out, static_cast<uint32_t>(sectionLength));

  const uint64_t interfaceLength = kBlockFraming + 8 + OptionSize(1) + 4;
  AppendLe32(m_Out, kInterfaceType);
  AppendLe32(m_Out, static_cast<uint32_t>(interfaceLength));
  AppendLe16(m_Out, kLinkTypeUpperPdu);
  AppendLe16(m_Out, 0);  // reserved
  AppendLe32(m_Out, kSnapLength);
  AppendOption(m_Out, kIfTsResol, std::string_view(reinterpret_cast<const char*>(&kMicroseconds), 1));
  AppendEndOfOptions(m_Out);
  AppendLe32(m_Out, static_cast<uint32_t>(interfaceLength));
  return true;
}

bool PcapngWriter::WritePacket(const CapturePacket& packet) {
  const std::string_view dissector = DissectorName(packet.direction);
  const uint64_t tagsSize = ExportedPduTagsSize(dissector);
  const uint64_t originalLength = tagsSize + packet.bytes.size();
  if (packet.bytes.size() > std::numeric_limits<uint32_t>::max() || originalLength > std::numeric_limits<uint32_t>::max()) {
    return false;
  }
  const uint64_t capturedLength = std::min<uint64_t>(originalLength, kSnapLength);
  const std::string comment = "serial " + std::to_string(packet.serial);
  const uint64_t blockLength = kBlockFraming + kEnhancedPacketFields + Padded(capturedLength) + OptionSize(4) +
                               OptionSize(comment.size()) + 4;

  m_Out.reserve(m_Out.size() + blockLength);
  AppendLe32(m_Out, kEnhancedPacketType);
  AppendLe32(m_Out, static_cast<uint32_t>(blockLength));
  AppendLe32(m_Out, 0);  // interface id
  AppendLe32(m_Out, static_cast<uint32_t>(packet.timeUs >> 32));
  AppendLe32(m_Out, static_cast<uint32_t>(packet.timeUs));
  AppendLe32(m_Out, static_cast<uint32_t>(capturedLength));
  AppendLe32(m_Out, static_cast<uint32_t>(originalLength));
  AppendExportedPduTags(m_Out, dissector);
  m_Out.append(packet.bytes.substr(0, capturedLength - tagsSize));
  AppendPadding(m_Out, capturedLength);
  AppendOption32(m_Out, kEpbFlags, packet.direction == CaptureDirection::kInbound ? kFlagInbound : kFlagOutbound);
  AppendOption(m_Out, kOptComment, comment);
  AppendEndOfOptions(m_Out);
  AppendLe32(m_Out, static_cast<uint32_t>(blockLength));
  return true;
}

}  // namespace maplink
