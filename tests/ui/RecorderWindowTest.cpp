// The recorder window on the offscreen platform: its controls and names,
// the recorder and direction tabs, the live refresh through the timer, the
// filter boxes, the watch list, copy, clear and output, the record limit
// while shown, following new records, and the record's tooltip.

#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <thread>

#include "RecorderWindowFixture.h"
#include "common/Bytes.h"
#include "common/WaitUntil.h"
#include "common/PcapngBlocks.h"
#include "support/CommFunc.h"

namespace maplink {
namespace {

using test::LogLevel;
using test::Text;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Every test here runs on the fixture's own manager and window, so recorders, directions and
// dialog answers start empty for each test and are checked only through the window's controls and
// the recorders' getters.
class RecorderWindowTest : public test::RecorderWindowFixture {
 protected:
  // The window on one recorder ("link"), its received packets shown and
  // recorded.
  OneWayPackRec& ShowLinkRecv() {
    // One recorder with a tab at position 0; with no second tab, showing leaves tab 0 selected, so
    // the window shows this recorder's receive direction.
    ShowWithRecorders({"link"});
    OneWayPackRec& recv = Direction(0, false);
    // Enabled after showing so that the tests' RecordPack calls are kept; a disabled direction
    // records nothing.
    recv.SetEnable(true);
    return recv;
  }
  void ClickTab(const char* barName, int tab) {
    QTabBar& bar = Find<QTabBar>(barName);
    // A real mouse click at the tab's centre, so the change goes through the bar as a person's
    // would; the program's own SelectRecorderTab is shown elsewhere to raise no change.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.tabRect(tab).center());
  }
  std::vector<std::string> TabCaptions(const char* barName) {
    QTabBar& bar = Find<QTabBar>(barName);
    std::vector<std::string> captions;
    // Captions in tab order, so ElementsAre also checks the order the tabs were added in.
    for (int tab = 0; tab < bar.count(); ++tab) captions.push_back(bar.tabText(tab).toStdString());
    return captions;
  }
  std::string ReadFile(const QString& path) {
    QFile file(path);
    // EXPECT rather than ASSERT: a file that cannot be opened yields an empty string, and the
    // caller's comparison then fails with the content in view.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll().toStdString();
  }
};

using test::Bytes;

// Names, classes, parents and captions are checked by their object names, which the fixture's Find
// and Trigger helpers depend on.
TEST_F(RecorderWindowTest, TheWindowAndEveryControlCarryTheirNamesAndCaptions) {
  TPackRecoderFrm& form = Form();
  EXPECT_EQ(form.objectName().toStdString(), "PackRecoderFrm");
  EXPECT_EQ(form.windowTitle().toStdString(), "封包记录");
  EXPECT_TRUE(form.isWindow());
  EXPECT_FALSE(form.isVisible()) << "created hidden";
  // The size the window is created with, before any layout or resize by the tests.
  EXPECT_EQ(form.size(), QSize(520, 464));

  struct Control {
    const char* name;
    const char* className;
    const char* parentName;
    const char* caption;
  };
  // Controls that are neither buttons nor group boxes carry an empty caption, because the loop
  // below leaves caption empty for them.
  const Control kControls[] = {
      {"tcPackType", "QTabBar", "PackRecoderFrm", ""},
      {"tsPack", "QTabBar", "PackRecoderFrm", ""},
      {"GroupBox1", "QGroupBox", "PackRecoderFrm", "PackWatch"},
      {"cbEnable", "QCheckBox", "GroupBox1", "EnableWatch"},
      {"cbSelWatch", "QCheckBox", "GroupBox1", "EnableFilter"},
      {"cbDisSelWatch", "QCheckBox", "GroupBox1", "ConverseFilter"},
      {"cbEnableAll", "QCheckBox", "PackRecoderFrm", "EnableAllRec"},
      {"lvAttention", "QTableView", "GroupBox1", ""},
      {"lvPack", "QTableView", "PackRecoderFrm", ""},
      {"btAdd", "QPushButton", "GroupBox1", "AddFilter"},
      {"btDel", "QPushButton", "GroupBox1", "Del"},
      {"btClear", "QPushButton", "GroupBox1", "Clear"},
      {"pmData", "QMenu", "PackRecoderFrm", ""},
  };
  for (const Control& control : kControls) {
    SCOPED_TRACE(control.name);
    // findChild for QWidget also finds the QMenu, which is a widget; the timer is not, so it is
    // looked up on its own further down.
    auto* widget = form.findChild<QWidget*>(QString::fromLatin1(control.name));
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), control.className);
    // Every control in the table has a parent widget, so parentWidget() is not null here; the
    // watch controls sit in the group box and the rest directly on the form.
    EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), control.parentName);
    std::string caption;
    // Check boxes and push buttons are QAbstractButton, so their text is the caption; group boxes
    // use their title instead.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) caption = button->text().toStdString();
    if (auto* box = qobject_cast<QGroupBox*>(widget)) caption = box->title().toStdString();
    EXPECT_EQ(caption, control.caption);
  }
  // The direction bar always has its two tabs, with receive at index 0 selected; the recorder bar
  // is empty until a recorder is added with a tab.
  EXPECT_THAT(TabCaptions("tsPack"), ElementsAre("Recv", "Send"));
  EXPECT_EQ(Find<QTabBar>("tsPack").currentIndex(), 0);
  EXPECT_EQ(Find<QTabBar>("tcPackType").count(), 0);

  std::vector<std::string> items;
  for (QAction* action : Find<QMenu>("pmData").actions()) {
    items.push_back(action->objectName().toStdString() + " " + action->text().toStdString());
  }
  // Each item's object name and text, in menu order; Trigger finds items by these object names,
  // odd ones such as niOutput included.
  EXPECT_THAT(items, ElementsAre("miCopy 复制", "miClear 清空", "niOutput 输出", "miOutputPcapng 输出 pcapng"));
  EXPECT_EQ(PackList().contextMenuPolicy(), Qt::CustomContextMenu);

  // The timer runs at 10 ms from creation; it is what carries new records into the list, which is
  // why later tests run events or wait before counting rows.
  auto& timer = Find<QTimer>("Timer1");
  EXPECT_EQ(timer.interval(), 10);
  EXPECT_TRUE(timer.isActive()) << "running from creation";

  std::vector<std::string> columns;
  for (int column = 0; column < PackList().model()->columnCount(); ++column) {
    columns.push_back(Text(PackList().model()->headerData(column, Qt::Horizontal)));
  }
  EXPECT_THAT(columns, ElementsAre("序号", "SessionID", "PackOrder", "时间", "长度", "信息"));
  // The time column is set to 80 pixels; the information column is sized by the layout test at the
  // end instead.
  EXPECT_EQ(PackList().columnWidth(PackListModel::kTimeColumn), 80);
  EXPECT_EQ(WatchList().model()->columnCount(), 1);
  EXPECT_EQ(Text(WatchList().model()->headerData(0, Qt::Horizontal)), "Str");
  EXPECT_TRUE(WatchList().horizontalHeader()->isHidden());
  EXPECT_EQ(WatchList().columnWidth(0), 350);
  // Both lists are read-only and select whole rows, which copy, delete and the scroll-holding
  // tests rely on.
  for (QTableView* list : {&PackList(), &WatchList()}) {
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(list->showGrid());
  }
}

