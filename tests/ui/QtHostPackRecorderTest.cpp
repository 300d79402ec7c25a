// Seen from a host with a display and its own QApplication: only
// libmaplink.so, the public headers and the host's own Qt, with the link
// recording its traffic with the game-server simulator into recorder 3. The
// host finds the window and its controls by name, works them as a person
// does, and answers Qt's own dialogs through activeModalWidget().

#include <gtest/gtest.h>
#include <maplink/maplink.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "GameServerSimulator.h"
#include "LogCapture.h"
#include "common/WaitUntil.h"
#include "RecorderWindowLookup.h"

namespace {

using maplink::qthost::FindRecorderControl;
using maplink::qthost::FindRecorderWindow;

using maplink::test::WaitUntil;

// Each poll first processes pending Qt events, so timers and queued updates in the window can run
// while the test waits.
bool WaitWithEvents(const std::function<bool()>& condition) {
  return WaitUntil([&] {
    QApplication::processEvents();
    return condition();
  });
}

// Answers the next modal dialog of type Dialog once it is up.
template <typename Dialog>
void AnswerNextDialog(std::function<void(Dialog&)> answer) {
  // A modal dialog blocks the caller in its own event loop, so the answer comes from a timer
  // firing every 5 ms inside that loop. The timer stops and frees itself on the first poll that
  // finds a dialog of the requested type.
  auto* poll = new QTimer();
  QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    poll->stop();
    poll->deleteLater();
    answer(*dialog);
  });
  poll->start(5);
}

int Rows(const char* list) { return FindRecorderControl<QTableView>(list)->model()->rowCount(); }

// Clicking the centre of the tab's rectangle switches tabs through a mouse event, as a user would.
void Click(QTabBar& bar, int tab) { QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.tabRect(tab).center()); }

