#pragma once

// A recorder manager of the test's own and its recorder window, on the
// display (main) thread, with the dialogs answered by the test and Qt's
// model tester on both lists.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QMenu>
#include <QTabBar>
#include <QTableView>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "QtTestSupport.h"
#include "common/ManualClock.h"
#include "common/WaitUntil.h"
#include "recorder/PackRecorderManager.h"
#include "ui/PackRecorderWindow.h"

namespace maplink::test {

// What the test's dialogs answer, in order; nothing left means cancel.
struct DialogAnswers {
  std::deque<std::optional<QString>> watchStrings;
  std::deque<std::optional<QString>> outputFiles;
  std::deque<std::optional<QString>> captureFiles;
  int asked = 0;
  // The file names the save dialogs suggested, and the failures shown.
  std::vector<QString> suggestedNames;
  std::vector<QString> saveFailures;
  // Runs while a question is up, as a host's timer runs in the dialog's loop.
  std::function<void()> whileAsking;
};

class AnsweringDialogs final : public RecorderDialogs {
 public:
  explicit AnsweringDialogs(DialogAnswers& answers) : m_Answers(answers) {}
  std::optional<QString> AskWatchString(QWidget* /*parent*/) override { return Take(m_Answers.watchStrings); }
  std::optional<QString> AskOutputFile(QWidget* /*parent*/, const QString& suggestedName) override {
    m_Answers.suggestedNames.push_back(suggestedName);
    return Take(m_Answers.outputFiles);
  }
  std::optional<QString> AskCaptureFile(QWidget* /*parent*/, const QString& suggestedName) override {
    m_Answers.suggestedNames.push_back(suggestedName);
    return Take(m_Answers.captureFiles);
  }
  void ShowSaveFailed(QWidget* /*parent*/, const QString& text) override { m_Answers.saveFailures.push_back(text); }

 private:
  std::optional<QString> Take(std::deque<std::optional<QString>>& queue) {
    ++m_Answers.asked;
    if (m_Answers.whileAsking) m_Answers.whileAsking();
    if (queue.empty()) return std::nullopt;
    const bool answered = queue.front().has_value();
    const QString text = answered ? *queue.front() : QString();
    queue.pop_front();
    if (!answered) return std::nullopt;
    return text;
  }
  DialogAnswers& m_Answers;
};

inline std::string Text(const QVariant& value) { return value.toString().toStdString(); }

class RecorderWindowFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    m_Testers.clear();
    m_Window.DestroyForm();
    EXPECT_THAT(m_Faults.Faults(), ::testing::IsEmpty());
  }

  TPackRecoderFrm& Form() {
    if (m_Window.Form() == nullptr) m_Window.CreateForm();
    return *m_Window.Form();
  }
  template <typename Control>
  Control& Find(const char* name) {
    auto* control = Form().findChild<Control*>(QString::fromLatin1(name));
    if (control == nullptr) ADD_FAILURE() << "no control named " << name;
    return *control;
  }
  QTableView& PackList() { return Find<QTableView>("lvPack"); }
  QTableView& WatchList() { return Find<QTableView>("lvAttention"); }
  QCheckBox& Box(const char* name) { return Find<QCheckBox>(name); }
  void Trigger(const char* item) {
    Find<QMenu>("pmData").findChild<QAction*>(QString::fromLatin1(item))->trigger();
  }

  // Puts the model tester on both lists of the window.
  void WatchModels() {
    for (QTableView* list : {&PackList(), &WatchList()}) {
      m_Testers.push_back(std::make_unique<QAbstractItemModelTester>(
          list->model(), QAbstractItemModelTester::FailureReportingMode::Warning));
    }
  }

  // Adds recorders with tabs "first", "second", …, and shows the window
  // (on the second tab, as showing does).
  void ShowWithRecorders(const std::vector<const char*>& names) {
    for (size_t i = 0; i < names.size(); ++i)
      m_Window.AddRecorder(names[i], static_cast<int32_t>(i + 1), true);
    m_Window.ShowForm();
  }
  OneWayPackRec& Direction(int position, bool send) {
    PackRecorder* recorder = m_Manager.GetRecorderAt(position);
    return send ? recorder->GetSendRecorder() : recorder->GetRecvRecorder();
  }

  int PackRows() { return PackList().model()->rowCount(); }
  std::string PackCell(int row, int column) { return Text(PackList().model()->index(row, column).data()); }
  std::vector<std::string> WatchRows() {
    std::vector<std::string> rows;
    for (int row = 0; row < WatchList().model()->rowCount(); ++row) {
      rows.push_back(Text(WatchList().model()->index(row, 0).data()));
    }
    return rows;
  }
  // Runs the display thread's events until the list shows "rows" rows.
  bool WaitForPackRows(int rows) {
    return WaitUntil([&] {
      QCoreApplication::processEvents();
      return PackRows() == rows;
    });
  }

  // Records "count" packets into direction and runs the display thread's
  // events until the list shows them, laid out.
  void RecordAndShow(OneWayPackRec& direction, int count) {
    const int rows = PackRows() + count;
    for (int i = 0; i < count; ++i) direction.RecordPack("packet");
    ASSERT_TRUE(WaitForPackRows(rows));
    QCoreApplication::processEvents();
  }

  LogCapture m_Capture;
  ModelTestFaults m_Faults;
  PackRecorderManager m_Manager;
  DialogAnswers m_Answers;
  // Times the status line; moved by hand.
  ManualClock m_Clock;
  PackRecorderWindow m_Window{m_Manager, [this] { return std::make_unique<AnsweringDialogs>(m_Answers); },
                              m_Clock};
  std::vector<std::unique_ptr<QAbstractItemModelTester>> m_Testers;
};

}  // namespace maplink::test
