#include "ui/ThreadManagerView.h"

#include <QHeaderView>
#include <QTableView>
#include <QTreeView>
#include <algorithm>

#include "support/ResGuard.h"
#include "ui/QtAccess.h"

namespace maplink {

namespace {

// The column header of view, for the views that have one.
QHeaderView* ColumnHeader(QAbstractItemView& view) {
  if (auto* table = qobject_cast<QTableView*>(&view)) return table->horizontalHeader();
  if (auto* tree = qobject_cast<QTreeView*>(&view)) return tree->header();
  return nullptr;
}

// Widens each column of view that is narrower than its header's text or
// the cells it shows; never narrows one (a person may have widened it).
void FitColumns(QAbstractItemView& view) {
  QHeaderView* header = ColumnHeader(view);
  if (header == nullptr) return;
  for (int column = 0; column < header->count(); ++column) {
    const int wanted = std::max(header->sectionSizeHint(column), view.sizeHintForColumn(column));
    if (header->sectionSize(column) < wanted) header->resizeSection(column, wanted);
  }
}

// Makes view a list of threads showing model.
void SetUpView(QAbstractItemView& view, ThreadListModel& model) {
  view.setModel(&model);
  view.setEditTriggers(QAbstractItemView::NoEditTriggers);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  if (auto* table = qobject_cast<QTableView*>(&view)) {
    table->setShowGrid(true);
    table->verticalHeader()->hide();
  }
  if (auto* tree = qobject_cast<QTreeView*>(&view)) tree->setRootIsDecorated(false);
  if (QHeaderView* header = ColumnHeader(view)) {
    header->setStretchLastSection(false);
    for (int column = 0; column < ThreadListModel::kColumnCount; ++column) header->resizeSection(column, 0);
  }
  FitColumns(view);
}

}  // namespace

ThreadManagerView::ThreadManagerView() : ThreadManagerView(GetThreadManager()) {}

ThreadManagerView::ThreadManagerView(const ThreadManager& manager) : m_Manager(manager) {}

void ThreadManagerView::SetListView(QAbstractItemView* view) {
  if (!MayUseQt("SetListView")) return;
  // The view shown so far is left as it is: it keeps its model and the rows
  // of its last refresh, and is refreshed no more.
  m_ListView = view;
  m_Model.clear();
  if (view == nullptr) return;
  // A view attached again gets a fresh model in place of our earlier one.
  if (auto* earlier = dynamic_cast<ThreadListModel*>(view->model());
      earlier != nullptr && earlier->parent() == view) {
    view->setModel(nullptr);
    earlier->setParent(nullptr);
    earlier->deleteLater();
  }
  // The view owns its model, so a detached view goes on showing it for as
  // long as the host keeps the view.
  m_Model = new ThreadListModel(m_Manager, view);
  SetUpView(*view, *m_Model);
}

void ThreadManagerView::RefreshListView() {
  if (!MayUseQt("RefreshListView")) return;
  if (m_ListView.isNull() || m_Model.isNull()) return;
  m_Model->Refresh();
  FitColumns(*m_ListView);
}

bool ThreadManagerView::MayUseQt(const char* operation) {
  return MayUseWidgets(operation, "the thread list view is left alone");
}

ThreadManagerView& GetThreadManagerView() {
  return *SingletonEx::LazyInstance<ThreadManagerView>::Instance();
}

}  // namespace maplink