TEST_F(RecorderWindowTest, OneWindowAtMostAndDestroyWithoutOneDoesNothing) {
  // Destroying when there is no window is a no-op, and a second CreateForm keeps the first window
  // rather than making another.
  m_Window.DestroyForm();
  EXPECT_EQ(m_Window.Form(), nullptr);
  m_Window.CreateForm();
  TPackRecoderFrm* first = m_Window.Form();
  m_Window.CreateForm();
  EXPECT_EQ(m_Window.Form(), first);
  m_Window.DestroyForm();
  EXPECT_EQ(m_Window.Form(), nullptr);

  // A new window starts without tabs; recorders and records stay.
  m_Window.AddRecorder("link", 3, true);
  // The recorder added with a tab outlives its window; the window that ShowForm then creates
  // starts with no recorder tabs, so nothing is shown and no warning is logged.
  m_Window.DestroyForm();
  m_Window.ShowForm();
  EXPECT_EQ(Find<QTabBar>("tcPackType").count(), 0);
  EXPECT_EQ(m_Manager.GetRecorderCount(), 1);
  EXPECT_EQ(Form().CurrentRecorder(), nullptr);
  EXPECT_EQ(PackRows(), 0);
  EXPECT_TRUE(m_Capture.Texts(LogLevel::Warn).empty());
}

TEST_F(RecorderWindowTest, AddRecorderMakesTheWindowHiddenOnlyWhenAskedTo) {
  // Without a tab no window is made, yet the manager still holds the recorder.
  m_Window.AddRecorder("no tab", 7, false);
  EXPECT_EQ(m_Window.Form(), nullptr);
  EXPECT_EQ(m_Manager.GetRecorderCount(), 1);

  // Asking for a tab creates the window, but hidden; only ShowForm makes it visible.
  m_Window.AddRecorder("tab", 8, true);
  ASSERT_NE(m_Window.Form(), nullptr);
  EXPECT_FALSE(m_Window.Form()->isVisible());
  EXPECT_THAT(TabCaptions("tcPackType"), ElementsAre("tab"));
  // Tab 0 shows the recorder at position 0: the one added without a tab.
  m_Window.ShowForm();
  // ShowForm selects the second recorder tab only when there is one; with a single tab index 0
  // stays selected.
  EXPECT_EQ(Find<QTabBar>("tcPackType").currentIndex(), 0) << "no second tab to select";
  // Tab 0 maps to manager position 0, which is recorder 7, the one added without a tab, not
  // recorder 8 that owns the tab.
  EXPECT_EQ(Form().CurrentRecorder(), &m_Manager.FindRecorder(7)->GetRecvRecorder());
}

TEST_F(RecorderWindowTest, CallsOffTheDisplayThreadLeaveTheWindowAloneButStillRecord) {
  // Five calls are made from a thread that is not the application's; the log must hold exactly
  // four of the warning, while the recorder is still added and SetEnableAll still switches it and
  // returns 1 for the one recorder.
  std::thread other([&] {
    m_Window.CreateForm();
    m_Window.ShowForm();
    m_Window.AddRecorder("link", 3, true);
    m_Window.DestroyForm();
    EXPECT_EQ(m_Window.SetEnableAll(true), 1);
  });
  // Joined before any check, so the other thread's work is finished and visible here.
  other.join();
  EXPECT_EQ(m_Window.Form(), nullptr);
  EXPECT_EQ(m_Capture.Count(LogLevel::Warn, "called off the QApplication's thread"), 4);
  ASSERT_NE(m_Manager.FindRecorder(3), nullptr) << "the recorder is added without a tab";
  EXPECT_TRUE(m_Manager.FindRecorder(3)->GetSendRecorder().IsEnabled());
}

TEST_F(RecorderWindowTest, DestroyedFromInsideItsOwnDialogTheWindowGoesOnceTheHandlerHasReturned) {
  OneWayPackRec& recv = ShowLinkRecv();
  // A QPointer goes null when the object is deleted, which shows when the old window actually
  // goes.
  const QPointer<TPackRecoderFrm> form = m_Window.Form();
  m_Answers.watchStrings = {QStringLiteral("AB")};
  // Destroying the window while the add-watch question is up stands for a host's timer running
  // inside the dialog's event loop.
  m_Answers.whileAsking = [&] { m_Window.DestroyForm(); };
  Find<QPushButton>("btAdd").click();
  // Form() is null at once, yet the click handler still added the watch, so the window object
  // itself waited for deferred deletion.
  EXPECT_EQ(m_Window.Form(), nullptr);
  EXPECT_EQ(recv.GetWatchCount(), 1) << "the handler finished on a window still there";
  // Flushing deferred deletions is what finally deletes the old window.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(form.isNull());

  // A new window holds the notification; the old one going later leaves it.
  m_Answers.whileAsking = nullptr;
  // The new window's tab 0 again shows position 0, the link's receive direction, so a record there
  // must reach the new list even though the old window was deleted after it came up.
  m_Window.AddRecorder("again", 9, true);  // tab 0 shows the link's recorder again
  m_Window.ShowForm();
  recv.RecordPack("x");
  EXPECT_TRUE(WaitForPackRows(1));
}

