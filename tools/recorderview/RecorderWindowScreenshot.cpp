// recorder-window-screenshot: a small host with a display that links to a
// game-server simulator, records the traffic, opens the recorder window
// through the module's exports, sets a watch filter through the window's
// controls as a person would, and saves a picture of the window for a
// person to look at.
//   recorder-window-screenshot <output.png> [WIDTHxHEIGHT]
// Meant for a virtual display (scripts/recorder-window-screenshot.sh).

#include <maplink/maplink.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QPushButton>
#include <QSize>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <string>

#include "GameServerSimulator.h"
#include "RecorderWindowLookup.h"

namespace {

using maplink::qthost::FindRecorderControl;
using maplink::qthost::FindRecorderWindow;

constexpr int kTrafficMs = 20;
constexpr int kPacketsPerTick = 8;
constexpr int kFilterAtMs = 1000;
constexpr int kPictureAtMs = 2500;
// Hides the packets of type 2 (the keep-alives): their header reads
// "… 00 00 02 ".
constexpr const char* kWatchString = "00 00 02 ";

// Adds the watch string through "AddFilter", answering the dialog, and
// switches the filter on.
void SetWatchFilter() {
  QTimer::singleShot(50, [] {
    if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
      dialog->setTextValue(QString::fromLatin1(kWatchString));
      dialog->accept();
    }
  });
  FindRecorderControl<QPushButton>("btAdd")->click();
  FindRecorderControl<QCheckBox>("cbSelWatch")->click();
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s <output.png> [WIDTHxHEIGHT]\n", argv[0]);
    return 2;
  }
  QApplication application(argc, argv);
  const QString output = QString::fromLocal8Bit(argv[1]);
  QSize size;
  if (argc == 3) {
    const QStringList sides = QString::fromLocal8Bit(argv[2]).split(QLatin1Char('x'));
    if (sides.size() == 2) size = QSize(sides[0].toInt(), sides[1].toInt());
    if (size.isEmpty()) {
      std::fprintf(stderr, "bad size %s\n", argv[2]);
      return 2;
    }
  }

  maplink::sim::GameServerSimulator simulator;
  if (!simulator.Start()) {
    std::fprintf(stderr, "cannot start the game-server simulator\n");
    return 1;
  }
  PackRecorder_AddRecorder("DBServer", 5, true);
  PackRecorder_AddRecorder("GameServer", 3, true);  // the link records into 3
  PackRecorder_SetEnableAll(true);
  IGameServerProcess* link = GetGameServerProcess();
  if (!link->Connect("127.0.0.1", simulator.Port())) {
    std::fprintf(stderr, "cannot link to the simulator\n");
    return 1;
  }
  link->Start();
  GetThreadManagerInterface()->StartAll();
  PackRecorder_ShowForm();
  if (size.isValid()) FindRecorderWindow()->resize(size);

  IMapServerNetProxy* proxy = link->GetNetProxy();
  int32_t session = 1000;
  QTimer traffic;
  QObject::connect(&traffic, &QTimer::timeout, [&] {
    for (int i = 0; i < kPacketsPerTick; ++i, ++session) {
      const uint8_t packType = session % 3 == 0 ? 2 : 1;
      const std::string body = packType == 2 ? std::string("ping") : "move " + std::to_string(session * 7 % 500);
      proxy->SendPack(stMapServer, stGameServer, session, 0, packType, body.data(), static_cast<int32_t>(body.size()));
    }
    while (MMORPG::MMORPGPacket* packet = proxy->RecvPacket()) proxy->FreePacket(packet);
  });
  traffic.start(kTrafficMs);

  QTimer::singleShot(kFilterAtMs, [] { SetWatchFilter(); });
  int result = 1;
  QTimer::singleShot(kPictureAtMs, [&] {
    traffic.stop();
    if (auto* list = FindRecorderControl<QTableView>("lvPack")) list->selectRow(list->model()->rowCount() - 3);
    QWidget* window = FindRecorderWindow();
    result = window != nullptr && window->grab().save(output) ? 0 : 1;
    if (result != 0) std::fprintf(stderr, "could not write %s\n", argv[1]);
    application.quit();
  });
  application.exec();
  PackRecorder_DestroyForm();
  FreeGameServerProcess();
  simulator.Stop();
  return result;
}
