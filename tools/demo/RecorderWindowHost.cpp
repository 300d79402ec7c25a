#include "RecorderWindowHost.h"

#include <maplink/maplink.h>

#include <QWidget>

#include "RecorderWindowLookup.h"

namespace maplink::demo {

using qthost::FindRecorderWindow;

RecorderWindowHost::~RecorderWindowHost() {
  if (m_Opened) PackRecorder_DestroyForm();
}

bool RecorderWindowHost::Open(int32_t recorderIndex) {
  PackRecorder_AddRecorder("GameServer", recorderIndex, true);
  PackRecorder_SetEnableAll(true);
  PackRecorder_ShowForm();
  m_Opened = true;
  return FindRecorderWindow() != nullptr;
}

bool RecorderWindowHost::IsOpen() const {
  const QWidget* window = FindRecorderWindow();
  return window != nullptr && window->isVisible();
}

}  // namespace maplink::demo