TEST_F(RecorderWindowTest, ShowFormOpensOnTheSecondRecorderTab) {
  // Three recorders at positions 0 to 2; showing selects tab index 1, and the direction bar's
  // default makes it position 1's receive direction.
  ShowWithRecorders({"first", "second", "third"});
  EXPECT_TRUE(Form().isVisible());
  EXPECT_EQ(Find<QTabBar>("tcPackType").currentIndex(), 1);
  EXPECT_EQ(Form().CurrentRecorder(), &Direction(1, false));
}

TEST_F(RecorderWindowTest, ANullNameGivesAnEmptyCaptionAndAWarning) {
  // A null name still adds the recorder and its tab, with an empty caption, and logs one warning;
  // the next name is unaffected.
  m_Window.AddRecorder(nullptr, 1, true);
  m_Window.AddRecorder("封包", 2, true);
  EXPECT_THAT(TabCaptions("tcPackType"), ElementsAre("", "封包"));
  EXPECT_EQ(m_Capture.Count(LogLevel::Warn, "PackRecorder_AddRecorder: no name given"), 1);
}

TEST_F(RecorderWindowTest, TabClicksChooseTheDirectionAndMoveItsNotification) {
  ShowWithRecorders({"first", "second"});
  // Both directions of both recorders record, so only the shown direction can explain a row in the
  // list.
  for (int position = 0; position < 2; ++position) {
    Direction(position, false).SetEnable(true);
    Direction(position, true).SetEnable(true);
  }
  // Clicking recorder tab 0 keeps the direction bar on receive; the next click moves it to send on
  // the same recorder.
  ClickTab("tcPackType", 0);
  EXPECT_EQ(Form().CurrentRecorder(), &Direction(0, false));
  ClickTab("tsPack", 1);
  EXPECT_EQ(Form().CurrentRecorder(), &Direction(0, true));

  // Only the shown direction wakes the list.
  Direction(0, false).RecordPack("recv");
  Direction(1, true).RecordPack("other");
  // 50 ms is five timer periods, time enough for a stray refresh to show up.
  QTest::qWait(50);
  EXPECT_EQ(PackRows(), 0);
  Direction(0, true).RecordPack("send");
  EXPECT_TRUE(WaitForPackRows(1));
  // The information cell holds the hex text of the bytes recorded.
  EXPECT_EQ(PackCell(0, PackListModel::kInfoColumn), HexString(std::string("send")));

  // A selection made by the program raises no change.
  Form().SelectRecorderTab(1);
  EXPECT_EQ(Find<QTabBar>("tcPackType").currentIndex(), 1);
  EXPECT_EQ(Form().CurrentRecorder(), &Direction(0, true));
}

TEST_F(RecorderWindowTest, NewRecordsReachTheListThroughTheTimer) {
  OneWayPackRec& recv = ShowLinkRecv();
  WatchModels();
  // Two bytes, then an empty packet, to see both a normal row and a zero-length row.
  recv.RecordPack(Bytes({0x01, 0xAB}));
  recv.RecordPack("");
  // Checked before any events run: rows appear only when the display thread's timer refreshes the
  // list.
  EXPECT_EQ(PackRows(), 0) << "the recording thread never touches the list";
  ASSERT_TRUE(WaitForPackRows(2));
  const std::string time = recv.GetPack(0)->m_Time;
  std::vector<std::string> row;
  for (int column = 0; column < PackListModel::kColumnCount; ++column) row.push_back(PackCell(0, column));
  // Serial 1, session 0x0 and order 0 for bytes that are not a frame, the record's own time,
  // length 2, and the hex text with its trailing space.
  EXPECT_THAT(row, ElementsAre("1", "0x0", "0", time, "2", "01 AB "));
  EXPECT_EQ(PackCell(1, PackListModel::kLengthColumn), "0");
  EXPECT_EQ(PackCell(1, PackListModel::kInfoColumn), "");

  // Once disabled the direction keeps nothing, so after five timer periods the list still holds
  // two rows.
  recv.SetEnable(false);
  recv.RecordPack("skipped");
  QTest::qWait(50);
  EXPECT_EQ(PackRows(), 2);
}

TEST_F(RecorderWindowTest, FilterBoxesSetTheModeAndConverseFilterKeepsItsMarkWhileDisabled) {
  OneWayPackRec& recv = ShowLinkRecv();
  // With watch string AB, records 1 and 3 match and record 2 does not; so hiding matches leaves 1
  // row, showing matches leaves 2, and no filter leaves 3.
  recv.RecordPack(Bytes({0x01, 0xAB}));
  recv.RecordPack(Bytes({0x02, 0x03}));
  recv.RecordPack(Bytes({0xAB}));
  recv.AddWatch("AB");
  ASSERT_TRUE(WaitForPackRows(3));

  struct Step {
    const char* click;
    WatchFilterMode mode;
    bool selChecked;
    bool disChecked;
    bool disEnabled;
    int rows;
  };
  // ConverseFilter keeps its check while EnableFilter is off and is disabled then, so re-enabling
  // the filter goes straight back to show-match, as the fifth step shows.
  const Step kSteps[] = {
      {"cbSelWatch", wfHideMatch, true, false, true, 1},
      {"cbDisSelWatch", wfShowMatch, true, true, true, 2},
      {"cbSelWatch", wfNone, false, true, false, 3},
      {"cbDisSelWatch", wfNone, false, true, false, 3},  // disabled: the click does nothing
      {"cbSelWatch", wfShowMatch, true, true, true, 2},
      {"cbDisSelWatch", wfHideMatch, true, false, true, 1},
      {"cbSelWatch", wfNone, false, false, false, 3},
  };
  // Rows are checked right after each click: a box change refilters the list at once, unlike
  // adding a watch string.
  for (const Step& step : kSteps) {
    // The mode is printed through its integer value.
    SCOPED_TRACE(std::string("click ") + step.click + " to mode " + std::to_string(step.mode));
    Box(step.click).click();
    EXPECT_EQ(recv.GetFilterMode(), step.mode);
    EXPECT_EQ(Box("cbSelWatch").isChecked(), step.selChecked);
    EXPECT_EQ(Box("cbDisSelWatch").isChecked(), step.disChecked);
    EXPECT_EQ(Box("cbDisSelWatch").isEnabled(), step.disEnabled);
    EXPECT_EQ(PackRows(), step.rows);
  }
}

