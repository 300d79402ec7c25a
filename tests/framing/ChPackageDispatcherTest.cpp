/*
 * Tests the frame packer and stream cutter behind the exported dispatcher. PackData writes the
 * marker 0xFF 0xCC, then a little-endian length field (4 bytes under lenMode 1, 2 under lenMode
 * 0), then the payload and, with CRC on, a 4-byte CRC-32 that the length field counts. RecvData
 * takes the stream in arbitrary blocks and holds an incomplete frame with a waiting notice. It
 * delivers each whole payload to the pack callback. A stream it cannot cut is reported, followed
 * by the fatal callback, and the rest is dropped. Most checks read RecordingDispatcher's ordered
 * event list, while the FrameCutter tests pull frames from a ChPackageDispatcher directly.
 */
#include "framing/ChPackageDispatcher.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "support/CommFunc.h"
#include "support/TextFormat.h"

namespace maplink::test {
namespace {

// The example packet's 11 payload bytes: header 04 03 02 01 00 00 02 05 06, body "AB".
const std::string kExamplePayload = Bytes({0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x02, 0x05, 0x06, 0x41, 0x42});

// The message texts, GBK-encoded, as the message callback receives them.
// 需要等待的封包:0x%x,%d
const std::string kWaitingPrefix = "msg:\xd0\xe8\xd2\xaa\xb5\xc8\xb4\xfd\xb5\xc4\xb7\xe2\xb0\xfc:0x";
// The first value is hex text of the first held byte widened as a signed int (0xFF gives ffffffff,
// 0x41 gives 41); count is the number of bytes held.
std::string Waiting(const std::string& first, int count) { return kWaitingPrefix + first + "," + std::to_string(count); }
// Matches by prefix alone, because the hex value and the count vary with what is held.
bool IsWaiting(const std::string& event) { return event.rfind(kWaitingPrefix, 0) == 0; }
// value is hex text either of the marker read as a little-endian 16-bit word (bytes 41 42 give
// 4241) or of a length field too small for the CRC (0, 3).
std::string BadPack(const std::string& value) {
  return "msg:\xb7\xe2\xb0\xfc\xb4\xed\xce\xf3:0x" + value;  // 封包错误:0x%x
}
// length is the length field plus the head, in decimal: 0x063FFFFB + 6 gives 104857601.
std::string TooLong(const std::string& length) {
  return "msg:\xb7\xe2\xb0\xfc\xb9\xfd\xb3\xa4: " + length;  // 封包过长: %d
}

// lenMode 1 means a 6-byte head with a 4-byte length field; lenMode 0 means a 4-byte head with a
// 2-byte field.
struct Settings {
  int32_t lenMode;
  bool useCrc;
};
// Every combination of the two length modes with CRC off and on.
const Settings kAllSettings[] = {{1, false}, {1, true}, {0, false}, {0, true}};

std::string Describe(const Settings& settings) {
  return "lenMode " + std::to_string(settings.lenMode) + (settings.useCrc ? ", CRC on" : ", CRC off");
}

// The defaults are a 6-byte head without CRC; lenMode 0 with CRC gives a 4-byte head and 4 CRC
// bytes, and freeing null must be harmless.
TEST(DispatcherExportTest, NewDispatcherHasTheDefaultsAndFreeAcceptsNull) {
  IPackageDispatcher* dispatcher = NewPackageDispatcher();
  ASSERT_NE(dispatcher, nullptr);
  EXPECT_EQ(dispatcher->GetPackHeadLen(), 6);
  EXPECT_EQ(dispatcher->GetCrcLen(), 0);
  EXPECT_FALSE(dispatcher->GetUseCrc());
  dispatcher->SetLenMode(0);
  dispatcher->SetUseCrc(true);
  EXPECT_EQ(dispatcher->GetPackHeadLen(), 4);
  EXPECT_EQ(dispatcher->GetCrcLen(), 4);
  EXPECT_TRUE(dispatcher->GetUseCrc());
  FreePackageDispatcher(dispatcher);
  FreePackageDispatcher(nullptr);
}

TEST(DispatcherCrcTest, IsTheStandardCrc32) {
  // 0xCBF43926 is the well-known CRC-32 check value for "123456789"; no bytes give 0.
  EXPECT_EQ(ChPackageDispatcher::CalcCRC("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(ChPackageDispatcher::CalcCRC("", 0), 0u);
}

struct KnownFrame {
  const char* name;
  Settings settings;
  std::string payload;
  std::string frame;
};

// Each known frame is checked both ways: PackData must write exactly these bytes, and RecvData
// given them must deliver the payload once. The length field counts the CRC too, so 11 payload
// bytes with CRC give 0x0F.
TEST(DispatcherPackTest, WritesTheKnownFramesAndCutsThemBack) {
  const KnownFrame cases[] = {
      {"example", {1, false}, kExamplePayload,
       Bytes({0xFF, 0xCC, 0x0B, 0x00, 0x00, 0x00}) + kExamplePayload},
      {"example with CRC", {1, true}, kExamplePayload,
       Bytes({0xFF, 0xCC, 0x0F, 0x00, 0x00, 0x00}) + kExamplePayload + Bytes({0x29, 0xAD, 0xED, 0xD1})},
      {"example, 2-byte length", {0, false}, kExamplePayload, Bytes({0xFF, 0xCC, 0x0B, 0x00}) + kExamplePayload},
      {"example, 2-byte length with CRC", {0, true}, kExamplePayload,
       Bytes({0xFF, 0xCC, 0x0F, 0x00}) + kExamplePayload + Bytes({0xE7, 0xD7, 0x5E, 0x85})},
      {"empty payload", {1, false}, "", Bytes({0xFF, 0xCC, 0x00, 0x00, 0x00, 0x00})},
      {"empty payload with CRC", {1, true}, "",
       Bytes({0xFF, 0xCC, 0x04, 0x00, 0x00, 0x00, 0xE2, 0x98, 0x81, 0xF6})},
      {"zero bytes in the payload", {1, false}, std::string(3, '\0'),
       Bytes({0xFF, 0xCC, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00})},
  };
  for (const KnownFrame& known : cases) {
    SCOPED_TRACE(known.name);
    RecordingDispatcher dispatcher(known.settings.lenMode, known.settings.useCrc);
    // The buffer is exactly the frame's size, so no spare room may be required.
    std::string out(known.frame.size(), '\0');
    ASSERT_EQ(dispatcher->PackData(known.payload.data(), static_cast<uint32_t>(known.payload.size()), out.data(),
                                   static_cast<int32_t>(out.size())),
              static_cast<int32_t>(known.frame.size()));
    // Hex text keeps a failure readable when the frames hold zero bytes.
    EXPECT_EQ(HexString(out), HexString(known.frame));

    dispatcher->RecvData(known.frame);
    EXPECT_EQ(dispatcher.events, std::vector<std::string>{"pack:" + known.payload});
  }
}

TEST(DispatcherPackTest, RefusesABufferOneByteShortWithoutWritingIt) {
  for (const Settings& settings : kAllSettings) {
    SCOPED_TRACE(Describe(settings));
    RecordingDispatcher dispatcher(settings.lenMode, settings.useCrc);
    // For example, lenMode 1 with CRC needs 6 + 11 + 4 = 21 bytes.
    const int32_t needed = dispatcher->GetPackHeadLen() + 11 + dispatcher->GetCrcLen();
    // Filled with 0xAA so that any partial write before the refusal would show.
    std::string out(static_cast<size_t>(needed), '\xAA');

    LogCapture capture;
    EXPECT_EQ(dispatcher->PackData(kExamplePayload.data(), 11, out.data(), needed - 1), 0);
    EXPECT_EQ(out, std::string(static_cast<size_t>(needed), '\xAA'));
    // The logged totalPackLen is the payload plus the CRC, without the head.
    EXPECT_EQ(capture.Texts(LogLevel::Critical),
              std::vector<std::string>{FormatText("ChPackageDispatcher::PackData packHeadLen(%d) + totalPackLen(%d) > "
                                                  "maxBuff(%d)",
                                                  dispatcher->GetPackHeadLen(), 11 + dispatcher->GetCrcLen(),
                                                  needed - 1)});
    EXPECT_EQ(dispatcher->PackData(kExamplePayload.data(), 11, out.data(), needed), needed);
    // A negative room is refused as well.
    EXPECT_EQ(dispatcher->PackData(kExamplePayload.data(), 11, out.data(), -1), 0);
  }
}

TEST(DispatcherPackTest, TwoByteLengthRefusesPayloadsThatDoNotFitTheField) {
  struct Case {
    bool useCrc;
    uint32_t largestFitting;
  };
  // 65535 is the largest value of the 2-byte field; with CRC the 4 CRC bytes count too, leaving
  // 65531 for the payload.
  for (const Case& tried : {Case{false, 65535}, Case{true, 65531}}) {
    SCOPED_TRACE(tried.useCrc ? "CRC on" : "CRC off");
    RecordingDispatcher dispatcher(0, tried.useCrc);
    const std::string payload(tried.largestFitting + 1, 'x');
    // The extra 8 bytes hold the 4-byte head and a 4-byte CRC.
    std::string out(payload.size() + 8, '\xAA');
    const auto room = static_cast<int32_t>(out.size());

    const int32_t fitting = dispatcher->PackData(payload.data(), tried.largestFitting, out.data(), room);
    ASSERT_EQ(fitting, static_cast<int32_t>(4 + tried.largestFitting + dispatcher->GetCrcLen()));
    // The length field is FFFF in both cases: 65535, or 65531 + 4.
    EXPECT_EQ(out.substr(0, 4), Bytes({0xFF, 0xCC, 0xFF, 0xFF}));
    // Only the written frame is fed back, to prove the largest fitting frame round-trips.
    dispatcher->RecvData(out.substr(0, static_cast<size_t>(fitting)));
    ASSERT_EQ(dispatcher.payloads.size(), 1u);
    EXPECT_EQ(dispatcher.payloads[0].size(), tried.largestFitting);

    LogCapture capture;
    std::fill(out.begin(), out.end(), '\xAA');
    // One byte more makes 65536 in both cases, which is the total the log line below expects.
    EXPECT_EQ(dispatcher->PackData(payload.data(), tried.largestFitting + 1, out.data(), room), 0);
    EXPECT_EQ(out, std::string(out.size(), '\xAA'));
    EXPECT_EQ(capture.Count(LogLevel::Critical, "ChPackageDispatcher::PackData totalPackLen(65536) > 65535"), 1);
  }
}

TEST(DispatcherPackTest, RefusesNullBuffers) {
  RecordingDispatcher dispatcher(1, false);
  char out[16];
  LogCapture capture;
  // A null payload with a nonzero length and a null output are each refused and logged once.
  EXPECT_EQ(dispatcher->PackData(nullptr, 4, out, sizeof(out)), 0);
  EXPECT_EQ(dispatcher->PackData("abcd", 4, nullptr, 16), 0);
  EXPECT_EQ(capture.Count(LogLevel::Critical, "ChPackageDispatcher::PackData null buffer"), 2);
  // A null payload of length 0 is accepted and yields the bare 6-byte head.
  EXPECT_EQ(dispatcher->PackData(nullptr, 0, out, sizeof(out)), 6);
}

// Feeds the stream in blocks cut at the given offsets and checks, after every
// block, that exactly the frames ending inside the bytes fed so far were
// delivered, in order, and that nothing but waiting notices was reported.
::testing::AssertionResult FeedsWhole(const Settings& settings, const std::vector<std::string>& payloads,
                                      const std::vector<size_t>& cuts) {
  // cuts must be non-decreasing and no larger than the stream size, since each block is
  // stream.substr(fed, end - fed).
  RecordingDispatcher dispatcher(settings.lenMode, settings.useCrc);
  std::string stream;
  std::vector<size_t> frameEnds;
  for (const std::string& payload : payloads) {
    stream += dispatcher.Frame(payload);
    frameEnds.push_back(stream.size());
  }
  size_t fed = 0;
  std::vector<size_t> ends = cuts;
  // The final end feeds whatever remains, which may be nothing.
  ends.push_back(stream.size());
  for (size_t end : ends) {
    dispatcher->RecvData(stream.substr(fed, end - fed));
    fed = end;
    size_t complete = 0;
    while (complete < frameEnds.size() && frameEnds[complete] <= fed) ++complete;
    const std::vector<std::string> expected(payloads.begin(), payloads.begin() + static_cast<ptrdiff_t>(complete));
    // Checked after every block, so a payload delivered too early or too late fails as surely as a
    // lost one.
    if (dispatcher.payloads != expected) {
      return ::testing::AssertionFailure() << dispatcher.payloads.size() << " payloads after " << fed << " bytes, "
                                           << complete << " expected";
    }
  }
  // Only deliveries and waiting notices may appear; any refusal message or fatal event fails the
  // split.
  for (const std::string& event : dispatcher.events) {
    if (event.rfind("pack:", 0) != 0 && !IsWaiting(event)) {
      return ::testing::AssertionFailure() << "unexpected event " << event;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(DispatcherRecvTest, EverySplitIntoTwoAndThreeBlocksDeliversTheSamePayloadsInOrder) {
  // The empty payload and the bytes 0x00, 0xFF and 0xCC inside payloads test that cutting follows
  // the length field and not payload content.
  const std::vector<std::string> payloads = {kExamplePayload, "", std::string("\0\xFF\0", 3),
                                             std::string(20, '\xCC')};
  for (const Settings& settings : kAllSettings) {
    SCOPED_TRACE(Describe(settings));
    // A separate dispatcher only measures the stream, so every dispatcher under test starts empty.
    RecordingDispatcher sizing(settings.lenMode, settings.useCrc);
    size_t total = 0;
    for (const std::string& payload : payloads) total += sizing.Frame(payload).size();

    ASSERT_TRUE(FeedsWhole(settings, payloads, {}));
    // Both cuts run up to total inclusive, so empty blocks at the start, at the end and between
    // blocks are all tried.
    for (size_t first = 0; first <= total; ++first) {
      ASSERT_TRUE(FeedsWhole(settings, payloads, {first})) << "cut at " << first;
      for (size_t second = first; second <= total; ++second) {
        ASSERT_TRUE(FeedsWhole(settings, payloads, {first, second})) << "cuts at " << first << ", " << second;
      }
    }
  }
}

// Pulls every frame a cutter finds in block; the frame callback counts calls.
struct Pulled {
  std::vector<std::string> payloads;
  // The cut that ended the loop: End, or Refused with its cause.
  ChPackageDispatcher::Cut last;
};
Pulled PullAll(ChPackageDispatcher& dispatcher, const std::string& block) {
  Pulled pulled;
  ChPackageDispatcher::FrameCutter cutter(dispatcher, block);
  for (;;) {
    pulled.last = cutter.Next();
    // Stops at the first cut that is not a payload.
    if (pulled.last.kind != ChPackageDispatcher::Cut::Kind::Payload) break;
    pulled.payloads.emplace_back(pulled.last.payload);
  }
  // Asking a finished cutter again must keep returning End.
  EXPECT_EQ(cutter.Next().kind, ChPackageDispatcher::Cut::Kind::End) << "a finished cutter stays finished";
  return pulled;
}

TEST(DispatcherCutterTest, PullsEveryPayloadAcrossAnySplitWithoutTheFrameCallback) {
  const std::vector<std::string> payloads = {kExamplePayload, "", std::string(300, '\x5A')};
  RecordingDispatcher framing(1, false);
  std::string stream;
  for (const std::string& payload : payloads) stream += framing.Frame(payload);

  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    int callbacks = 0;
    // A fresh dispatcher for each cut, so whatever the first cutter leaves held belongs to this
    // run alone.
    ChPackageDispatcher dispatcher;
    dispatcher.SetPackCallback([](void* context, const std::string&) { ++*static_cast<int*>(context); }, &callbacks);
    std::vector<std::string> seen = PullAll(dispatcher, stream.substr(0, cut)).payloads;
    // The second cutter must continue the frame whose first bytes the first cutter held.
    const Pulled second = PullAll(dispatcher, stream.substr(cut));
    seen.insert(seen.end(), second.payloads.begin(), second.payloads.end());
    EXPECT_EQ(seen, payloads) << "cut at " << cut;
    EXPECT_EQ(second.last.kind, ChPackageDispatcher::Cut::Kind::End);
    EXPECT_EQ(dispatcher.GetHeldLength(), 0u);
    // Frames pulled through a cutter never reach the installed pack callback.
    EXPECT_EQ(callbacks, 0);
  }
}

TEST(DispatcherCutterTest, ARefusalNamesItsCauseAndTheBytesDroppedAndHoldsNothing) {
  RecordingDispatcher framing(1, false);
  const std::string good = framing.Frame("before");
  const std::string badMarker = Bytes({0x41, 0x42, 0x00, 0x00, 0x00, 0x00});
  // A length of 0x063FFFFB plus the 6-byte head is one byte over the 100 MiB limit.
  const std::string overLong = Bytes({0xFF, 0xCC, 0xFB, 0xFF, 0x3F, 0x06});
  const struct {
    std::string bad;
    ChPackageDispatcher::Refusal why;
  } cases[] = {{badMarker, ChPackageDispatcher::Refusal::BadMarker},
               {overLong, ChPackageDispatcher::Refusal::OverLongLength}};
  for (const auto& refusal : cases) {
    ChPackageDispatcher dispatcher;
    // 5 bytes are less than the head, so the first pull only holds them.
    const std::string half = good.substr(0, 5);
    PullAll(dispatcher, half);
    // The held frame completes first, then the bad bytes come, followed by a valid frame.
    const Pulled pulled = PullAll(dispatcher, good.substr(5) + refusal.bad + good);
    EXPECT_EQ(pulled.payloads, std::vector<std::string>{"before"});
    EXPECT_EQ(pulled.last.kind, ChPackageDispatcher::Cut::Kind::Refused);
    EXPECT_EQ(pulled.last.refusal, refusal.why);
    // droppedBytes counts everything from the refusal to the end of the block, the valid frame
    // after it included.
    EXPECT_EQ(pulled.last.droppedBytes, refusal.bad.size() + good.size());
    EXPECT_EQ(dispatcher.GetHeldLength(), 0u);
  }
}

TEST(DispatcherRecvTest, ThreeFramesAndHalfAFourthDeliverThreeAndHoldTheHalf) {
  RecordingDispatcher dispatcher(1, false);
  const std::string fourth = dispatcher.Frame("fourth");
  dispatcher->RecvData(dispatcher.Frame("one") + dispatcher.Frame("two") + dispatcher.Frame("three") +
                       fourth.substr(0, 8));
  // The 8 bytes of the fourth frame (head plus "fo") are held, and their notice comes after the
  // three deliveries.
  EXPECT_EQ(dispatcher.events, (std::vector<std::string>{"pack:one", "pack:two", "pack:three", Waiting("ffffffff", 8)}));
  dispatcher.events.clear();
  dispatcher->RecvData(fourth.substr(8));
  EXPECT_EQ(dispatcher.events, std::vector<std::string>{"pack:fourth"});
}

struct WaitCase {
  const char* name;
  Settings settings;
  std::string block;
  std::string message;
};

TEST(DispatcherRecvTest, AnIncompleteFrameIsHeldWithAWaitingNotice) {
  // Under CRC, a length of 4 is an empty payload, so 7 bytes stop inside the CRC. The last case is
  // a head of 104857594 + 6, exactly 100 MiB.
  const WaitCase cases[] = {
      {"inside the head", {1, false}, Bytes({0xFF, 0xCC, 0x0B}), Waiting("ffffffff", 3)},
      {"inside the payload", {1, false}, Bytes({0xFF, 0xCC, 0x0B, 0x00, 0x00, 0x00, 0x04}), Waiting("ffffffff", 7)},
      {"inside the CRC", {1, true}, Bytes({0xFF, 0xCC, 0x04, 0x00, 0x00, 0x00, 0xE2}), Waiting("ffffffff", 7)},
      {"a head too short to check", {1, false}, Bytes({0x41}), Waiting("41", 1)},
      {"a high first byte widened as signed", {0, false}, Bytes({0x80, 0x01}), Waiting("ffffff80", 2)},
      {"the longest frame accepted", {1, false}, Bytes({0xFF, 0xCC, 0xFA, 0xFF, 0x3F, 0x06}),
       Waiting("ffffffff", 6)},
  };
  for (const WaitCase& wait : cases) {
    SCOPED_TRACE(wait.name);
    RecordingDispatcher dispatcher(wait.settings.lenMode, wait.settings.useCrc);
    dispatcher->RecvData(wait.block);
    EXPECT_EQ(dispatcher.events, std::vector<std::string>{wait.message});
    // The held bytes are kept, not dropped: one more byte is waited for again.
    dispatcher.events.clear();
    // One zero byte keeps every case incomplete, so a second waiting notice must follow rather
    // than a delivery or a refusal.
    dispatcher->RecvData(std::string(1, '\0'));
    ASSERT_EQ(dispatcher.events.size(), 1u);
    EXPECT_TRUE(IsWaiting(dispatcher.events[0])) << dispatcher.events[0];
  }
}

TEST(DispatcherRecvTest, TheLongestFrameAcceptedIsDeliveredWholeOnceComplete) {
  // Length field 104857594 + the 6-byte head: exactly the 100 MiB limit.
  constexpr size_t kLongestField = 104857594;
  // 8 MiB blocks split the payload into 13 blocks, the last one shorter.
  constexpr size_t kChunk = 8 * 1024 * 1024;
  std::string payload(kLongestField, '\x5A');
  // Distinct first and last bytes catch a payload shifted or cut by one byte.
  payload.front() = '\x01';
  payload.back() = '\x02';
  RecordingDispatcher dispatcher(1, false);
  dispatcher->RecvData(Bytes({0xFF, 0xCC, 0xFA, 0xFF, 0x3F, 0x06}));
  for (size_t offset = 0; offset < payload.size(); offset += kChunk) {
    // Before the final block only waiting notices may appear.
    ASSERT_TRUE(std::all_of(dispatcher.events.begin(), dispatcher.events.end(), IsWaiting)) << "at " << offset;
    dispatcher->RecvData(payload.substr(offset, kChunk));
  }
  ASSERT_FALSE(dispatcher.events.empty());
  // Compared with ==, so a failure prints the size rather than 100 MiB of text.
  EXPECT_TRUE(dispatcher.events.back() == "pack:" + payload)
      << "last event of " << dispatcher.events.back().size() << " bytes";
  // Nothing of it is held back: the next frame comes out at once.
  dispatcher.events.clear();
  dispatcher->RecvData(dispatcher.Frame("next"));
  EXPECT_EQ(dispatcher.events, std::vector<std::string>{"pack:next"});
}

TEST(DispatcherRecvTest, ClearBufferDropsTheHeldBytes) {
  RecordingDispatcher dispatcher(1, false);
  const std::string frame = dispatcher.Frame("payload");
  // 9 bytes are the head plus 3 payload bytes; left held, they would take the start of the next
  // frame as the rest of their payload.
  dispatcher->RecvData(frame.substr(0, 9));
  dispatcher->ClearBuffer();
  dispatcher.events.clear();
  dispatcher->RecvData(frame);
  EXPECT_EQ(dispatcher.events, std::vector<std::string>{"pack:payload"});
}

TEST(DispatcherRecvTest, ALengthFieldOfZeroIsAnEmptyPayload) {
  RecordingDispatcher dispatcher(1, false);
  // A zero length field ends the frame right after the head.
  dispatcher->RecvData(Bytes({0xFF, 0xCC, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(dispatcher.events, std::vector<std::string>{"pack:"});
}

struct RefusalCase {
  const char* name;
  Settings settings;
  std::string badBytes;
  std::string message;
};

TEST(DispatcherRecvTest, AStreamThatCannotBeCutIsReportedAndDropped) {
  const RefusalCase cases[] = {
      {"wrong marker", {1, false}, Bytes({0x41, 0x42, 0x00, 0x00, 0x00, 0x00}), BadPack("4241")},
      {"wrong marker, 2-byte length", {0, true}, Bytes({0xFF, 0xCD, 0x04, 0x00}), BadPack("cdff")},
      {"one byte over the limit", {1, false}, Bytes({0xFF, 0xCC, 0xFB, 0xFF, 0x3F, 0x06}), TooLong("104857601")},
      {"the largest length field", {1, false}, Bytes({0xFF, 0xCC, 0xFF, 0xFF, 0xFF, 0xFF}), TooLong("4294967301")},
      {"no room for the CRC, length 0", {1, true}, Bytes({0xFF, 0xCC, 0x00, 0x00, 0x00, 0x00}), BadPack("0")},
      {"no room for the CRC, length 3", {1, true}, Bytes({0xFF, 0xCC, 0x03, 0x00, 0x00, 0x00, 1, 2, 3}),
       BadPack("3")},
      {"no room for the CRC, 2-byte length 2", {0, true}, Bytes({0xFF, 0xCC, 0x02, 0x00, 1, 2}), BadPack("2")},
  };
  for (const RefusalCase& refusal : cases) {
    SCOPED_TRACE(refusal.name);
    RecordingDispatcher dispatcher(refusal.settings.lenMode, refusal.settings.useCrc);
    const std::string good = dispatcher.Frame("before");
    dispatcher->RecvData(good + refusal.badBytes + good);
    // The valid frame after the bad bytes is dropped with them, and the fatal callback follows the
    // message.
    EXPECT_EQ(dispatcher.events, (std::vector<std::string>{"pack:before", refusal.message, "fatal"}));

    // Nothing was held: the next frame is delivered alone.
    dispatcher.events.clear();
    dispatcher->RecvData(dispatcher.Frame("after"));
    EXPECT_EQ(dispatcher.events, std::vector<std::string>{"pack:after"});
  }
}

struct Corruption {
  const char* name;
  size_t index;  // in the 4-byte-length frame of the example payload with the CRC on (21 bytes)
  // XORed into the byte at index.
  int mask;
};

TEST(DispatcherRecvTest, ACrcMismatchIsLoggedAndThrownAfterTheFramesBeforeIt) {
  const Corruption cases[] = {
      {"first payload bit", 6, 0x01},
      {"last payload bit", 16, 0x80},
      {"first CRC byte", 17, 0xFF},
      {"last CRC byte", 20, 0x01},
  };
  for (const Settings& settings : {Settings{1, true}, Settings{0, true}}) {
    for (const Corruption& corruption : cases) {
      SCOPED_TRACE(Describe(settings) + ", " + corruption.name);
      RecordingDispatcher dispatcher(settings.lenMode, settings.useCrc);
      std::string bad = dispatcher.Frame(kExamplePayload);
      // The lenMode 0 head is 2 bytes shorter, so every index moves down by 2.
      const size_t index = corruption.index - (settings.lenMode == 0 ? 2 : 0);
      bad[index] = static_cast<char>(bad[index] ^ corruption.mask);
      // The CRC covers the head and the payload, that is, all but the last 4 bytes.
      const size_t covered = bad.size() - 4;
      int32_t offset = static_cast<int32_t>(covered);
      const auto stored = static_cast<int32_t>(ReadDWord(bad.data(), offset));
      // The expected values come from zlib; they are cast to int32_t because the log prints both
      // with %d.
      const auto computed =
          static_cast<int32_t>(crc32(0, reinterpret_cast<const Bytef*>(bad.data()), static_cast<uInt>(covered)));

      LogCapture capture;
      try {
        // The throw ends the call, so "after" is never delivered.
        dispatcher->RecvData(dispatcher.Frame("before") + bad + dispatcher.Frame("after"));
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& error) {
        // The exception is a PackCrcError, caught through its std::runtime_error base.
        EXPECT_NE(dynamic_cast<const PackCrcError*>(&error), nullptr);
        EXPECT_STREQ(error.what(), "Pack CRC Error");
      }
      EXPECT_EQ(dispatcher.events, std::vector<std::string>{"pack:before"});
      EXPECT_EQ(capture.Texts(LogLevel::Error),
                std::vector<std::string>{FormatText("Pack CRC Error! curCRC = %d, packCRC = %d, pack = %s", computed,
                                                    stored, HexString(bad).c_str())});

      // Neither the corrupt frame nor the bytes after it stay held, so the next frame is delivered
      // alone.
      dispatcher.events.clear();
      dispatcher->RecvData(dispatcher.Frame("next"));
      EXPECT_EQ(dispatcher.events, std::vector<std::string>{"pack:next"});
    }
  }
}

TEST(DispatcherRecvTest, TheFilterSeesOnlyNewBytesAndItsRefusalDropsTheHeldOnesToo) {
  RecordingDispatcher dispatcher(1, false);
  dispatcher.recordFilterCalls = true;
  const std::string frame = dispatcher.Frame("payload");
  // 4 bytes are less than the head: the filter sees them, then a waiting notice follows.
  dispatcher->RecvData(frame.substr(0, 4));
  // The filter is shown only the new block, never the held bytes joined to it.
  dispatcher->RecvData(frame.substr(4));
  EXPECT_EQ(dispatcher.events, (std::vector<std::string>{"filter:" + frame.substr(0, 4), Waiting("ffffffff", 4),
                                                         "filter:" + frame.substr(4), "pack:payload"}));

  dispatcher.events.clear();
  dispatcher->RecvData(frame.substr(0, 9));
  dispatcher.filterAnswer = false;
  // A false answer drops this block and the 9 held bytes, with no notice or delivery.
  dispatcher->RecvData(frame.substr(9) + frame);
  dispatcher.filterAnswer = true;
  // The full frame is then delivered alone, which shows the held bytes were gone.
  dispatcher->RecvData(frame);
  EXPECT_EQ(dispatcher.events,
            (std::vector<std::string>{"filter:" + frame.substr(0, 9), Waiting("ffffffff", 9),
                                      "filter:" + frame.substr(9) + frame, "filter:" + frame, "pack:payload"}));
}

TEST(DispatcherRecvTest, RunsWithoutAnyCallbackInstalled) {
  IPackageDispatcher* dispatcher = NewPackageDispatcher();
  std::string frame(20, '\0');
  // PackData returns the frame length, so resize trims the 20-byte buffer to the frame.
  frame.resize(static_cast<size_t>(dispatcher->PackData("abc", 3, frame.data(), 20)));
  // Split frame, bad marker, overlong length and CRC refusal must each run with no callback
  // installed.
  dispatcher->RecvData(frame + frame.substr(0, 5));
  dispatcher->RecvData(frame.substr(5));
  dispatcher->RecvData(Bytes({0x41, 0x42, 0x00, 0x00, 0x00, 0x00}));
  dispatcher->RecvData(Bytes({0xFF, 0xCC, 0xFF, 0xFF, 0xFF, 0xFF}));
  dispatcher->SetUseCrc(true);
  dispatcher->RecvData(Bytes({0xFF, 0xCC, 0x00, 0x00, 0x00, 0x00}));
  // A CRC mismatch still throws even without callbacks.
  EXPECT_THROW(dispatcher->RecvData(Bytes({0xFF, 0xCC, 0x04, 0x00, 0x00, 0x00, 0, 0, 0, 0})), PackCrcError);
  FreePackageDispatcher(dispatcher);
}

}  // namespace
}  // namespace maplink::test