TEST(QtHostPackRecorderTest, AHostFindsTheWindowByNameAndWorksIt) {
  maplink::test::LogCapture capture;
  maplink::sim::GameServerSimulator simulator;
  ASSERT_TRUE(simulator.Start());

  PackRecorder_AddRecorder("其他", 1, true);
  PackRecorder_AddRecorder("link", 3, true);
  ASSERT_NE(FindRecorderWindow(), nullptr);
  EXPECT_FALSE(FindRecorderWindow()->isVisible());
  // Two recorders were added, so switching them all on reports two.
  EXPECT_EQ(PackRecorder_SetEnableAll(true), 2);

  IGameServerProcess* link = GetGameServerProcess();
  ASSERT_TRUE(link->Connect("127.0.0.1", simulator.Port()));
  link->Start();
  // The link's threads must be started before any packets go out or echoes come back.
  GetThreadManagerInterface()->StartAll();
  IMapServerNetProxy* proxy = link->GetNetProxy();
  constexpr int kPackets = 5;
  // Five "ping" packets go to the simulator; the wait below drains and frees every echo until all
  // five have come back.
  for (int i = 0; i < kPackets; ++i) ASSERT_TRUE(proxy->SendPack(stMapServer, stGameServer, i, 0, 1, "ping", 4));
  int echoes = 0;
  ASSERT_TRUE(WaitUntil([&] {
    while (MMORPG::MMORPGPacket* packet = proxy->RecvPacket()) {
      proxy->FreePacket(packet);
      ++echoes;
    }
    return echoes == kPackets;
  }));

  PackRecorder_ShowForm();
  QWidget* window = FindRecorderWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle().toStdString(), "封包记录");
  QTabBar* recorders = FindRecorderControl<QTabBar>("tcPackType");
  ASSERT_NE(recorders, nullptr);
  // The window opens on index 1, the "link" recorder, which holds the traffic.
  EXPECT_EQ(recorders->currentIndex(), 1) << "opens on the second recorder tab";
  EXPECT_EQ(recorders->tabText(0).toStdString(), "其他");
  EXPECT_TRUE(FindRecorderControl<QCheckBox>("cbEnable")->isChecked());
  EXPECT_TRUE(WaitWithEvents([] { return Rows("lvPack") == kPackets; })) << "the echoes received";

  // Tab 1 of "tsPack" lists the packets sent, which also number five.
  Click(*FindRecorderControl<QTabBar>("tsPack"), 1);
  EXPECT_TRUE(WaitWithEvents([] { return Rows("lvPack") == kPackets; })) << "the packets sent";
  const QModelIndex info = FindRecorderControl<QTableView>("lvPack")->model()->index(0, 5);
  // Sent packets are framed, so the tooltip begins with the framed dump's frame line inside a pre
  // block.
  EXPECT_EQ(info.data(Qt::ToolTipRole).toString().left(19).toStdString(), "<pre>frame FF CC, l");

  // The answer must be set up before the click, because clicking btAdd opens the modal input
  // dialog and does not return until it closes.
  AnswerNextDialog<QInputDialog>([](QInputDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle().toStdString(), "InputWatchHexStr");
    EXPECT_EQ(dialog.labelText().toStdString(), "InputWatchHexStr");
    dialog.setTextValue(QStringLiteral("70 69 6E 67"));  // "ping"
    dialog.accept();
  });
  FindRecorderControl<QPushButton>("btAdd")->click();
  EXPECT_EQ(Rows("lvAttention"), 1);
  FindRecorderControl<QCheckBox>("cbSelWatch")->click();
  // The watch string is the bytes of "ping", carried by each packet sent; with cbSelWatch checked
  // the matches are hidden and no rows remain.
  EXPECT_EQ(Rows("lvPack"), 0) << "every packet sent matches, hidden";
  FindRecorderControl<QCheckBox>("cbDisSelWatch")->click();
  EXPECT_EQ(Rows("lvPack"), kPackets) << "every packet sent matches, shown";

  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  // The file dialog is answered the same way, with a file name given without an extension.
  AnswerNextDialog<QFileDialog>([&folder](QFileDialog& dialog) {
    EXPECT_EQ(dialog.defaultSuffix().toStdString(), "txt");
    EXPECT_EQ(dialog.nameFilters(), QStringList{QStringLiteral("txt (*.txt)")});
    dialog.selectFile(folder.filePath(QStringLiteral("records")));
    static_cast<QDialog&>(dialog).accept();  // as the Save button does
  });
  QMenu* menu = FindRecorderControl<QMenu>("pmData");
  ASSERT_NE(menu, nullptr);
  menu->findChild<QAction*>(QStringLiteral("niOutput"))->trigger();
  QFile output(folder.filePath(QStringLiteral("records.txt")));
  ASSERT_TRUE(output.open(QIODevice::ReadOnly)) << "the dialog adds the extension";
  const QList<QByteArray> lines = output.readAll().split('\n');
  // Five packet lines, each ending in a newline, split into five parts plus an empty one after the
  // last newline.
  EXPECT_EQ(lines.size(), kPackets + 1);
  // Each line ends with "\r" before the split newline, and the first line ends with the packet
  // bytes in hex.
  EXPECT_TRUE(lines.first().endsWith(" 70 69 6E 67 \r")) << lines.first().toStdString();

  PackRecorder_DestroyForm();
  // DestroyForm removes the window, so looking it up by name finds nothing.
  EXPECT_EQ(FindRecorderWindow(), nullptr);
  // A second batch of five must still echo with no window, which brings the count to ten.
  for (int i = 0; i < kPackets; ++i) ASSERT_TRUE(proxy->SendPack(stMapServer, stGameServer, i, 0, 1, "more", 4));
  EXPECT_TRUE(WaitUntil([&] {
    while (MMORPG::MMORPGPacket* packet = proxy->RecvPacket()) {
      proxy->FreePacket(packet);
      ++echoes;
    }
    return echoes == 2 * kPackets;
  })) << "the link records on without the window";
  FreeGameServerProcess();
  simulator.Stop();
  EXPECT_TRUE(capture.Texts(maplink::test::LogLevel::Warn).empty());
}

}  // namespace
