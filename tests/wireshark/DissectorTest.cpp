// The dissector (tools/wireshark/maplink.lua) as tshark runs it: on TCP
// captures of the link's byte stream cut into segments anyhow, and on
// capture files the recorder saves.

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "SimFrame.h"
#include "common/Tshark.h"
#include "recorder/PackCapture.h"
#include "recorder/RecordMaker.h"

namespace maplink::test {
namespace {

sim::SimPacket Packet(uint32_t sessionId, size_t bodySize) {
  std::string body(bodySize, '\0');
  for (size_t i = 0; i < bodySize; ++i) body[i] = static_cast<char>(sessionId * 31 + i * 7);
  return {.sessionId = sessionId, .packOrder = 0, .type = 2, .dest = 5, .src = 6, .body = body};
}

std::string Frame(const sim::SimPacket& packet) {
  std::string frame;
  sim::AppendFrame(frame, packet);
  return frame;
}

// The stream cut at the given offsets: one TCP segment between each two.
std::vector<std::string> Segments(const std::string& stream, std::vector<size_t> cuts) {
  std::vector<std::string> segments;
  size_t start = 0;
  cuts.push_back(stream.size());
  for (size_t cut : cuts) {
    segments.push_back(stream.substr(start, cut - start));
    start = cut;
  }
  return segments;
}

// A TCP capture (client port 40000 to the server port) with one segment
// per entry, made by text2pcap from a hex dump.
std::string TcpCapture(const std::vector<std::string>& segments, uint16_t serverPort,
                       const TempFolder& folder) {
  std::string dump;
  for (const std::string& segment : segments) {
    for (size_t offset = 0; offset < segment.size(); offset += 16) {
      char text[32];
      std::snprintf(text, sizeof text, "%06zx", offset);
      dump += text;
      for (size_t i = offset; i < segment.size() && i < offset + 16; ++i) {
        std::snprintf(text, sizeof text, " %02x", static_cast<unsigned char>(segment[i]));
        dump += text;
      }
      dump += "\n";
    }
  }
  const std::string dumpPath = folder.File("stream.txt");
  const std::string capture = folder.File("stream.pcapng");
  WriteWholeFile(dumpPath, dump);
  const CommandResult made =
      RunCommand(std::string(MAPLINK_TEXT2PCAP) + " -q -T 40000," + std::to_string(serverPort) + " " +
                     Quoted(dumpPath) + " " + Quoted(capture),
                 folder);
  EXPECT_EQ(made.status, 0) << made.errors;
  return capture;
}

// The numbers of the packets where the dissector failed with a Lua error
// (a range beyond the data, say), one a line.
std::string LuaErrorFrames(const std::string& capture, const TempFolder& folder,
                           const std::string& options = "") {
  return TsharkFields(capture, {"frame.number"}, folder, options + " -Y _ws.lua.error").run.output;
}

// Every value of one column, in packet order (a packet may hold several).
std::vector<std::string> Column(const TsharkRows& result, size_t column) {
  std::vector<std::string> values;
  for (const auto& row : result.rows) {
    std::string cell = row[column];
    for (size_t start = 0; !cell.empty() && start <= cell.size();) {
      const size_t comma = cell.find(',', start);
      values.push_back(cell.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return values;
}

// A frame with the 2-byte length field (length mode 0).
std::string ShortFrame(const sim::SimPacket& packet) {
  const std::string payload = Frame(packet).substr(6);
  return std::string("\xFF\xCC", 2) + static_cast<char>(payload.size() & 0xFF) +
         static_cast<char>(payload.size() >> 8) + payload;
}

TEST(DissectorTest, TcpStreamGivesEveryFrameOnceAndWhole) {
  const std::vector<sim::SimPacket> packets = {Packet(0, 0),    Packet(1, 1), Packet(2, 300),
                                               Packet(3, 2000), Packet(4, 5), Packet(5, 40)};
  struct Case {
    const char* name;
    uint16_t serverPort;
    const char* options;
    std::string (*frame)(const sim::SimPacket&);
    // Where the stream is cut, from where each frame ends in it.
    std::vector<size_t> (*cuts)(const std::vector<size_t>& ends);
  };
  // Cut inside the first head; two frames and half a third in one segment;
  // inside the fourth head; the rest whole.
  const auto acrossHeads = [](const std::vector<size_t>& ends) {
    return std::vector<size_t>{3, ends[1] + 150, ends[2] + 3};
  };
  // The heuristic needs a whole head to start with. Then a cut inside a
  // payload, one byte a segment for a while, and several frames in one
  // segment.
  const auto byteBySegment = [](const std::vector<size_t>& ends) {
    return std::vector<size_t>{8, ends[2] + 1000, ends[2] + 1001, ends[2] + 1002, ends[2] + 1003};
  };
  const Case cases[] = {
      // The port is another protocol's by default: the preference takes it over.
      {"port preference", 7000, "-o maplink.tcp_port:7000", &Frame, acrossHeads},
      // On a port no dissector claims the heuristic finds the link.
      {"heuristic", 45999, "", &Frame, byteBySegment},
      {"2-byte length, port preference", 7000, "-o maplink.tcp_port:7000 -o maplink.short_length:TRUE",
       &ShortFrame, acrossHeads},
      {"2-byte length, heuristic", 45999, "-o maplink.short_length:TRUE", &ShortFrame, byteBySegment},
  };
  for (const Case& c : cases) {
    std::string stream;
    std::vector<size_t> ends;
    for (const auto& packet : packets) {
      stream += c.frame(packet);
      ends.push_back(stream.size());
    }
    TempFolder folder;
    const std::string capture = TcpCapture(Segments(stream, c.cuts(ends)), c.serverPort, folder);
    const TsharkRows result = TsharkFields(
        capture, {"maplink.session_id", "maplink.body_length", "maplink.body"}, folder, c.options);
    ASSERT_EQ(result.run.status, 0) << c.name << result.run.errors;

    std::vector<std::string> expectedIds, expectedLengths, expectedBodies;
    for (const auto& packet : packets) {
      expectedIds.push_back(Hex32(packet.sessionId));
      expectedLengths.push_back(std::to_string(packet.body.size()));
      if (!packet.body.empty()) expectedBodies.push_back(LowerHex(packet.body));
    }
    EXPECT_EQ(Column(result, 0), expectedIds) << c.name << "\n" << result.run.output;
    EXPECT_EQ(Column(result, 1), expectedLengths) << c.name;
    EXPECT_EQ(Column(result, 2), expectedBodies) << c.name;
    EXPECT_EQ(LuaErrorFrames(capture, folder, c.options), "") << c.name;
  }
}

TEST(DissectorTest, TheMarkerShowsAsItsBytesAndInfoListsTheFramesApartFromTcp) {
  TempFolder folder;
  const std::string capture =
      TcpCapture({Frame(Packet(1, 3)) + Frame(Packet(2, 0)) + Frame(Packet(3, 10))}, 7000, folder);
  const TsharkRows result =
      TsharkFields(capture, {"maplink.marker", "_ws.col.Info"}, folder, "-o maplink.tcp_port:7000");
  ASSERT_EQ(result.run.status, 0) << result.run.errors;
  ASSERT_EQ(result.rows.size(), 1u) << result.run.output;
  EXPECT_EQ(result.rows[0][0], "ff cc,ff cc,ff cc");
  EXPECT_EQ(result.rows[0][1],
            "stMapServer -> stGameServer type 2 session 0x00000001, 3 body bytes"
            " | stMapServer -> stGameServer type 2 session 0x00000002, 0 body bytes"
            " | stMapServer -> stGameServer type 2 session 0x00000003, 10 body bytes")
      << "no TCP text glued to the first summary";
}

TEST(DissectorTest, BrokenStreamRaisesTheExpertError) {
  std::string tooLong = Frame(Packet(1, 4));
  tooLong[2] = '\xFB';  // length field 104857595: one byte beyond the limit
  tooLong[3] = '\xFF';
  tooLong[4] = '\x3F';
  tooLong[5] = '\x06';
  struct Case {
    const char* name;
    std::string stream;
    const char* expert;
  };
  const Case cases[] = {
      {"bad marker", Frame(Packet(7, 3)) + "AB" + Frame(Packet(8, 3)), "maplink.bad_marker"},
      {"too long", Frame(Packet(7, 3)) + tooLong, "maplink.too_long"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const std::string capture = TcpCapture({c.stream}, 7000, folder);
    const TsharkRows result = TsharkFields(capture, {"maplink.session_id"}, folder,
                                           std::string("-o maplink.tcp_port:7000 -Y ") + c.expert);
    ASSERT_EQ(result.run.status, 0) << c.name << result.run.errors;
    ASSERT_EQ(result.rows.size(), 1u) << c.name << ": the packet with the expert error";
    EXPECT_EQ(result.rows[0][0], Hex32(7)) << c.name << ": the frame before it is dissected";
    EXPECT_EQ(LuaErrorFrames(capture, folder, "-o maplink.tcp_port:7000"), "") << c.name;
  }
}

TEST(DissectorTest, CrcPreferenceSeparatesAndChecksTheTrailer) {
  // The link's example frame with the CRC-32 trailer on: length 15, CRC 0xD1EDAD29.
  const std::string good(
      "\xFF\xCC\x0F\x00\x00\x00\x04\x03\x02\x01\x00\x00\x02\x05\x06\x41\x42\x29\xAD\xED\xD1", 21);
  std::string flipped = good;
  flipped[15] ^= 0x01;  // one bit of the body
  TempFolder folder;
  const std::string capture = TcpCapture({good, flipped}, 7000, folder);
  const TsharkRows result = TsharkFields(
      capture, {"maplink.length", "maplink.crc", "maplink.session_id", "maplink.body", "maplink.bad_crc"},
      folder, "-o maplink.tcp_port:7000 -o maplink.crc:TRUE");
  ASSERT_EQ(result.run.status, 0) << result.run.errors;
  ASSERT_EQ(result.rows.size(), 2u);
  EXPECT_EQ(result.rows[0], (std::vector<std::string>{"15", "0xd1edad29", "0x01020304", "4142", ""}));
  EXPECT_EQ(result.rows[1][3], "4042");
  EXPECT_NE(result.rows[1][4], "") << "the flipped bit is caught";
  EXPECT_EQ(LuaErrorFrames(capture, folder, "-o maplink.tcp_port:7000 -o maplink.crc:TRUE"), "");
}

TEST(DissectorTest, EmptyRecorderGivesAFileWithoutPackets) {
  PackRecorderManager manager;
  manager.AddRecorder(3);
  TempFolder folder;
  const std::string capture = folder.File("empty.pcapng");
  ASSERT_EQ(SaveRecorderCapture(manager, 3, capture.c_str()), 0);

  const TsharkRows result = TsharkFields(capture, {"frame.number"}, folder);
  EXPECT_EQ(result.run.status, 0) << result.run.errors;
  EXPECT_TRUE(result.rows.empty());
  EXPECT_EQ(result.run.errors.find("tshark:"), std::string::npos) << result.run.errors;
}

TEST(DissectorTest, SavedRecordsThatAreOddStillOpen) {
  auto record = [](uint32_t serial, const std::string& bytes, CaptureDirection direction) {
    return CaptureRecord{MakeRecord(bytes, 1700000000000000 + serial, serial), direction};
  };
  const std::string bigPayload = Frame(Packet(9, 300000)).substr(6);
  const std::vector<CaptureRecord> records = {
      record(1, "AB" + std::string(10, '\0'), CaptureDirection::kOutbound),  // not a frame
      record(2, "\x01\x02\x03", CaptureDirection::kInbound),                 // shorter than a header
      record(3, bigPayload, CaptureDirection::kInbound),                     // beyond the snap length
      record(4, "\xFF\xCC\x01", CaptureDirection::kOutbound),                // shorter than a frame head
  };
  TempFolder folder;
  const std::string capture = folder.File("odd.pcapng");
  ASSERT_EQ(SaveCaptureFile(capture.c_str(), records), 4);

  const TsharkRows result = TsharkFields(capture,
                                         {"frame.comment", "maplink.bad_marker", "maplink.short_payload",
                                          "maplink.session_id", "frame.len", "maplink.short_frame"},
                                         folder);
  ASSERT_EQ(result.run.status, 0) << result.run.errors;
  ASSERT_EQ(result.rows.size(), 4u) << result.run.output;
  EXPECT_EQ(result.rows[0][0], "serial 1");
  EXPECT_NE(result.rows[0][1], "") << "bad marker flagged";
  EXPECT_NE(result.rows[1][2], "") << "short payload flagged";
  EXPECT_EQ(result.rows[2][3], Hex32(9));
  EXPECT_EQ(result.rows[2][4], std::to_string(24 + bigPayload.size())) << "the whole length, though cut";
  EXPECT_NE(result.rows[3][5], "") << "short frame flagged";
  EXPECT_EQ(LuaErrorFrames(capture, folder), "");
}

}  // namespace
}  // namespace maplink::test
