/*
 * Hands a private QTableView to the thread-manager interface for the reader's lifetime and turns
 * that view's model into one line of text on request. Figures asks the interface to refresh the
 * view, then reads each row's name, state, CPU and kernel CPU cells by column index. Rows whose
 * state cell is empty contribute only their name.
 */
#include "ThreadListReader.h"

#include <maplink/maplink.h>

#include <QTableView>

namespace maplink::demo {

namespace {

// The list view's columns: name, thread id, CPU, kernel CPU, state.
enum Column { kName, kId, kCpu, kKernelCpu, kState };

}  // namespace

ThreadListReader::ThreadListReader() : m_View(std::make_unique<QTableView>()) {
  GetThreadManagerInterface()->SetListView(m_View.get());
}

ThreadListReader::~ThreadListReader() { GetThreadManagerInterface()->SetListView(nullptr); }

void ThreadListReader::Show() {
  m_View->setWindowTitle(QStringLiteral("maplink-demo threads"));
  m_View->resize(560, 140);
  m_View->show();
}

bool ThreadListReader::IsOpen() const { return m_View->isVisible(); }

std::string ThreadListReader::Figures() {
  GetThreadManagerInterface()->RefreshListView();
  const QAbstractItemModel* model = m_View->model();
  // With no model on the view, the result is an empty string rather than a null dereference.
  if (model == nullptr) return {};
  const auto cell = [model](int row, Column column) {
    return model->index(row, column).data().toString().toStdString();
  };
  std::string text;
  for (int row = 0; row < model->rowCount(); ++row) {
    text.append(" | ").append(cell(row, kName));
    if (cell(row, kState).empty()) continue;  // an ended thread's row reads "ERROR"
    text.append(" ").append(cell(row, kState)).append(" cpu ").append(cell(row, kCpu));
    text.append("% kernel ").append(cell(row, kKernelCpu)).append("%");
  }
  return text;
}

}  // namespace maplink::demo
