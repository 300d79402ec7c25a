#pragma once

#include <QWidget>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/Clock.h"
#include "recorder/PackRecorderManager.h"
#include "ui/PackListModel.h"
#include "ui/RecorderDialogs.h"
#include "ui/RecorderStatusLine.h"
#include "ui/WatchListModel.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTabBar;
class QTableView;
class QTimer;

namespace maplink {

// The packet recorder window "PackRecoderFrm" (caption "封包记录"): the
// records of one direction of one recorder at a time, chosen by the
// recorder tabs at the top (tcPackType, tab p shows the manager's recorder
// at position p) and the "Recv"/"Send" tabs at the bottom (tsPack); the
// "PackWatch" box with the enable switch, the filter switches and the watch
// strings; the packet list with its menu (copy, clear, write to a file).
// Every control carries its name as its objectName: hosts find them by it.
//
// New records reach the list only through the 10 ms timer: the shown
// direction's notification only sets a flag, which the timer takes and
// answers with one refresh; a tick with nothing new does nothing, and while
// records stream in the list is refreshed at most 25 times a second. A
// refresh adds the new rows at the end and paints only the visible cells. The list
// follows new records while it is scrolled to the bottom and no row is
// held: selecting a row holds the list still until the selection is
// cleared or the list is scrolled to the bottom again. A status line under
// the list shows the records held and shown, the records stored a second
// and the last notice; "EnableAllRec" shows whether every recorder records
// (partly checked when some do).
//
// Threads: a widget of the display thread, which alone calls it. The
// recording threads only set the flag. While the window lives it holds the
// notification of at most one direction; it unbinds it before it goes.
class TPackRecoderFrm final : public QWidget {
 public:
  // manager and clock (which times the status line) must outlive the window.
  TPackRecoderFrm(PackRecorderManager& manager, std::unique_ptr<RecorderDialogs> dialogs,
                  const platform::Clock& clock = platform::SystemClock());
  ~TPackRecoderFrm() override;
  TPackRecoderFrm(const TPackRecoderFrm&) = delete;
  TPackRecoderFrm& operator=(const TPackRecoderFrm&) = delete;

  // Appends a tab captioned name, then a recorder with this index number
  // to the manager. The new tab is not selected unless it is the first.
  void AddRecorderTab(const QString& name, int32_t index);
  // Selects the recorder tab at "position" (where there is one) without
  // raising its change event.
  void SelectRecorderTab(int position);
  // direction 0 "Recv", any other "Send", -1 the one tsPack selects.
  void SelectRecorder(int direction);
  void ShowRecorderState();
  void RefreshWatchList();
  void RefreshPackList();
  // Sets "EnableWatch" and "EnableAllRec" from the recorders' state.
  void ShowEnableState();
  // Reads the shown direction's figures into the status line.
  void RefreshStatusLine();

  // The direction shown, or null.
  OneWayPackRec* CurrentRecorder() const { return m_CurRec; }
  // Unbinds every notification of the manager while this window holds one;
  // afterwards the window binds none until it selects a recorder again.
  void ReleaseNotification();
  // Whether a question of the window (a modal dialog, with its own event
  // loop) is under way: the window must then not be deleted at once.
  bool IsAsking() const { return m_Asking > 0; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildControls();
  void BuildWatchBox();
  void BuildPackList();
  void BuildDataMenu();
  void KeepInformationColumnInView();

  void tcPackTypeChange();
  void tsPackChange(int newTab);
  void cbEnableClick();
  void cbEnableAllClick();
  void cbSelWatchClick();
  void btAddClick();
  void btDelClick();
  void btClearClick();
  void miCopyClick();
  void miClearClick();
  void niOutputClick();
  void miOutputPcapngClick();
  void Timer1Timer();

  // Writes the shown records as text lines; answers how many, or -1 with
  // the reason.
  int WriteShownRecords(const QString& fileName, QString& reason);
  // The records the list shows, in its order.
  std::vector<OneWayPackRec::PackPtr> ShownRecords();
  // A file name for the shown records: the recorder's tab caption, the
  // direction and the time, with this extension.
  QString SuggestedFileName(const char* extension) const;
  // Tells the person how a save ended: the status line when it worked
  // (records written, 0 or more), a message box with the failure when it
  // did not (records -1).
  void ReportSave(const QString& fileName, int records, const QString& failure);
  void RestartStatusLine();
  // Whether the list follows new rows: it is scrolled to its end and no
  // row is held.
  bool IsFollowing() const;
  PackRecorderManager& m_Manager;
  const std::unique_ptr<RecorderDialogs> m_Dialogs;
  PackListModel m_PackModel;
  WatchListModel m_WatchModel;
  // The direction shown, in m_Manager; null when the selected tab has no
  // recorder.
  OneWayPackRec* m_CurRec = nullptr;
  // Whether m_CurRec is the sent direction.
  bool m_CurRecSends = false;
  // Set by the shown direction's notification on the recording thread,
  // taken by the timer. Shared with the notification, so a call that is
  // still under way when the window goes sets a flag that still exists.
  const std::shared_ptr<std::atomic<bool>> m_NewPack = std::make_shared<std::atomic<bool>>(false);
  // Whether the notification last bound into m_Manager is this window's.
  bool m_NotificationBound = false;
  int m_Asking = 0;
  // A row the person selected holds the list still (see the class comment);
  // m_ResumeAtEnd: the list was following when the hold began, so clearing
  // the selection takes it back to its end.
  bool m_HoldRow = false;
  bool m_ResumeAtEnd = false;
  // The width of the packet list's columns before "信息".
  int m_FixedColumnsWidth = 0;
  const platform::Clock& m_Clock;
  RecorderStatusLine m_Status;
  uint32_t m_StatusShownAt = 0;
  // When the timer last refreshed the list, on the system tick.
  uint32_t m_PackListShownAt = 0;

  // The controls; each is a child of the window, which deletes them.
  QTabBar* tcPackType = nullptr;
  QTabBar* tsPack = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  QCheckBox* cbEnable = nullptr;
  QCheckBox* cbSelWatch = nullptr;
  QCheckBox* cbDisSelWatch = nullptr;
  QCheckBox* cbEnableAll = nullptr;
  QTableView* lvAttention = nullptr;
  QTableView* lvPack = nullptr;
  QPushButton* btAdd = nullptr;
  QPushButton* btDel = nullptr;
  QPushButton* btClear = nullptr;
  QMenu* pmData = nullptr;
  QLabel* lbStatus = nullptr;
  QTimer* Timer1 = nullptr;
  // Refreshes the status line once a second, also while nothing arrives.
  QTimer* tmStatus = nullptr;
};

}  // namespace maplink