TEST_F(RecorderWindowTest, TheBoxesShowTheStateOfTheDirectionChosen) {
  ShowWithRecorders({"first", "second"});
  struct State {
    bool enabled;
    WatchFilterMode mode;
    bool selChecked;
    bool disChecked;
    bool disEnabled;
  };
  const State kStates[] = {
      {false, wfNone, false, false, false},
      {true, wfHideMatch, true, false, true},
      {true, wfShowMatch, true, true, true},
  };
  for (const State& state : kStates) {
    SCOPED_TRACE(state.mode);
    // "ConverseFilter" checked by hand first: the state shown replaces it.
    Box("cbSelWatch").click();
    Box("cbDisSelWatch").click();
    // Position 0's send is switched without the window; clicking to it must make the boxes show
    // this state.
    Direction(0, true).SetEnable(state.enabled);
    Direction(0, true).SetFilterMode(state.mode);
    ClickTab("tcPackType", 0);
    ClickTab("tsPack", 1);
    EXPECT_EQ(Form().CurrentRecorder(), &Direction(0, true));
    EXPECT_EQ(Box("cbEnable").isChecked(), state.enabled);
    EXPECT_EQ(Box("cbSelWatch").isChecked(), state.selChecked);
    EXPECT_EQ(Box("cbDisSelWatch").isChecked(), state.disChecked);
    EXPECT_EQ(Box("cbDisSelWatch").isEnabled(), state.disEnabled);
    // Showing a direction's state must not write a mode back into it through the boxes' own
    // signals.
    EXPECT_EQ(Direction(0, true).GetFilterMode(), state.mode) << "showing the state changes nothing";
    // Back to position 1's receive, so the next pass again starts from a different direction.
    ClickTab("tcPackType", 1);
    ClickTab("tsPack", 0);
  }
}

TEST_F(RecorderWindowTest, EnableBoxesSwitchRecording) {
  ShowWithRecorders({"first", "second"});
  // EnableWatch switches only the shown direction, position 1's receive, leaving its send off.
  Box("cbEnable").click();
  EXPECT_TRUE(Direction(1, false).IsEnabled());
  EXPECT_FALSE(Direction(1, true).IsEnabled());

  // From some recording, a click on EnableAllRec switches every direction of every recorder on;
  // the next click, from all on, switches them all off.
  Box("cbEnableAll").click();
  for (int position = 0; position < 2; ++position) {
    EXPECT_TRUE(Direction(position, false).IsEnabled());
    EXPECT_TRUE(Direction(position, true).IsEnabled());
  }
  Box("cbEnableAll").click();
  EXPECT_FALSE(Direction(0, true).IsEnabled());
  EXPECT_FALSE(Box("cbEnable").isChecked()) << "the state is shown again";
  // SetEnableAll returns the number of recorders it switched, here two.
  EXPECT_EQ(m_Window.SetEnableAll(true), 2);
}

// "EnableAllRec" shows what the recorders do, however they were switched
// (the host's export, "EnableWatch", a call the window never saw), and a
// click goes from that state: all recording switches all off, anything
// else all on.
TEST_F(RecorderWindowTest, EnableAllRecShowsTheRecordersStateAndAClickTogglesFromIt) {
  ShowWithRecorders({"first", "second"});
  QCheckBox& all = Box("cbEnableAll");
  // Nothing records at first, so the box starts unchecked.
  EXPECT_EQ(all.checkState(), Qt::Unchecked);

  struct Step {
    const char* what;
    std::function<void()> act;
    Qt::CheckState shown;
    bool allRecording;
    bool noneRecording;
  };
  const Step kSteps[] = {
      {"the host switches all on", [&] { m_Window.SetEnableAll(true); }, Qt::Checked, true, false},
      {"a click from all on", [&] { all.click(); }, Qt::Unchecked, false, true},
      {"EnableWatch on the shown direction", [&] { Box("cbEnable").click(); }, Qt::PartiallyChecked, false, false},
      {"a click from some on", [&] { all.click(); }, Qt::Checked, true, false},
      {"the host switches all off", [&] { m_Window.SetEnableAll(false); }, Qt::Unchecked, false, true},
      {"a direction switched without the window, then the status refresh",
       [&] {
         // The window does not see this change; only the status refresh after it brings the box to
         // partly checked.
         Direction(0, true).SetEnable(true);
         Form().RefreshStatusLine();
       },
       Qt::PartiallyChecked, false, false},
  };
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(all.checkState(), step.shown);
    // Both flags are worked out over all four directions, two recorders with two directions each.
    bool allRecording = true;
    bool noneRecording = true;
    for (int position = 0; position < 2; ++position) {
      for (const bool send : {false, true}) {
        allRecording = allRecording && Direction(position, send).IsEnabled();
        noneRecording = noneRecording && !Direction(position, send).IsEnabled();
      }
    }
    EXPECT_EQ(allRecording, step.allRecording);
    EXPECT_EQ(noneRecording, step.noneRecording);
    // After each step the shown direction's box agrees with position 1's receive, whatever
    // switched it.
    EXPECT_EQ(Box("cbEnable").isChecked(), Direction(1, false).IsEnabled()) << "the shown direction's box agrees";
  }
}

