#include "RecorderWindowHost.h"

#include <maplink/maplink.h>

#include <QApplication>
#include <QWidget>

namespace maplink::demo {

namespace {

QWidget* RecorderWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("PackRecoderFrm")) return widget;
  }
  return nullptr;
}

}  // namespace

RecorderWindowHost::~RecorderWindowHost() {
  if (m_Opened) PackRecorder_DestroyForm();
}

bool RecorderWindowHost::Open(int32_t recorderIndex) {
  PackRecorder_AddRecorder("GameServer", recorderIndex, true);
  PackRecorder_SetEnableAll(true);
  PackRecorder_ShowForm();
  m_Opened = true;
  return RecorderWindow() != nullptr;
}

bool RecorderWindowHost::IsOpen() const {
  const QWidget* window = RecorderWindow();
  return window != nullptr && window->isVisible();
}

}  // namespace maplink::demo
