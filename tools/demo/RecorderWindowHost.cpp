#include "RecorderWindowHost.h"

#include <maplink/PackRecorder.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "link/GameServerProcess.h"

namespace maplink::demo {

namespace {

QWidget* RecorderWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("PackRecoderFrm")) return widget;
  }
  return nullptr;
}

}  // namespace

RecorderWindowHost::RecorderWindowHost() = default;

RecorderWindowHost::~RecorderWindowHost() {
  if (m_Application) PackRecorder_DestroyForm();
}

bool RecorderWindowHost::Open() {
  // Without a display QApplication ends the process; say why first.
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    std::fprintf(stderr, "maplink-demo: --recorder needs a display (DISPLAY is not set)\n");
    return false;
  }
  m_Application = std::make_unique<QApplication>(m_Argc, m_Argv);
  PackRecorder_AddRecorder("GameServer", GameServerProcess::kRecorderIndex, true);
  PackRecorder_SetEnableAll(true);
  PackRecorder_ShowForm();
  return RecorderWindow() != nullptr;
}

void RecorderWindowHost::RunEventsFor(std::chrono::steady_clock::duration span) {
  QEventLoop loop;
  QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(span), &loop, &QEventLoop::quit);
  loop.exec();
}

bool RecorderWindowHost::IsOpen() const {
  const QWidget* window = RecorderWindow();
  return window != nullptr && window->isVisible();
}

}  // namespace maplink::demo