TEST_F(RecorderWindowTest, WatchStringsAreAddedDeletedAndClearedButFilterOnlyAtTheNextRefresh) {
  OneWayPackRec& recv = ShowLinkRecv();
  WatchModels();
  recv.RecordPack(Bytes({0x01, 0xAB}));
  ASSERT_TRUE(WaitForPackRows(1));
  // Show-match with no watch string yet hides everything, so the list is empty.
  Box("cbSelWatch").click();
  Box("cbDisSelWatch").click();
  ASSERT_EQ(PackRows(), 0) << "show matches, no watch string yet";

  // Three answers: text to add, an empty text that is still OK, and a cancel that adds nothing.
  m_Answers.watchStrings = {QStringLiteral("01 AB"), QString(), std::nullopt};
  auto& add = Find<QPushButton>("btAdd");
  add.click();
  add.click();
  add.click();
  EXPECT_EQ(m_Answers.asked, 3);
  EXPECT_THAT(WatchRows(), ElementsAre("01 AB", "")) << "OK adds as entered, also empty; cancel adds nothing";
  // The added strings change no row until the list is next refreshed; the new record below causes
  // that refresh, after which both records, each holding 01 AB, are shown.
  EXPECT_EQ(PackRows(), 0) << "the list is filtered again only at its next refresh";
  recv.RecordPack(Bytes({0x01, 0xAB, 0x02}));
  ASSERT_TRUE(WaitForPackRows(2));

  auto& del = Find<QPushButton>("btDel");
  del.click();
  // Delete acts only on the selected watch row; with none selected it does nothing.
  EXPECT_THAT(WatchRows(), ElementsAre("01 AB", "")) << "nothing selected, nothing deleted";
  WatchList().selectRow(0);
  del.click();
  EXPECT_THAT(WatchRows(), ElementsAre(""));
  // Clear removes every watch string from the list and from the recorder.
  Find<QPushButton>("btClear").click();
  EXPECT_THAT(WatchRows(), ElementsAre());
  EXPECT_EQ(recv.GetWatchCount(), 0);
}

TEST_F(RecorderWindowTest, CopyPutsTheSelectedRecordsHexTextOnTheClipboard) {
  OneWayPackRec& recv = ShowLinkRecv();
  recv.RecordPack(Bytes({0x01}));
  recv.RecordPack(Bytes({0x02, 0xFE}));
  ASSERT_TRUE(WaitForPackRows(2));
  QClipboard& clipboard = *QGuiApplication::clipboard();
  // A known text first, so an unchanged clipboard proves the copy did nothing.
  clipboard.setText(QStringLiteral("before"));
  Trigger("miCopy");
  EXPECT_EQ(clipboard.text().toStdString(), "before") << "no row selected";
  PackList().selectRow(1);
  Trigger("miCopy");
  // The selected record's hex text exactly, trailing space included.
  EXPECT_EQ(clipboard.text().toStdString(), "02 FE ");
}

TEST_F(RecorderWindowTest, ClearEmptiesTheDirectionAndSerialsGoOn) {
  OneWayPackRec& recv = ShowLinkRecv();
  WatchModels();
  recv.RecordPack("a");
  recv.RecordPack("b");
  ASSERT_TRUE(WaitForPackRows(2));
  PackList().selectRow(1);
  // Clear empties the direction even with a row selected; the serials are not reset, so the next
  // record gets 3 after 1 and 2.
  Trigger("miClear");
  EXPECT_EQ(PackRows(), 0);
  EXPECT_EQ(recv.GetPackCount(), 0);
  recv.RecordPack("c");
  ASSERT_TRUE(WaitForPackRows(1));
  EXPECT_EQ(PackCell(0, PackListModel::kSerialColumn), "3");
}

TEST_F(RecorderWindowTest, OutputWritesTheShownRecordsByteForByte) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  OneWayPackRec& recv = ShowLinkRecv();
  recv.RecordPack(Bytes({0x01, 0xAB}));
  recv.RecordPack(Bytes({0xFF}));
  recv.RecordPack("");
  recv.AddWatch("FF");
  ASSERT_TRUE(WaitForPackRows(3));
  // With watch FF hidden, records 1 and 3 are shown; the output must hold only these.
  Box("cbSelWatch").click();  // hide matches: the record FF goes

  const QString shown = folder.filePath(QStringLiteral("shown.txt"));
  const QString empty = folder.filePath(QStringLiteral("empty.txt"));
  // The first output is cancelled, the second writes to shown.txt.
  m_Answers.outputFiles = {std::nullopt, shown};
  Trigger("niOutput");
  EXPECT_FALSE(QFile::exists(shown)) << "cancelled: nothing written";
  Trigger("niOutput");
  // Each line is serial, time in brackets, session and order, length in parentheses, the hex text
  // and CRLF; the empty record 3 gives length 0 and no hex bytes.
  const std::string expected = "1 [" + recv.GetPack(0)->m_Time + "] [0x0:0](2) 01 AB \r\n" + "3 [" +
                               recv.GetPack(2)->m_Time + "] [0x0:0](0) \r\n";
  EXPECT_EQ(ReadFile(shown), expected);

  // After a clear the output still creates the file, with nothing in it.
  Trigger("miClear");
  m_Answers.outputFiles = {empty};
  Trigger("niOutput");
  EXPECT_TRUE(QFile::exists(empty));
  EXPECT_EQ(ReadFile(empty), "");

  // Overwritten, not appended to.
  recv.RecordPack(Bytes({0x10}));
  // Written without waiting for the list; serial 4 follows the three cleared records, and the file
  // holds only this line, so the earlier contents were replaced.
  m_Answers.outputFiles = {shown};
  Trigger("niOutput");
  EXPECT_EQ(ReadFile(shown), "4 [" + recv.GetPack(0)->m_Time + "] [0x0:0](1) 10 \r\n");
}

TEST_F(RecorderWindowTest, OutputToAFileThatCannotBeWrittenLogsAWarning) {
  OneWayPackRec& recv = ShowLinkRecv();
  recv.RecordPack("x");
  // A folder that does not exist cannot be written to; the warning names the path.
  m_Answers.outputFiles = {QStringLiteral("/nonexistent-folder/out.txt")};
  Trigger("niOutput");
  EXPECT_EQ(m_Capture.Count(LogLevel::Warn, "niOutputClick: cannot write /nonexistent-folder/out.txt"), 1);
}

