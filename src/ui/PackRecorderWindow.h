#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Clock.h"
#include "recorder/PackRecorderManager.h"
#include "ui/RecorderDialogs.h"
#include "ui/TPackRecoderFrm.h"

namespace maplink {

// The one recorder window of a recorder manager and what the host does with
// it: the work of the PackRecorder_* exports. The window is created on
// demand and destroyed on request, or when this object goes.
//
// Threads: the display thread (the QApplication's) calls it. Without a
// QApplication, or from another thread, each operation logs one warning and
// leaves the window alone; the recorder work of AddRecorder and
// SetEnableAll is done all the same.
class PackRecorderWindow {
 public:
  using DialogsFactory = std::function<std::unique_ptr<RecorderDialogs>()>;

  // The module's: over the module's manager, with Qt's dialogs.
  PackRecorderWindow();
  // manager and clock must outlive this object; makeDialogs gives each new
  // window its dialogs, clock times its status line.
  PackRecorderWindow(PackRecorderManager& manager, DialogsFactory makeDialogs,
                     const platform::Clock& clock = platform::SystemClock());
  // Destroys the window when this thread may (the QApplication exists and
  // this is its thread). Otherwise the window is left as it is: no widget is
  // ever deleted after its QApplication has gone, or off its thread.
  ~PackRecorderWindow();
  PackRecorderWindow(const PackRecorderWindow&) = delete;
  PackRecorderWindow& operator=(const PackRecorderWindow&) = delete;

  void CreateForm();
  void ShowForm();
  void DestroyForm();
  void AddRecorder(const char* name, int32_t index, bool withWindow);
  int32_t SetEnableAll(bool enable);

  // The window, or null.
  TPackRecoderFrm* Form() const { return m_Form.data(); }

 private:
  // The window, created hidden when there is none.
  TPackRecoderFrm& EnsureForm();
  void DeleteForm();

  PackRecorderManager& m_Manager;
  const DialogsFactory m_MakeDialogs;
  const platform::Clock& m_Clock;
  // Owned: deleted by DestroyForm or the destructor. A QPointer, so a
  // window a host deleted itself is forgotten instead of deleted twice.
  QPointer<TPackRecoderFrm> m_Form;
};

// The module's recorder window. Made on the first call, after the module's
// recorder manager (made at load), so it goes at unload before the manager.
PackRecorderWindow& GetPackRecorderWindow();

}  // namespace maplink
