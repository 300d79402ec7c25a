/*
 * Tests OneWayPackRec, which stores the packets of one direction as shared records. Each record
 * holds the bytes, upper-case hex text, a time stamp in two forms and a serial. The serial counts
 * every offered packet, even those dropped while recording is disabled. When a packet arrives
 * after kMaxPacks records, both lists are emptied and that packet starts a new one. A watch list
 * and a filter mode choose which records enter a separate view list. ApplyFilter rebuilds that
 * view, and ApplyFilterRows also reports a generation that changes when rows already shown may
 * change. A bound callback runs after each stored record that the filter would show.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "platform/Process.h"
#include "recorder/OneWayPackRec.h"
#include "common/Bytes.h"

namespace maplink {
namespace {

// "HH:MM:SS": two digits, a colon, two digits, a colon, two digits.
bool IsTimeOfDayText(const std::string& text) {
  // Length is checked first, so any text other than exactly eight characters fails before the
  // loop; "12:05:09" passes.
  if (text.size() != 8) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only positions 2 and 5 take a colon and every other position needs an ASCII digit, so
    // "1:05:09 " fails at position 1.
    const bool colon = i == 2 || i == 5;
    if (colon ? text[i] != ':' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

using test::Bytes;

// Serial numbers of the rows ApplyFilter chose, read through GetViewPack.
std::vector<uint32_t> ViewSerials(const OneWayPackRec& direction, int32_t rows) {
  std::vector<uint32_t> serials;
  for (int32_t row = 0; row < rows; ++row) {
    const auto record = direction.GetViewPack(row);
    // A missing row is given as serial 0, which no record has because serials start at 1, so
    // expected lists can mark an empty row with 0.
    serials.push_back(record ? record->m_Serial : 0);
  }
  return serials;
}

TEST(OneWayPackRecTest, RecordHoldsBytesHexTextTimeAndZeroedHeaderFields) {
  OneWayPackRec direction;
  direction.SetEnable(true);
  const std::string before = platform::LocalTimeOfDayText();
  const uint64_t beforeUs = platform::SystemTimeMicroseconds();
  direction.RecordPack(Bytes({0x01, 0xAB}));
  const uint64_t afterUs = platform::SystemTimeMicroseconds();
  const std::string after = platform::LocalTimeOfDayText();

  ASSERT_EQ(direction.GetPackCount(), 1);
  const auto record = direction.GetPack(0);
  ASSERT_NE(record, nullptr);
  // Each byte gives two upper-case hex digits and a space, including after the last byte.
  EXPECT_EQ(record->m_HexText, "01 AB ");
  EXPECT_EQ(record->m_Data, Bytes({0x01, 0xAB}));
  EXPECT_EQ(record->m_Serial, 1u);
  EXPECT_EQ(record->m_SessionID, 0u);
  EXPECT_EQ(record->m_PackOrder, 0);
  EXPECT_TRUE(IsTimeOfDayText(record->m_Time)) << record->m_Time;
  // The two clock samples around RecordPack bound the record's stamp.
  EXPECT_LE(beforeUs, record->m_TimeUs);
  EXPECT_LE(record->m_TimeUs, afterUs);
  // Formatting m_TimeUs again must give m_Time, so both come from a single clock reading.
  EXPECT_EQ(record->m_Time, platform::LocalTimeOfDayText(record->m_TimeUs)) << "one instant, two forms";
  // Text times only order within one day: "23:59:59" before and "00:00:00" after would make before
  // > after, so the bounds are skipped then.
  if (before <= after) {  // not across midnight
    EXPECT_LE(before, record->m_Time);
    EXPECT_LE(record->m_Time, after);
  }
}

TEST(OneWayPackRecTest, PacketsOfferedWhileDisabledAreCountedButNotStored) {
  OneWayPackRec direction;
  EXPECT_FALSE(direction.IsEnabled());
  for (int i = 0; i < 5; ++i) direction.RecordPack("x");
  EXPECT_EQ(direction.GetPackCount(), 0);

  direction.SetEnable(true);
  direction.RecordPack("y");
  ASSERT_EQ(direction.GetPackCount(), 1);
  // The five packets offered while disabled still advanced the serial, so the first stored record
  // gets 6.
  EXPECT_EQ(direction.GetPack(0)->m_Serial, 6u);

  direction.SetEnable(false);
  direction.RecordPack("z");
  EXPECT_EQ(direction.GetPackCount(), 1) << "disabling keeps what was stored";
  EXPECT_EQ(direction.GetPack(0)->m_Data, "y");
}

TEST(OneWayPackRecTest, PacketAfterTheLimitEmptiesBothListsAndStartsANewOne) {
  OneWayPackRec direction;
  direction.SetEnable(true);
  // Even i records 0x11 and odd i records 0x22, so exactly half of the kMaxPacks records have hex
  // text "22 ".
  for (size_t i = 0; i < OneWayPackRec::kMaxPacks; ++i) direction.RecordPack(i % 2 == 0 ? "\x11" : "\x22");
  ASSERT_EQ(direction.GetPackCount(), 100000);
  EXPECT_EQ(direction.GetPack(0)->m_Serial, 1u);
  EXPECT_EQ(direction.GetPack(99999)->m_Serial, 100000u);

  direction.AddWatch("22");
  direction.SetFilterMode(wfShowMatch);
  ASSERT_EQ(direction.ApplyFilter(), 50000);
  // Row 49999 is the last 0x22 record, serial 100000; the pointer is kept across the clear below.
  const auto heldByReader = direction.GetViewPack(49999);

  // This packet is one past the limit, so both lists are emptied and it becomes the first record
  // of a new list, with the serial still counting on.
  direction.RecordPack("\x33");
  ASSERT_EQ(direction.GetPackCount(), 1);
  EXPECT_EQ(direction.GetPack(0)->m_Serial, 100001u);
  EXPECT_EQ(direction.GetPack(0)->m_Data, "\x33");
  EXPECT_EQ(direction.GetViewPack(0), nullptr) << "the view was emptied with the records";
  ASSERT_NE(heldByReader, nullptr);
  // Records are shared, so a pointer taken before the clear stays valid.
  EXPECT_EQ(heldByReader->m_Serial, 100000u) << "a record a reader holds outlives the clear";
  EXPECT_EQ(heldByReader->m_HexText, "22 ");
}

TEST(OneWayPackRecTest, ClearPacksEmptiesBothListsAndKeepsCounting) {
  OneWayPackRec direction;
  direction.SetEnable(true);
  for (int i = 0; i < 3; ++i) direction.RecordPack("a");
  direction.AddWatch("61");
  direction.SetFilterMode(wfShowMatch);
  // "a" is byte 0x61, hex text "61 ", so the watch "61" matches all three records.
  ASSERT_EQ(direction.ApplyFilter(), 3);

  direction.ClearPacks();
  EXPECT_EQ(direction.GetPackCount(), 0);
  EXPECT_EQ(direction.GetPack(0), nullptr);
  EXPECT_EQ(direction.GetViewPack(0), nullptr);

  direction.RecordPack("a");
  // Three serials were used before the clear, so counting resumes at 4.
  EXPECT_EQ(direction.GetPack(0)->m_Serial, 4u);
  EXPECT_EQ(direction.ApplyFilter(), 1);
  EXPECT_EQ(ViewSerials(direction, 1), std::vector<uint32_t>{4});
}

// Four packets whose hex texts are "01 AB ", "AB CD EF ", "" and "10 20 ".
const std::string kPackets[] = {Bytes({0x01, 0xAB}), Bytes({0xAB, 0xCD, 0xEF}), "", Bytes({0x10, 0x20})};

TEST(OneWayPackRecTest, FilterModesShowAndNotifyTheRecordsTheirWatchStringsSelect) {
  // One scenario: the watch list, the mode, and the serials the view and the notification should
  // both give.
  struct Case {
    const char* name;
    std::vector<std::string> watch;
    WatchFilterMode mode;
    std::vector<uint32_t> shown;  // serials, in order
  };
  // The cases show matching as a case-sensitive substring search of the hex text. It may cross the
  // space between bytes or include the trailing blank. An empty watch string never matches, and a
  // match by any string of the list counts.
  const Case cases[] = {
      {"no filter", {"AB"}, wfNone, {1, 2, 3, 4}},
      {"hide, empty watch list", {}, wfHideMatch, {1, 2, 3, 4}},
      {"show, empty watch list", {}, wfShowMatch, {}},
      {"hide matches", {"AB"}, wfHideMatch, {3, 4}},
      {"show matches", {"AB"}, wfShowMatch, {1, 2}},
      {"lower case never matches", {"ab"}, wfShowMatch, {}},
      {"lower case hides nothing", {"ab"}, wfHideMatch, {1, 2, 3, 4}},
      {"across the space between bytes", {"B C"}, wfShowMatch, {2}},
      {"from the middle of a byte", {"1 A"}, wfShowMatch, {1}},
      {"trailing blank of the last byte", {"20 "}, wfShowMatch, {4}},
      {"empty watch string matches nothing", {""}, wfShowMatch, {}},
      {"any string of the list", {"", "FF", "20"}, wfShowMatch, {4}},
      {"empty packet matches no string", {"AB", "CD", "10"}, wfHideMatch, {3}},
  };
  for (const Case& c : cases) {
    OneWayPackRec direction;
    direction.SetEnable(true);
    for (const std::string& watch : c.watch) direction.AddWatch(watch);
    ASSERT_TRUE(direction.SetFilterMode(c.mode));
    std::vector<uint32_t> notified;
    // The callback reads the newest record, so notified collects the serial of every record the
    // filter lets through at recording time.
    direction.SetOnNewPack(
        [&] { notified.push_back(direction.GetPack(direction.GetPackCount() - 1)->m_Serial); });

    for (const std::string& packet : kPackets) direction.RecordPack(packet);

    EXPECT_EQ(notified, c.shown) << c.name;
    const int32_t rows = direction.ApplyFilter();
    EXPECT_EQ(ViewSerials(direction, rows), c.shown) << c.name;
    EXPECT_EQ(direction.GetViewPack(rows), nullptr) << c.name;
    // Rows past the end and negative rows both give null.
    EXPECT_EQ(direction.GetViewPack(-1), nullptr) << c.name;
    // wfNone shows every record whatever MatchesWatch says, so the match check below only holds
    // for the two filtering modes.
    if (c.mode == wfNone) continue;
    for (int32_t i = 0; i < direction.GetPackCount(); ++i) {
      const auto record = direction.GetPack(i);
      const bool shown = std::find(c.shown.begin(), c.shown.end(), record->m_Serial) != c.shown.end();
      // Under wfShowMatch a shown record matches; under wfHideMatch a shown record does not. For
      // example, hiding "AB" shows serial 3, so it must not match.
      EXPECT_EQ(direction.MatchesWatch(*record), shown == (c.mode == wfShowMatch))
          << c.name << ", serial " << record->m_Serial;
    }
  }
}

TEST(OneWayPackRecTest, EmptyPacketGivesAnEmptyRecord) {
  OneWayPackRec direction;
  direction.SetEnable(true);
  direction.RecordPack("");
  const auto record = direction.GetPack(0);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->m_HexText, "");
  EXPECT_EQ(record->m_Data.size(), 0u);
}

TEST(OneWayPackRecTest, ViewChangesOnlyWhenTheFilterIsApplied) {
  OneWayPackRec direction;
  direction.SetEnable(true);
  for (const std::string& packet : kPackets) direction.RecordPack(packet);
  direction.AddWatch("AB");
  direction.SetFilterMode(wfShowMatch);
  ASSERT_EQ(direction.ApplyFilter(), 2);

  direction.AddWatch("20");
  // Serial 5 has hex "AB " and would match, but it is not added until ApplyFilter runs.
  direction.RecordPack(Bytes({0xAB}));
  // The view still holds serials 1 and 2 from the last ApplyFilter, and row 2 is empty.
  EXPECT_EQ(ViewSerials(direction, 3), (std::vector<uint32_t>{1, 2, 0}))
      << "watch edits and new records wait";
  direction.SetFilterMode(wfHideMatch);
  EXPECT_EQ(ViewSerials(direction, 3), (std::vector<uint32_t>{1, 2, 0})) << "a mode change waits too";

  direction.SetFilterMode(wfNone);
  // Under wfNone GetViewPack reads the records directly, so all five rows show without
  // ApplyFilter.
  EXPECT_EQ(ViewSerials(direction, 5), (std::vector<uint32_t>{1, 2, 3, 4, 5})) << "wfNone reads the records";

  direction.SetFilterMode(wfShowMatch);
  // With watches "AB" and "20", only serial 3, the empty packet, fails to match.
  ASSERT_EQ(direction.ApplyFilter(), 4);
  EXPECT_EQ(ViewSerials(direction, 4), (std::vector<uint32_t>{1, 2, 4, 5}));
}

// ApplyFilter scans only the records added since its last call while the
// filter stays the same; whatever happens in between, its view must equal a
// scan of every record.
TEST(OneWayPackRecTest, ViewAlwaysEqualsAScanOfEveryRecord) {
  OneWayPackRec direction;
  direction.SetEnable(true);
  // A fixed seed makes any failing step repeatable.
  std::mt19937 random(7);
  const std::string watches[] = {"AB", "1", "CD EF", "zz"};
  const WatchFilterMode modes[] = {wfNone, wfHideMatch, wfShowMatch};
  for (int step = 0; step < 2000; ++step) {
    // Values 4 to 7 record a packet, so about half the steps add records; a clear needs value 3
    // and then one chance in ten, which lets long lists build up.
    switch (random() % 8) {
      case 0:
        direction.AddWatch(watches[random() % 4]);
        break;
      case 1:
        // Positions may be past the end of the list, and DeleteWatch ignores those.
        direction.DeleteWatch(static_cast<int32_t>(random() % 3));
        break;
      case 2:
        direction.SetFilterMode(modes[random() % 3]);
        break;
      case 3:
        if (random() % 10 == 0) direction.ClearPacks();
        break;
      default:
        direction.RecordPack(kPackets[random() % 4]);
        break;
    }
    // ApplyFilter runs on about one step in three, so several changes of each kind pile up between
    // calls.
    if (random() % 3 != 0) continue;

    const int32_t rows = direction.ApplyFilter();
    std::vector<uint32_t> expected;
    // The expected view is rebuilt from scratch with MatchesWatch and the current mode, with no
    // use of the incremental path.
    for (int32_t i = 0; i < direction.GetPackCount(); ++i) {
      const auto record = direction.GetPack(i);
      const bool matches = direction.MatchesWatch(*record);
      const WatchFilterMode mode = direction.GetFilterMode();
      if (mode == wfNone || (mode == wfHideMatch && !matches) || (mode == wfShowMatch && matches)) {
        expected.push_back(record->m_Serial);
      }
    }
    ASSERT_EQ(ViewSerials(direction, rows), expected) << "step " << step;
  }
}

TEST(OneWayPackRecTest, WatchListKeepsOrderAndDuplicatesAndIgnoresPositionsOutside) {
  OneWayPackRec direction;
  // Duplicates, lower case and the empty string are all stored as given.
  for (const char* watch : {"AB", "ab", "AB", ""}) direction.AddWatch(watch);
  ASSERT_EQ(direction.GetWatchCount(), 4);
  EXPECT_EQ(direction.GetWatch(1), "ab") << "kept as entered";
  EXPECT_EQ(direction.GetWatch(2), "AB");

  for (int32_t position : {-1, 4, 100}) direction.DeleteWatch(position);
  EXPECT_EQ(direction.GetWatchCount(), 4);
  // A position outside the list reads as the empty string.
  EXPECT_EQ(direction.GetWatch(-1), "");
  EXPECT_EQ(direction.GetWatch(4), "");

  direction.DeleteWatch(0);
  EXPECT_EQ(direction.GetWatchCount(), 3);
  EXPECT_EQ(direction.GetWatch(0), "ab");

  direction.ClearWatch();
  EXPECT_EQ(direction.GetWatchCount(), 0);
}

TEST(OneWayPackRecTest, UnknownFilterModeIsRefusedAndLogged) {
  test::LogCapture capture;
  OneWayPackRec direction;
  ASSERT_TRUE(direction.SetFilterMode(wfShowMatch));
  // Values outside the three modes return false, leave the mode unchanged and log one warning
  // each, naming the number.
  EXPECT_FALSE(direction.SetFilterMode(static_cast<WatchFilterMode>(3)));
  EXPECT_FALSE(direction.SetFilterMode(static_cast<WatchFilterMode>(-1)));
  EXPECT_EQ(direction.GetFilterMode(), wfShowMatch);
  EXPECT_EQ(capture.Count(test::LogLevel::Warn, "unknown filter mode 3"), 1);
  EXPECT_EQ(capture.Count(test::LogLevel::Warn, "unknown filter mode -1"), 1);
}

TEST(OneWayPackRecTest, OnlyTheNotificationBoundLastIsCalled) {
  OneWayPackRec direction;
  direction.SetEnable(true);
  int first = 0;
  int second = 0;
  // With no callback bound, the record is still stored.
  direction.RecordPack("unbound");

  direction.SetOnNewPack([&] { ++first; });
  direction.RecordPack("a");
  direction.SetOnNewPack([&] { ++second; });
  direction.RecordPack("b");
  // Binding nullptr unbinds, so "c" notifies no one but is still stored: four records in all.
  direction.SetOnNewPack(nullptr);
  direction.RecordPack("c");

  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(direction.GetPackCount(), 4);
}

TEST(OneWayPackRecTest, NotificationMayCallBackIntoItsDirection) {
  OneWayPackRec direction;
  direction.SetEnable(true);
  int32_t rowsSeen = -1;
  // The callback calls back into the same object while RecordPack is still running.
  direction.SetOnNewPack([&] { rowsSeen = direction.ApplyFilter(); });
  direction.RecordPack("a");
  direction.RecordPack("b");
  // After "b", ApplyFilter already sees two records, so storage happens before the call.
  EXPECT_EQ(rowsSeen, 2) << "the new record is stored before the notification runs";
}

// A window tells rows appended to its list from a new list by the
// generation: it stays while records are only added, and changes whenever a
// row shown before may now show another record.
TEST(OneWayPackRecTest, GenerationChangesExactlyWhenShownRowsMayChange) {
  OneWayPackRec direction;
  direction.SetEnable(true);
  direction.RecordPack("\x01");
  // One change, whether it must give a new generation, and the row count expected after it.
  struct Step {
    const char* what;
    std::function<void(OneWayPackRec&)> change;
    bool newList;
    int32_t rows;
  };
  // Under wfHideMatch with "AB", serial 2 is hidden and one row is left. Recording 0x02 appends a
  // row and keeps the generation. The watch "02" then hides serial 3, which needs a new list.
  // Setting the same mode again changes nothing. Leaving a filter for wfNone also counts as a new
  // list.
  const Step kSteps[] = {
      {"records appended", [](OneWayPackRec& d) { d.RecordPack("\xAB"); }, false, 2},
      {"a watch string under wfNone", [](OneWayPackRec& d) { d.AddWatch("AB"); }, false, 2},
      {"a filter", [](OneWayPackRec& d) { d.SetFilterMode(wfHideMatch); }, true, 1},
      {"records appended under the filter", [](OneWayPackRec& d) { d.RecordPack("\x02"); }, false, 2},
      {"a watch string under the filter", [](OneWayPackRec& d) { d.AddWatch("02"); }, true, 1},
      {"the same mode again", [](OneWayPackRec& d) { d.SetFilterMode(wfHideMatch); }, false, 1},
      {"a clear", [](OneWayPackRec& d) { d.ClearPacks(); }, true, 0},
      {"back to wfNone", [](OneWayPackRec& d) { d.SetFilterMode(wfNone); }, true, 0},
  };
  uint64_t generation = direction.ApplyFilterRows().generation;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.what);
    step.change(direction);
    const OneWayPackRec::ViewRows rows = direction.ApplyFilterRows();
    EXPECT_EQ(rows.generation != generation, step.newList);
    EXPECT_EQ(rows.count, step.rows);
    EXPECT_EQ(direction.ApplyFilterRows().generation, rows.generation) << "a second call changes nothing";
    generation = rows.generation;
  }

  // The limit starts a new list on the recording thread's side.
  for (size_t i = 0; i <= OneWayPackRec::kMaxPacks; ++i) direction.RecordPack("\x03");
  const OneWayPackRec::ViewRows rows = direction.ApplyFilterRows();
  EXPECT_NE(rows.generation, generation);
  EXPECT_EQ(rows.count, 1);
}

}  // namespace
}  // namespace maplink