// The fourth item writes what the list shows, of the direction shown, as a
// pcapng capture; a cancelled dialog writes nothing.
TEST_F(RecorderWindowTest, OutputPcapngWritesTheShownRecordsOfTheShownDirection) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  OneWayPackRec& recv = ShowLinkRecv();
  OneWayPackRec& send = Direction(0, true);
  // Send is enabled too so that each direction has its own records for the capture.
  send.SetEnable(true);
  recv.RecordPack(Bytes({0x01, 0xAB}));
  recv.RecordPack(Bytes({0xFF}));
  recv.RecordPack(Bytes({0x02}));
  send.RecordPack(Bytes({0xFF, 0xCC, 0x00, 0x00, 0x00, 0x00}));
  recv.AddWatch("FF");
  ASSERT_TRUE(WaitForPackRows(3));
  // The watch string and hide mode were set on the receive direction, so receive shows records 1
  // and 3, while the send record, though it holds FF, is still written when send is shown.
  Box("cbSelWatch").click();  // hide matches: the record FF goes

  const QString received = folder.filePath(QStringLiteral("recv.pcapng"));
  // The first capture is cancelled and must leave no file; the second writes.
  m_Answers.captureFiles = {std::nullopt, received};
  Trigger("miOutputPcapng");
  EXPECT_FALSE(QFile::exists(received)) << "cancelled: nothing written";
  Trigger("miOutputPcapng");
  EXPECT_THAT(test::PcapngPacketsOf(ReadFile(received)), ElementsAre("in 1", "in 3"));

  // Switching to the send tab changes which direction the capture writes.
  ClickTab("tsPack", 1);
  const QString sent = folder.filePath(QStringLiteral("send.pcapng"));
  m_Answers.captureFiles = {sent};
  Trigger("miOutputPcapng");
  EXPECT_THAT(test::PcapngPacketsOf(ReadFile(sent)), ElementsAre("out 1"));
}

TEST_F(RecorderWindowTest, ADirectionCrossingItsLimitWhileShownStartsANewList) {
  OneWayPackRec& recv = ShowLinkRecv();
  WatchModels();
  const std::string packet = Bytes({0x01, 0x02});
  // Exactly the limit is held and shown; one more record crosses it.
  for (size_t i = 0; i < OneWayPackRec::kMaxPacks; ++i) recv.RecordPack(packet);
  ASSERT_TRUE(WaitForPackRows(static_cast<int>(OneWayPackRec::kMaxPacks)));
  // A selection made before the crossing, to see that it is dropped with the list.
  PackList().selectRow(5);

  recv.RecordPack(Bytes({0x03}));
  ASSERT_TRUE(WaitForPackRows(1));
  // The crossing starts a new list holding only the new record, whose serial is one past the
  // limit, 100001 with a limit of 100000.
  EXPECT_EQ(PackCell(0, PackListModel::kSerialColumn), "100001");
  EXPECT_EQ(PackCell(0, PackListModel::kInfoColumn), "03 ");
  EXPECT_TRUE(PackList().selectionModel()->selectedRows().isEmpty()) << "the record selected is gone";
}

TEST_F(RecorderWindowTest, TheListFollowsNewRecordsOnlyWhileScrolledToTheEnd) {
  OneWayPackRec& recv = ShowLinkRecv();
  WatchModels();
  auto recordAndShow = [&](int count) { RecordAndShow(recv, count); };
  QScrollBar& scroll = *PackList().verticalScrollBar();
  // 200 rows overflow the viewport, so the scroll bar has a maximum above 0 and the list follows
  // to the end from the start.
  recordAndShow(200);
  EXPECT_GT(scroll.maximum(), 0);
  EXPECT_EQ(scroll.value(), scroll.maximum()) << "follows from the start";

  // Scrolled up and a row selected: new rows must neither move the view nor the selection.
  scroll.setValue(10);
  PackList().selectRow(12);
  recordAndShow(100);
  EXPECT_EQ(scroll.value(), 10) << "scrolled up: stays put";
  EXPECT_EQ(PackList().selectionModel()->selectedRows().first().row(), 12);

  // Back at the end, new rows are followed again, and row 12 stays selected.
  scroll.setValue(scroll.maximum());
  recordAndShow(100);
  EXPECT_EQ(scroll.value(), scroll.maximum());
  EXPECT_EQ(PackList().selectionModel()->selectedRows().first().row(), 12) << "the selection stays";
}

TEST_F(RecorderWindowTest, TheInformationCellsTooltipIsTheDecodedHexDump) {
  ShowWithRecorders({"link"});
  OneWayPackRec& send = Direction(0, true);
  send.SetEnable(true);
  // Send is shown so its record, a frame, reaches the list.
  ClickTab("tsPack", 1);
  // A frame: FF CC, length 11, header (session 0x01020304, order 0, type 9,
  // to 5 from 6), body "hi".
  send.RecordPack(Bytes({0xFF, 0xCC, 0x0B, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0, 0, 9, 5, 6, 'h', 'i'}));
  ASSERT_TRUE(WaitForPackRows(1));
  const QAbstractItemModel& model = *PackList().model();
  const std::string tooltip = Text(model.index(0, PackListModel::kInfoColumn).data(Qt::ToolTipRole));
  EXPECT_THAT(tooltip, HasSubstr("<pre>frame FF CC, length 11\n"
                                 "SessionID 16909060 (0x1020304)  PackOrder 0  packType 9  DestServerType 5  "
                                 "SrcServerType 6\n"));
  // The 17 bytes run from offset 0 to 16, so the dump's second line, at offset 0010, holds only
  // the last byte, i, 0x69.
  EXPECT_THAT(tooltip, HasSubstr("0010  69"));
  // Only the information column carries a tooltip; the serial cell's is an invalid QVariant.
  EXPECT_FALSE(model.index(0, PackListModel::kSerialColumn).data(Qt::ToolTipRole).isValid());
}

