#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace maplink {

// Which way a recorded packet crossed the link.
enum class CaptureDirection : uint8_t {
  kInbound,   // received: the frame's payload (9-byte header and body)
  kOutbound,  // sent: the whole frame as written to the socket
};

// What a capture keeps of one record. "bytes" must stay valid while the
// packet is written.
struct CapturePacket {
  uint64_t timeUs = 0;  // microseconds since 1970-01-01 00:00:00 UTC
  CaptureDirection direction = CaptureDirection::kInbound;
  uint32_t serial = 0;
  std::string_view bytes;
  // The packet's whole length when "bytes" hold only its start; a smaller
  // value (the default 0) means "bytes" are the whole packet.
  uint64_t length = 0;
};

// The counts an interface statistics block gives: packets offered to the
// capture since it began, and those of them it dropped.
struct CaptureStatistics {
  uint64_t startUs = 0;  // when the capture began, as CapturePacket::timeUs
  uint64_t endUs = 0;    // when the counts were taken
  uint64_t received = 0;
  uint64_t dropped = 0;
};

// Encodes recorded packets as a pcapng capture (little-endian section):
// one Section Header Block naming the application, one Interface
// Description Block of link type 252 (upper-layer PDUs) with microsecond
// time stamps, and one Enhanced Packet Block per packet carrying its time,
// its direction in epb_flags, a comment "serial N", and as data the
// exported-PDU tags naming the dissector ("maplink" for a frame,
// "maplink_packet" for a payload) followed by the recorded bytes; and, for
// a capture that runs on, Interface Statistics Blocks with the packets it
// was offered (isb_ifrecv) and dropped (isb_ifdrop).
//
// Packet data longer than kSnapLength is cut there (readers refuse longer
// packets of this link type); the block still gives the whole length.
// Appends to a byte string the caller owns and flushes as it likes; "out"
// must outlive the writer. One thread at a time.
class PcapngWriter {
 public:
  static constexpr uint16_t kLinkTypeUpperPdu = 252;
  static constexpr uint32_t kSnapLength = 262144;

  explicit PcapngWriter(std::string& out) : m_Out(out) {}
  PcapngWriter(const PcapngWriter&) = delete;
  PcapngWriter& operator=(const PcapngWriter&) = delete;

  // The section header (shb_userappl = "application") and the interface.
  // False, with nothing appended, for an application text of 65536 bytes or more.
  bool WriteHeader(std::string_view application);
  // One packet. False, with nothing appended, when its length does not fit
  // the block's 32-bit length fields.
  bool WritePacket(const CapturePacket& packet);
  // One interface statistics block.
  void WriteStatistics(const CaptureStatistics& statistics);

  // The bytes WriteHeader, WritePacket and WriteStatistics append.
  static uint64_t HeaderSize(std::string_view application);
  static uint64_t PacketSize(const CapturePacket& packet);
  static const uint64_t kStatisticsSize;

 private:
  std::string& m_Out;
};

}  // namespace maplink
