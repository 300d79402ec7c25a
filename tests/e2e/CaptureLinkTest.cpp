// What the link records, saved with PackRecorder_SaveCapture and read back
// by tshark with the project's dissector: every record once, in order, with
// its direction, comment, time, length, header fields and body.

#include <gtest/gtest.h>
#include <maplink/PackCapture.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LinkFixture.h"
#include "SimFrame.h"
#include "common/Tshark.h"
#include "link/GameServerProcess.h"
#include "recorder/PackCapture.h"

namespace maplink::test {
namespace {

class CaptureLinkTest : public LinkFixture {};

// A microsecond time as tshark prints frame.time_epoch.
std::string EpochText(uint64_t timeUs) {
  // Prints whole seconds, a dot, six microsecond digits and three padding zeros. For example,
  // 1500000 us gives "1.500000000".
  char text[48];
  std::snprintf(text, sizeof text, "%llu.%06llu000", static_cast<unsigned long long>(timeUs / 1000000),
                static_cast<unsigned long long>(timeUs % 1000000));
  return text;
}

TEST_F(CaptureLinkTest, SavedRecordsOfTheLinkDecodeAsTheyCrossedTheWire) {
  PackRecorder& recorder = RecordingLinkRecorder();
  OneWayPackRec& sent = recorder.GetSendRecorder();
  OneWayPackRec& received = recorder.GetRecvRecorder();

  StartLink();
  // Covers an empty body, a one-byte body, a run of zero bytes, and bodies of 300 and 3000 bytes.
  const std::vector<std::string> bodies = {"", "a", PatternBody(5, 300), std::string(4, '\0'),
                                           PatternBody(9, 3000)};
  for (size_t i = 0; i < bodies.size(); ++i) {
    // Send i uses session 0x10203000+i and type 20+i, so each decoded row can be traced back to
    // its body. For example, i=2 gives session 0x10203002 and type 22.
    ASSERT_TRUE(Proxy().SendPack(0, 0, static_cast<int32_t>(0x10203000 + i), 0, static_cast<uint8_t>(20 + i),
                                 bodies[i].data(), static_cast<int32_t>(bodies[i].size())));
  }
  ASSERT_TRUE(FreeEchoes(bodies.size()));
  // Recording stops before the records are merged, so nothing arriving later changes the snapshot
  // that is compared with the saved file.
  sent.SetEnable(false);
  received.SetEnable(false);
  const std::vector<CaptureRecord> records = MergedRecords(recorder);
  // Each body yields two records, one for the send and one for its echo.
  ASSERT_EQ(records.size(), 2 * bodies.size());

  TempFolder folder;
  const std::string capture = folder.File("link.pcapng");
  // The save returns how many records it wrote, which must match the merged snapshot.
  ASSERT_EQ(PackRecorder_SaveCapture(GameServerProcess::kRecorderIndex, capture.c_str()),
            static_cast<int32_t>(records.size()));
  sent.ClearPacks();
  received.ClearPacks();

  const TsharkRows result = TsharkFields(
      capture,
      {"frame.comment", "frame.packet_flags_direction", "frame.time_epoch", "frame.len", "maplink.length",
       "maplink.session_id", "maplink.pack_order", "maplink.pack_type", "maplink.dest_server_type",
       "maplink.src_server_type", "maplink.body_length", "maplink.body"},
      folder);
  ASSERT_EQ(result.run.status, 0) << result.run.errors;
  ASSERT_EQ(result.rows.size(), records.size()) << result.run.output;

  std::vector<uint32_t> sessionsOut, sessionsIn;
  for (size_t i = 0; i < records.size(); ++i) {
    const tagOnePackData& record = *records[i].record;
    const bool outbound = records[i].direction == CaptureDirection::kOutbound;
    // Outbound records hold the frame head before the payload, so the head is skipped. Inbound
    // records hold only the payload.
    const std::string_view payload = outbound ? record.m_Data.substr(sim::kFrameHeadBytes) : record.m_Data;
    const auto packet = sim::ParsePayload(payload.data(), payload.size());
    ASSERT_TRUE(packet.has_value()) << i;
    const std::vector<std::string>& row = result.rows[i];
    EXPECT_EQ(row[0], "serial " + std::to_string(record.m_Serial)) << i;
    EXPECT_EQ(row[1], Hex32(outbound ? 2 : 1)) << i;  // epb_flags direction: 2 outbound, 1 inbound
    EXPECT_EQ(row[2], EpochText(record.m_TimeUs)) << i;
    // The frame length is the record's bytes plus a fixed amount that depends on the direction: 16
    // outbound, 24 inbound.
    EXPECT_EQ(row[3], std::to_string((outbound ? 16 : 24) + record.m_Data.size())) << i;
    // Only outbound records carry the frame head, so only those rows have a maplink.length field.
    // Inbound rows leave it empty.
    EXPECT_EQ(row[4], outbound ? std::to_string(payload.size()) : "") << i;
    EXPECT_EQ(row[5], Hex32(packet->sessionId)) << i;
    EXPECT_EQ(row[6], std::to_string(packet->packOrder)) << i;
    EXPECT_EQ(row[7], std::to_string(packet->type)) << i;
    EXPECT_EQ(row[8], std::to_string(packet->dest)) << i;
    EXPECT_EQ(row[9], std::to_string(packet->src)) << i;
    EXPECT_EQ(row[10], std::to_string(packet->body.size())) << i;
    EXPECT_EQ(row[11], LowerHex(packet->body)) << i;

    // Subtracting the base recovers the send index. An unexpected session wraps to a huge unsigned
    // value, and the ASSERT_LT catches it.
    const size_t sequence = packet->sessionId - 0x10203000u;
    ASSERT_LT(sequence, bodies.size()) << i;
    EXPECT_EQ(packet->body, bodies[sequence]) << i;
    EXPECT_EQ(packet->type, 20 + sequence) << i;
    EXPECT_EQ(packet->dest, outbound ? stGameServer : stMapServer) << i;
    (outbound ? sessionsOut : sessionsIn).push_back(packet->sessionId);
  }
  // Sessions are compared per direction because sends and echoes may interleave in the merged
  // record order.
  const std::vector<uint32_t> inOrder = {0x10203000, 0x10203001, 0x10203002, 0x10203003, 0x10203004};
  EXPECT_EQ(sessionsOut, inOrder) << "every sent packet once, in order";
  EXPECT_EQ(sessionsIn, inOrder) << "every echo once, in order";
}

}  // namespace
}  // namespace maplink::test