// A row the person selects stays in view, so its tooltip and "复制" are
// about a row they can see; scrolling to the end, or clearing the
// selection, lets the list follow again.
TEST_F(RecorderWindowTest, ASelectedRowHoldsTheListUntilScrolledToTheEndOrDeselected) {
  OneWayPackRec& recv = ShowLinkRecv();
  QTableView& list = PackList();
  QScrollBar& scroll = *list.verticalScrollBar();
  // 200 rows scroll the followed list so that it has somewhere to be held.
  RecordAndShow(recv, 200);
  ASSERT_EQ(scroll.value(), scroll.maximum());
  ASSERT_GT(scroll.maximum(), 0);

  // Selected near the end, while following, so the hold is seen at the end position.
  const int selected = PackRows() - 2;
  const int heldAt = scroll.value();
  list.selectRow(selected);
  RecordAndShow(recv, 100);
  EXPECT_EQ(scroll.value(), heldAt) << "held while new rows arrive";
  // The selected row's rectangle must still fall in the viewport after 100 more rows.
  EXPECT_TRUE(list.viewport()->rect().intersects(list.visualRect(list.model()->index(selected, 0))));
  QGuiApplication::clipboard()->clear();
  Trigger("miCopy");
  // Row and record indexes agree here, because nothing was filtered or cleared, so the copy is the
  // record's own hex text.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), recv.GetPack(selected)->m_HexText);

  // A scroll-bar action, as a person's drag to the end would be, lets the list follow again even
  // with a row selected.
  scroll.triggerAction(QAbstractSlider::SliderToMaximum);
  RecordAndShow(recv, 100);
  EXPECT_EQ(scroll.value(), scroll.maximum()) << "scrolled to the end: follows again";
  EXPECT_EQ(list.selectionModel()->selectedRows().first().row(), selected) << "the selection stays";

  list.selectRow(PackRows() - 1);
  RecordAndShow(recv, 100);
  // Selecting the last row holds the list again, so 100 more rows end it below the maximum.
  EXPECT_LT(scroll.value(), scroll.maximum()) << "held again";
  list.clearSelection();
  // Clearing the selection jumps straight back to the end, before any new row.
  EXPECT_EQ(scroll.value(), scroll.maximum()) << "no selection: back to the end";
  RecordAndShow(recv, 100);
  EXPECT_EQ(scroll.value(), scroll.maximum());

  // A row selected in a list scrolled up by hand holds it there, and
  // clearing that selection leaves it there.
  scroll.setValue(10);
  // Here the hold began from a list scrolled up by hand, so clearing the selection leaves it at
  // 10, unlike the jump to the end above.
  list.selectRow(12);
  list.clearSelection();
  RecordAndShow(recv, 100);
  EXPECT_EQ(scroll.value(), 10);
}

// The watch dialog takes bytes however they are written and adds them in
// the hex text's own form; anything else is refused with a notice in the
// window's status line and adds nothing.
TEST_F(RecorderWindowTest, TheWatchDialogWritesBytesAsTheHexTextDoesAndRefusesOtherText) {
  OneWayPackRec& recv = ShowLinkRecv();
  struct Typed {
    const char* typed;
    const char* added;  // null: refused
  };
  // Accepted text is pairs of hex digits in any case, with or without spaces, dashes, colons or
  // commas between them, and is added as upper-case pairs separated by single spaces; an empty
  // text adds an empty entry; an odd digit, a 0x prefix, a non-hex or non-ASCII character refuses
  // the whole text.
  const Typed kTyped[] = {
      {"ffcc49", "FF CC 49"},     {"FF CC 49", "FF CC 49"}, {"ff-cc-49", "FF CC 49"}, {" 41 1c  00 ", "41 1C 00"},
      {"0a:0B,0c", "0A 0B 0C"},   {"FFcc 49", "FF CC 49"},  {"", ""},                 {"abc", nullptr},
      {"F CC", nullptr},          {"0x41", nullptr},        {"GG", nullptr},          {"41 1C 00 zz", nullptr},
      {"封包", nullptr},
  };
  QLabel& status = Find<QLabel>("lbStatus");
  for (const Typed& typed : kTyped) {
    SCOPED_TRACE(typed.typed);
    // The count before each try, so an accepted text must add exactly one entry at that index.
    const int32_t before = recv.GetWatchCount();
    m_Answers.watchStrings = {QString::fromUtf8(typed.typed)};
    Find<QPushButton>("btAdd").click();
    if (typed.added != nullptr) {
      ASSERT_EQ(recv.GetWatchCount(), before + 1);
      EXPECT_EQ(recv.GetWatch(before), typed.added);
      // The watch list's last row shows the same normalised text as the recorder.
      EXPECT_EQ(WatchRows().back(), typed.added);
    } else {
      EXPECT_EQ(recv.GetWatchCount(), before);
      // The notice quotes the text exactly as typed.
      EXPECT_THAT(status.text().toStdString(),
                  HasSubstr("not added: \"" + std::string(typed.typed) + "\" is not hex bytes"));
    }
  }

  // What was typed in lower case now finds the record.
  recv.RecordPack(Bytes({0x10, 0xFF, 0xCC, 0x49}));
  // A record without FF CC 49, so that show-match below leaves only the first record.
  recv.RecordPack(Bytes({0x10}));
  ASSERT_TRUE(WaitForPackRows(2));
  Box("cbSelWatch").click();
  Box("cbDisSelWatch").click();
  EXPECT_EQ(PackRows(), 1);
}

