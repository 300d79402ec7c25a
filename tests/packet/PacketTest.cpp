/*
 * Tests MMORPGPacket: its member offsets and size, and the 9-byte header's little-endian form
 * through WritePackHead and ParseHead. It also covers send framing by GetSendData and by the
 * link's LinkFrameLength and WriteLinkFrame, ReadData's argument checks, and Copy, CopyHead,
 * SetHead and Reset. FillExample and FillAll give packets known values, HeadBytes serialises a
 * header for byte comparison, and ExpectCleared states what Reset leaves. LogCapture pins the
 * exact warnings and errors each path logs.
 */
#include "maplink/MMORPGPacket.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "maplink/IPackageDispatcher.h"
#include "packet/PackHead.h"
#include "packet/SendFrame.h"
#include "support/CommFunc.h"
#include "common/Bytes.h"

namespace maplink::test {
namespace {

using MMORPG::MMORPGPacket;
using MMORPG::MMORPGPacket_Stack;

// The nine header bytes the FillExample packet serialises to, compared against HeadBytes and fed
// to ParseHead below.
const std::string kExampleHead = Bytes({0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x02, 0x05, 0x06});

// The example packet: SessionID 0x01020304, PackOrder 0, packType 2, from the
// map server to the game server, body "AB".
void FillExample(MMORPGPacket& packet) {
  packet.SetSessionID(0x01020304);
  packet.SetPackOrder(0);
  packet.SetPackType(2);
  packet.SetDestServerType(stGameServer);
  packet.SetSrcServerType(stMapServer);
  packet.ReadData("AB", 2);
}

// Sets every member a packet copies, each to a value of its own.
void FillAll(MMORPGPacket& packet) {
  FillExample(packet);
  // Replaces "AB" with a three-byte body that begins and ends with zero bytes, so copies must go
  // by length.
  packet.ReadData("\0x\0", 3);
  packet.m_ValueA = 11;
  packet.m_FlagA = 12;
  packet.m_NoHead = true;
  packet.m_ValueB = 13;
  packet.m_ValueC = 14;
  packet.m_HeadExtra = 15;
}

// The state Reset leaves: body and carried members cleared, m_ValueB as given.
void ExpectCleared(const MMORPGPacket& packet, int32_t valueB) {
  EXPECT_EQ(packet.GetDataLen(), 0);
  ASSERT_NE(packet.GetData(), nullptr);
  // After clearing, GetData is a non-null empty string, not a null pointer.
  EXPECT_STREQ(packet.GetData(), "");
  EXPECT_EQ(packet.m_ValueA, 0);
  EXPECT_EQ(packet.m_FlagA, 0);
  EXPECT_FALSE(packet.m_NoHead);
  EXPECT_EQ(packet.m_ValueB, valueB);
  EXPECT_EQ(packet.m_ValueC, 0);
  EXPECT_EQ(packet.m_HeadExtra, 0);
  EXPECT_FALSE(packet.m_InUse);
}

std::string HeadBytes(const MMORPGPacket& packet) {
  // Nine bytes, the header length GetHeadLen reports.
  std::string bytes(9, '\0');
  int32_t offset = 0;
  WritePackHead(bytes.data(), offset, *packet.GetHead());
  return bytes;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
TEST(PacketLayoutTest, MembersSitWhereTheHostExpectsThem) {
  // The host compiles against the same class: these offsets are its binary
  // interface on 64-bit Linux (the virtual table pointer comes first).
  EXPECT_EQ(offsetof(MMORPGPacket, m_Dispatcher), 8u);
  EXPECT_EQ(offsetof(MMORPGPacket, m_PackHead), 16u);
  EXPECT_EQ(offsetof(MMORPGPacket, m_Data), 32u);
  EXPECT_EQ(offsetof(MMORPGPacket, m_ValueA), 64u);
  EXPECT_EQ(offsetof(MMORPGPacket, m_FlagA), 68u);
  EXPECT_EQ(offsetof(MMORPGPacket, m_NoHead), 69u);
  EXPECT_EQ(offsetof(MMORPGPacket, m_ValueB), 72u);
  EXPECT_EQ(offsetof(MMORPGPacket, m_ValueC), 76u);
  EXPECT_EQ(offsetof(MMORPGPacket, m_HeadExtra), 80u);
  EXPECT_EQ(offsetof(MMORPGPacket, m_InUse), 84u);
  // 88 bytes in total, and the stack variant adds no members of its own.
  EXPECT_EQ(sizeof(MMORPGPacket), 88u);
  EXPECT_EQ(sizeof(MMORPGPacket_Stack), sizeof(MMORPGPacket));
}
#pragma GCC diagnostic pop

// A new packet has an all-zero header and m_ValueB 1. Its own dispatcher has a pack head length of
// 6 and CRC off.
TEST(PacketTest, ANewPacketIsEmptyAndOwnsADispatcherWithTheDefaults) {
  MMORPGPacket_Stack packet;
  EXPECT_EQ(HeadBytes(packet), std::string(9, '\0'));
  EXPECT_EQ(packet.GetHeadLen(), 9);
  ExpectCleared(packet, 1);
  ASSERT_NE(packet.m_Dispatcher, nullptr);
  EXPECT_EQ(packet.m_Dispatcher->GetPackHeadLen(), 6);
  EXPECT_FALSE(packet.m_Dispatcher->GetUseCrc());
  // The stack packet's CanFree override answers false, while the base implementation, called
  // directly, answers true.
  EXPECT_FALSE(packet.CanFree());
  EXPECT_TRUE(static_cast<MMORPGPacket&>(packet).MMORPGPacket::CanFree());
}

TEST(PacketTest, HeaderFieldsGoOnTheWireLittleEndian) {
  MMORPGPacket_Stack packet;
  FillExample(packet);
  EXPECT_EQ(HexString(HeadBytes(packet)), HexString(kExampleHead));

  tagPackHead parsed{};
  // ParseHead returns the 9 bytes it consumed. An expected length equal to that logs nothing.
  EXPECT_EQ(MMORPG::ParseHead(&parsed, kExampleHead.data(), 9), 9);
  EXPECT_EQ(parsed.SessionID, 0x01020304u);
  EXPECT_EQ(parsed.PackOrder, 0);
  EXPECT_EQ(parsed.packType, 2);
  EXPECT_EQ(parsed.DestServerType, stGameServer);
  EXPECT_EQ(parsed.SrcServerType, stMapServer);
  // 78 56 34 12 read as 0x12345678 shows the least significant byte comes first. An expected
  // length of 0 skips the length check.
  const std::string ordered = Bytes({0x78, 0x56, 0x34, 0x12, 0x34, 0x12, 1, 2, 3});
  MMORPG::ParseHead(&parsed, ordered.data(), 0);
  EXPECT_EQ(parsed.SessionID, 0x12345678u);
  EXPECT_EQ(parsed.PackOrder, 0x1234);
}

// ParseHead always returns 9 and fills the header. An expected length other than 0 or 9 logs that
// many input bytes as hex: 11 shows the header plus "AB", and 2 shows only the first two bytes.
TEST(PacketTest, ParseHeadLogsAnUnexpectedLengthAndCopiesTheHeaderAnyway) {
  const std::string bytes = kExampleHead + "AB";
  struct Case {
    int32_t expectedLen;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {0, {}},
      {9, {}},
      {11, {"Error in tagPackHead : 04 03 02 01 00 00 02 05 06 41 42  "}},
      {2, {"Error in tagPackHead : 04 03  "}},
  };
  for (const Case& tried : cases) {
    SCOPED_TRACE(tried.expectedLen);
    LogCapture capture;
    tagPackHead head{};
    EXPECT_EQ(MMORPG::ParseHead(&head, bytes.data(), tried.expectedLen), 9);
    EXPECT_EQ(capture.Texts(LogLevel::Warn), tried.warnings);
    EXPECT_EQ(head.SessionID, 0x01020304u);
    EXPECT_EQ(head.SrcServerType, stMapServer);
  }
}

// One framing case: a name for the trace, a setup for the packet, and the exact bytes expected.
struct SendCase {
  const char* name;
  void (*prepare)(MMORPGPacket&);
  std::string frame;
};

// Each frame is a 6-byte prefix ending in a 4-byte little-endian length, then the header and body.
// The length excludes the prefix: 11 for header plus "AB", 9 for an empty body, 2 when m_NoHead
// drops the header, and 15 when CRC appends four bytes.
TEST(PacketSendTest, GetSendDataFramesTheHeaderAndBody) {
  const SendCase cases[] = {
      {"example", [](MMORPGPacket& p) { FillExample(p); },
       Bytes({0xFF, 0xCC, 0x0B, 0x00, 0x00, 0x00}) + kExampleHead + "AB"},
      {"empty body",
       [](MMORPGPacket& p) {
         FillExample(p);
         p.ReadData(nullptr, 0);
       },
       Bytes({0xFF, 0xCC, 0x09, 0x00, 0x00, 0x00}) + kExampleHead},
      {"body alone",
       [](MMORPGPacket& p) {
         p.ReadData("AB", 2);
         p.m_NoHead = true;
       },
       Bytes({0xFF, 0xCC, 0x02, 0x00, 0x00, 0x00, 0x41, 0x42})},
      {"zero bytes in the body",
       [](MMORPGPacket& p) {
         FillExample(p);
         p.ReadData("\0\0", 2);
       },
       Bytes({0xFF, 0xCC, 0x0B, 0x00, 0x00, 0x00}) + kExampleHead + std::string(2, '\0')},
      {"CRC switched on in the packet's dispatcher",
       [](MMORPGPacket& p) {
         FillExample(p);
         p.m_Dispatcher->SetUseCrc(true);
       },
       Bytes({0xFF, 0xCC, 0x0F, 0x00, 0x00, 0x00}) + kExampleHead + "AB" + Bytes({0x29, 0xAD, 0xED, 0xD1})},
  };
  for (const SendCase& send : cases) {
    SCOPED_TRACE(send.name);
    MMORPGPacket_Stack packet;
    send.prepare(packet);
    LogCapture capture;
    EXPECT_EQ(HexString(packet.GetSendData()), HexString(send.frame));
    // A second call gives the same bytes, so GetSendData leaves the packet unchanged.
    EXPECT_EQ(HexString(packet.GetSendData()), HexString(send.frame));
    EXPECT_TRUE(capture.Lines().empty());
  }
}

// The link frames every packet with its own settings (4-byte length, no
// CRC), straight into its stream's buffer: the bytes and log lines are those
// GetSendData gives with a dispatcher of default settings, whatever the
// packet's own dispatcher was set to.
TEST(PacketSendTest, TheLinkFrameIsGetSendDataWithDefaultSettings) {
  struct Case {
    const char* name;
    void (*prepare)(MMORPGPacket&);
  };
  const Case cases[] = {
      {"example", [](MMORPGPacket& p) { FillExample(p); }},
      {"empty body", [](MMORPGPacket& p) { FillExample(p); p.ReadData(nullptr, 0); }},
      {"body alone", [](MMORPGPacket& p) { p.ReadData("AB", 2); p.m_NoHead = true; }},
      {"body larger than a stream's buffer",
       [](MMORPGPacket& p) {
         FillExample(p);
         const std::string body(100000, 'z');
         p.ReadData(body.data(), static_cast<int32_t>(body.size()));
       }},
      {"server types out of range (logged)", [](MMORPGPacket& p) { p.SetPackType(7); }},
      {"short length field", [](MMORPGPacket& p) { FillExample(p); p.m_Dispatcher->SetLenMode(0); }},
      {"short length field, largest payload",
       [](MMORPGPacket& p) {
         FillExample(p);
         p.m_Dispatcher->SetLenMode(0);
         // Header plus body comes to exactly 0xFFFF, the most a short length field can express.
         // The next case is one byte over.
         const std::string body(0xFFFF - 9, 'y');
         p.ReadData(body.data(), static_cast<int32_t>(body.size()));
       }},
      {"short length field, payload too long for it",
       [](MMORPGPacket& p) {
         FillExample(p);
         p.m_Dispatcher->SetLenMode(0);
         const std::string body(0xFFFF - 8, 'y');
         p.ReadData(body.data(), static_cast<int32_t>(body.size()));
       }},
      {"CRC switched on", [](MMORPGPacket& p) { FillExample(p); p.m_Dispatcher->SetUseCrc(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MMORPGPacket_Stack packet;
    c.prepare(packet);
    MMORPGPacket_Stack withDefaults;
    // Copy keeps the target's own dispatcher, so withDefaults carries the packet's header and body
    // under default settings.
    withDefaults.Copy(&packet);
    LogCapture capture;
    const std::string made = withDefaults.GetSendData();
    const std::vector<std::string> madeWarnings = capture.Texts(LogLevel::Warn);
    // LinkFrameLength must equal the size of the default-settings frame, so a buffer of that size
    // is enough.
    ASSERT_EQ(maplink::LinkFrameLength(packet), static_cast<int32_t>(made.size()));
    // One byte beyond the frame shows a write past its end.
    std::string written(made.size() + 1, '#');
    // Cleared so only WriteLinkFrame's own warnings are compared.
    capture.Clear();
    maplink::WriteLinkFrame(packet, written.data());
    EXPECT_EQ(capture.Texts(LogLevel::Warn), madeWarnings);
    EXPECT_EQ(written.back(), '#');
    written.pop_back();
    EXPECT_EQ(HexString(written), HexString(made));
  }
}

// Each server type must be strictly between stMin and stMax: 1 and 13 pass, while 0, 14 and above
// fail. A bad destination warns before a bad source, and the 15-byte frame (6-byte prefix plus
// 9-byte header) is built either way.
TEST(PacketSendTest, ServerTypesOutOfRangeAreLoggedAndTheFrameIsSentAnyway) {
  const std::string destWarning =
      "MMORPGPacket::GetSendData  m_PackHead.DestServerType <= stMin || m_PackHead.DestServerType >= stMax  , "
      "packType=7";
  const std::string srcWarning =
      "MMORPGPacket::GetSendData  m_PackHead.SrcServerType <= stMin || m_PackHead.SrcServerType >= stMax  , "
      "packType=7";
  struct Case {
    uint8_t dest;
    uint8_t src;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {1, 13, {}},
      {13, 1, {}},
      {0, 6, {destWarning}},
      {14, 6, {destWarning}},
      {255, 6, {destWarning}},
      {5, 0, {srcWarning}},
      {5, 14, {srcWarning}},
      {0, 200, {destWarning, srcWarning}},
  };
  for (const Case& tried : cases) {
    SCOPED_TRACE(std::to_string(tried.dest) + " -> " + std::to_string(tried.src));
    MMORPGPacket_Stack packet;
    packet.SetPackType(7);
    packet.SetDestServerType(tried.dest);
    packet.SetSrcServerType(tried.src);
    LogCapture capture;
    EXPECT_EQ(packet.GetSendData().size(), 15u);
    EXPECT_EQ(capture.Texts(LogLevel::Warn), tried.warnings);
  }
}

// Each case starts from body "abc". Valid data replaces the body and returns its length. A zero
// length clears it, even with a null pointer. A negative length returns -1, and a null pointer
// with a positive length returns 0; both log an error and keep "abc".
TEST(PacketTest, ReadDataSetsTheBodyAndRefusesBadArguments) {
  struct Case {
    const char* data;
    int32_t length;
    int32_t result;
    std::string body;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"xy", 2, 2, "xy", {}},
      {"x\0y", 3, 3, std::string("x\0y", 3), {}},
      {"ignored", 0, 0, "", {}},
      {nullptr, 0, 0, "", {}},
      {"xy", -1, -1, "abc", {"MMORPGPacket::ReadData(char *lpData, int Len), Len = -1"}},
      {nullptr, 3, 0, "abc", {"MMORPGPacket::ReadData(char *lpData, int Len), lpData = NULL, Len = 3"}},
  };
  for (const Case& tried : cases) {
    SCOPED_TRACE(tried.length);
    MMORPGPacket_Stack packet;
    packet.ReadData("abc", 3);
    LogCapture capture;
    EXPECT_EQ(packet.ReadData(tried.data, tried.length), tried.result);
    EXPECT_EQ(std::string(packet.GetData(), static_cast<size_t>(packet.GetDataLen())), tried.body);
    EXPECT_EQ(capture.Texts(LogLevel::Error), tried.errors);
  }
}

// Copy takes the header, the whole body including zero bytes and every carried member. The target
// keeps its own dispatcher and in-use flag.
TEST(PacketTest, CopyTakesHeaderCarriedMembersAndTheWholeBodyButNotDispatcherOrUse) {
  MMORPGPacket_Stack source;
  FillAll(source);
  MMORPGPacket_Stack target;
  IPackageDispatcher* ownDispatcher = target.m_Dispatcher;
  target.m_InUse = true;

  target.Copy(&source);
  EXPECT_EQ(HeadBytes(target), HeadBytes(source));
  EXPECT_EQ(std::string(target.GetData(), 3), std::string("\0x\0", 3));
  EXPECT_EQ(target.GetDataLen(), 3);
  EXPECT_EQ(target.m_ValueA, 11);
  EXPECT_EQ(target.m_FlagA, 12);
  EXPECT_TRUE(target.m_NoHead);
  EXPECT_EQ(target.m_ValueB, 13);
  EXPECT_EQ(target.m_ValueC, 14);
  EXPECT_EQ(target.GetHeadExtra(), 15);
  EXPECT_EQ(target.m_Dispatcher, ownDispatcher);
  EXPECT_TRUE(target.m_InUse);

  // Copying a packet onto itself keeps its 3-byte body.
  target.Copy(&target);
  EXPECT_EQ(target.GetDataLen(), 3);
}

// CopyHead copies the header and its extra only: the target's body "keep" and m_ValueA stay as
// they were.
TEST(PacketTest, CopyHeadTakesOnlyTheHeaderAndItsExtra) {
  MMORPGPacket_Stack source;
  FillAll(source);
  MMORPGPacket_Stack target;
  target.ReadData("keep", 4);
  target.CopyHead(&source);
  EXPECT_EQ(HeadBytes(target), kExampleHead);
  EXPECT_EQ(target.GetHeadExtra(), 15);
  EXPECT_EQ(std::string(target.GetData()), "keep");
  EXPECT_EQ(target.m_ValueA, 0);

  MMORPGPacket_Stack other;
  // SetHead takes the header alone, so the extra stays 0.
  other.SetHead(source.GetHead());
  EXPECT_EQ(HeadBytes(other), kExampleHead);
  EXPECT_EQ(other.GetHeadExtra(), 0);
}

// A null source makes Copy, CopyHead and SetHead act like Reset. Each keeps the header and
// m_ValueB 13, clears the body and the other carried members, and drops the in-use flag.
TEST(PacketTest, ANullSourceResetsKeepingTheHeaderAndValueB) {
  void (*const withNull[])(MMORPGPacket&) = {
      [](MMORPGPacket& p) { p.Copy(nullptr); },
      [](MMORPGPacket& p) { p.CopyHead(nullptr); },
      [](MMORPGPacket& p) { p.SetHead(nullptr); },
      [](MMORPGPacket& p) { p.Reset(); },
  };
  for (auto call : withNull) {
    MMORPGPacket_Stack packet;
    FillAll(packet);
    packet.m_InUse = true;
    call(packet);
    EXPECT_EQ(HeadBytes(packet), kExampleHead);
    ExpectCleared(packet, 13);
  }
}

// After a 1 MiB body, Reset leaves at most 64 KiB of capacity, so a reused packet does not keep a
// large buffer.
TEST(PacketTest, ResetGivesBackTheMemoryOfALargeBody) {
  MMORPGPacket_Stack packet;
  const std::string large(1 << 20, 'x');
  packet.ReadData(large.data(), static_cast<int32_t>(large.size()));
  packet.Reset();
  EXPECT_LE(packet.m_Data.capacity(), 64u * 1024u);
}

}  // namespace
}  // namespace maplink::test
