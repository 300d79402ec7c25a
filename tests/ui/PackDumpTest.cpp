// The hex dump of a record, against literal text.

#include <gtest/gtest.h>

#include <string>

#include "recorder/RecordMaker.h"
#include "ui/PackDump.h"

namespace maplink {
namespace {

// Builds a record from raw bytes only; the two further MakeRecord arguments are left at zero.
RecordPtr Record(const std::string& bytes) { return MakeRecord(bytes, 0, 0); }

TEST(PackDumpTest, KnownDumps) {
  // The length 24 is given explicitly because the bytes include a zero byte, where a C-string
  // constructor would stop.
  const std::string packet("\x78\x56\x34\x12\x02\x00\x07\x05\x06Hello, world!\x7F\x80", 24);
  struct Case {
    const char* what;
    std::string bytes;
    bool framed;
    std::string dump;
  };
  // Each expected dump is a header line, or a "no packet header" line when fewer than 9 bytes
  // remain, then 16 bytes per line with an offset, hex in two groups of eight and printable
  // characters between bars. A framed record starting FF CC gets an extra frame line first, and
  // the header is read after its six frame bytes.
  const Case kCases[] = {
      {"a received packet", packet, false,
       "SessionID 305419896 (0x12345678)  PackOrder 2  packType 7  DestServerType 5  SrcServerType 6\n"
       "0000  78 56 34 12 02 00 07 05  06 48 65 6C 6C 6F 2C 20  |xV4......Hello, |\n"
       "0010  77 6F 72 6C 64 21 7F 80                           |world!..|\n"},
      {"a sent frame", std::string("\xFF\xCC\x0B\x00\x00\x00", 6) + packet.substr(0, 11), true,
       "frame FF CC, length 11\n"
       "SessionID 305419896 (0x12345678)  PackOrder 2  packType 7  DestServerType 5  SrcServerType 6\n"
       "0000  FF CC 0B 00 00 00 78 56  34 12 02 00 07 05 06 48  |......xV4......H|\n"
       "0010  65                                                |e|\n"},
      {"a sent record without the frame marker is a packet", packet.substr(0, 9), true,
       "SessionID 305419896 (0x12345678)  PackOrder 2  packType 7  DestServerType 5  SrcServerType 6\n"
       "0000  78 56 34 12 02 00 07 05  06                       |xV4......|\n"},
      {"shorter than a header", std::string("\x01\x02", 2), false,
       "no packet header: 2 bytes, a header takes 9\n"
       "0000  01 02                                             |..|\n"},
      {"a frame head with no packet after it", std::string("\xFF\xCC\x00\x00\x00\x00", 6), true,
       "frame FF CC, length 0\n"
       "no packet header: 0 bytes, a header takes 9\n"
       "0000  FF CC 00 00 00 00                                 |......|\n"},
      {"empty", "", false, "no packet header: 0 bytes, a header takes 9\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PackDumpText(*Record(c.bytes), c.framed), c.dump);
  }
}

TEST(PackDumpTest, ALongRecordIsDumpedUpToTheBoundAndSaysWhatIsLeft) {
  // A record 100 bytes longer than the bound is dumped up to the bound only, followed by a count
  // of what was left out.
  const std::string dump = PackDumpText(*Record(std::string(kMaxDumpBytes + 100, 'A')), false);
  // Both checks together hold only if kMaxDumpBytes is 512: the last line shown starts at 0x1F0
  // and covers bytes 496 to 511, and no line starts at 0x200.
  EXPECT_NE(dump.find("01F0  41 41"), std::string::npos);
  EXPECT_EQ(dump.find("0200  "), std::string::npos);
  EXPECT_NE(dump.find("\n... 100 more bytes\n"), std::string::npos);
}

}  // namespace
}  // namespace maplink