// A failed save says why through the dialogs; one that worked says so in
// the status line. The save dialogs offer the recorder's name, the
// direction and the time as the file name.
TEST_F(RecorderWindowTest, ASaveSaysHowItEndedAndOffersTheRecordersNameAndTheTime) {
  OneWayPackRec& recv = ShowLinkRecv();
  recv.RecordPack("x");
  ASSERT_TRUE(WaitForPackRows(1));
  // Both saves point into a folder that does not exist, so both fail.
  m_Answers.outputFiles = {QStringLiteral("/nonexistent-folder/out.txt")};
  m_Answers.captureFiles = {QStringLiteral("/nonexistent-folder/out.pcapng")};
  Trigger("niOutput");
  Trigger("miOutputPcapng");
  // Each failure goes through the dialogs' ShowSaveFailed, one for each kind of save.
  ASSERT_EQ(m_Answers.saveFailures.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const std::string failure = m_Answers.saveFailures[i].toStdString();
    EXPECT_THAT(failure, HasSubstr(i == 0 ? "/nonexistent-folder/out.txt" : "/nonexistent-folder/out.pcapng"));
    // The reason from the system is part of the message, next to the path.
    EXPECT_THAT(failure, HasSubstr("No such file or directory"));
  }
  ASSERT_EQ(m_Answers.suggestedNames.size(), 2u);
  // The suggestion is the recorder's name, the shown direction's caption, eight digits of date and
  // six of time, and the extension for the kind of save.
  EXPECT_THAT(m_Answers.suggestedNames[0].toStdString(),
              ::testing::MatchesRegex("link-Recv-[0-9]{8}-[0-9]{6}\\.txt"));
  EXPECT_THAT(m_Answers.suggestedNames[1].toStdString(),
              ::testing::MatchesRegex("link-Recv-[0-9]{8}-[0-9]{6}\\.pcapng"));

  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString saved = folder.filePath(QStringLiteral("saved.txt"));
  m_Answers.outputFiles = {saved};
  Trigger("niOutput");
  // A save that worked adds no failure; the status line names the count and the path.
  EXPECT_EQ(m_Answers.saveFailures.size(), 2u) << "no message for a save that worked";
  EXPECT_THAT(Find<QLabel>("lbStatus").text().toStdString(), HasSubstr("saved 1 records to " + saved.toStdString()));
}

// The status line counts what the direction holds and shows and how fast
// it records, and says for a while that the list started again at its
// limit; the window's own clear is no such news.
TEST_F(RecorderWindowTest, TheStatusLineCountsTheRecordsAndTellsOfAClearAtTheLimit) {
  OneWayPackRec& recv = ShowLinkRecv();
  QLabel& status = Find<QLabel>("lbStatus");
  // The manual clock moves only here, so each refresh sees a known span and the rate is records
  // counted over that span.
  auto statusAfter = [&](uint32_t ms) {
    m_Clock.Advance(ms);
    Form().RefreshStatusLine();
    return status.text().toStdString();
  };
  recv.RecordPack(Bytes({0xAB}));
  recv.RecordPack(Bytes({0x01}));
  recv.AddWatch("AB");
  ASSERT_TRUE(WaitForPackRows(2));
  Box("cbSelWatch").click();
  // Two held, AB hidden so one shown, and two records in 1000 ms give 2 per second.
  EXPECT_EQ(statusAfter(1000), "held 2, shown 1 | 2 recorded/s");

  // 100000 minus the 2 already held gives 99998 more, which bring the direction exactly to its
  // limit without crossing it.
  const int32_t toLimit = static_cast<int32_t>(OneWayPackRec::kMaxPacks) - 2;
  for (int32_t i = 0; i < toLimit; ++i) recv.RecordPack(Bytes({0x02}));
  ASSERT_TRUE(WaitForPackRows(toLimit + 1));
  // All 99998 new records show, one AB is still hidden, and they came within one second.
  EXPECT_EQ(statusAfter(1000), "held 100000, shown 99999 | 99998 recorded/s");

  // The first of these 500 crosses the limit and starts a new list, so it holds all 500 and the
  // clear is announced.
  for (int i = 0; i < 500; ++i) recv.RecordPack(Bytes({0x03}));
  ASSERT_TRUE(WaitForPackRows(500));
  EXPECT_EQ(statusAfter(1000), "held 500, shown 500 | 500 recorded/s | list cleared at 100000");
  // kNoticeMs after the crossing's refresh the notice is still shown, and no record came in that
  // span, so the rate is 0.
  EXPECT_EQ(statusAfter(RecorderStatusLine::kNoticeMs - 1000), "held 500, shown 500 | 0 recorded/s | list cleared at 100000");
  // One more second and the notice is gone.
  EXPECT_EQ(statusAfter(1000), "held 500, shown 500 | 0 recorded/s") << "the notice lasts a few seconds";

  // The window's own clear empties the direction but announces nothing.
  Trigger("miClear");
  EXPECT_EQ(statusAfter(1000), "held 0, shown 0 | 0 recorded/s");
}

// "信息" takes the width the other columns leave, to the list's right
// edge, and every column is at least as wide as its header, at the
// smallest width the window takes and when it grows; the watch list and
// the packet list grow with the window.
TEST_F(RecorderWindowTest, TheInformationColumnFillsTheListAndEveryHeaderIsReadableAtEverySize) {
  ShowWithRecorders({"link"});
  TPackRecoderFrm& form = Form();
  // Waited until exposed, so sizes come from a real layout on the offscreen platform.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTableView& list = PackList();
  const QHeaderView& header = *list.horizontalHeader();
  // The smallest width the form allows, its created size, and a large one, in growing order.
  const QSize kSizes[] = {{form.minimumWidth(), 464}, {520, 464}, {1400, 900}};
  // A default QSize is -1 by -1 and the widths start at 0, so the first pass always counts as
  // grown and compares against 0.
  QSize before;
  int watchWidthBefore = 0;
  int listHeightBefore = 0;
  for (const QSize& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
    form.resize(size);
    // Resizing is asynchronous; wait until the form reports the size asked for.
    ASSERT_TRUE(test::WaitUntil([&] {
      QCoreApplication::processEvents();
      return form.size() == size;
    }));
    // The layout the resize asked for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    for (int column = 0; column < header.count(); ++column) {
      // No column may be narrower than the width its header needs.
      EXPECT_GE(header.sectionSize(column), header.sectionSizeHint(column)) << "column " << column;
    }
    const int info = PackListModel::kInfoColumn;
    // The information column ends exactly at the viewport's right edge, so it takes all the width
    // left.
    EXPECT_EQ(header.sectionViewportPosition(info) + header.sectionSize(info), list.viewport()->width());
    // With the columns fitting the viewport there is no horizontal scroll bar.
    EXPECT_FALSE(list.horizontalScrollBar()->isVisible());
    // Growth is checked only against the previous size and only where that dimension grew.
    if (size.width() > before.width()) {
      EXPECT_GT(WatchList().width(), watchWidthBefore);
    }
    if (size.height() > before.height()) {
      EXPECT_GT(list.height(), listHeightBefore);
    }
    before = size;
    watchWidthBefore = WatchList().width();
    listHeightBefore = list.height();
  }
}

}  // namespace
}  // namespace maplink
