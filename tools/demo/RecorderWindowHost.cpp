/*
 * Drives the module's recorder window on the demo's QApplication: Open adds the recorder with a
 * tab and shows the form, the other calls look up the window or its controls each time, and the
 * destructor destroys a form that was shown.
 */
#include "RecorderWindowHost.h"

#include <maplink/maplink.h>

#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "RecorderWindowLookup.h"

namespace maplink::demo {

using qthost::FindRecorderControl;
using qthost::FindRecorderWindow;

RecorderWindowHost::~RecorderWindowHost() {
  if (m_Opened) PackRecorder_DestroyForm();
}

bool RecorderWindowHost::Open(int32_t recorderIndex) {
  PackRecorder_AddRecorder("GameServer", recorderIndex, true);
  PackRecorder_SetEnableAll(true);
  PackRecorder_ShowForm();
  // Set even when the window is not found, so the destructor still destroys the form.
  m_Opened = true;
  return FindRecorderWindow() != nullptr;
}

bool RecorderWindowHost::IsOpen() const {
  const QWidget* window = FindRecorderWindow();
  return window != nullptr && window->isVisible();
}

void RecorderWindowHost::Resize(int width, int height) {
  if (QWidget* window = FindRecorderWindow()) window->resize(width, height);
}

void RecorderWindowHost::HideRecordsHolding(const std::string& watch) {
  auto* add = FindRecorderControl<QPushButton>("btAdd");
  auto* filter = FindRecorderControl<QCheckBox>("cbSelWatch");
  if (add == nullptr || filter == nullptr) return;
  // Answered from inside the dialog's own event loop, once it is up.
  QTimer::singleShot(0, [text = QString::fromStdString(watch)] {
    if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
      dialog->setTextValue(text);
      dialog->accept();
    }
  });
  add->click();
  // Clicked only when unchecked, so the filter ends up on.
  if (!filter->isChecked()) filter->click();
}

}  // namespace maplink::demo
