/*
 * Serves the thread list as a read-only flat table that stores no cells. data asks the manager for
 * one row's thread on each request, and CellText turns that thread and a column into text. Refresh
 * first moves the row count through CountedTableModel's SetRowCount, then marks every cell changed
 * so views repaint.
 */
#include "ui/ThreadListModel.h"

#include <QString>

namespace maplink {

ThreadListModel::ThreadListModel(const ThreadManager& manager, QObject* parent)
    : CountedTableModel(parent), m_Manager(manager) {}

int ThreadListModel::columnCount(const QModelIndex& parent) const {
  // Only the root has columns; any valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant ThreadListModel::data(const QModelIndex& index, int role) const {
  // Other roles, invalid indexes and indexes of another model give an empty QVariant.
  if (role != Qt::DisplayRole || !index.isValid() || index.model() != this) return {};
  const int column = index.column();
  return m_Manager.ReadThread(index.row(),
                              [column](const SingleThread* thread) { return CellText(thread, column); });
}

QVariant ThreadListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  switch (section) {
    case kNameColumn:
      return QStringLiteral("Thread Name");
    case kIdColumn:
      return QStringLiteral("Thread ID");
    case kCpuColumn:
      return QStringLiteral("CPU Useage");
    case kKernelCpuColumn:
      return QStringLiteral("Kernel CPU Useage");
    case kStateColumn:
      return QStringLiteral("Thread State");
    default:
      return {};
  }
}

Qt::ItemFlags ThreadListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void ThreadListModel::Refresh() {
  // The count is settled first so the range below uses valid indexes. For example, a count going
  // from 3 to 5 adds rows 3 and 4, and the signal then spans rows 0 to 4, columns 0 to 4.
  SetRowCount(m_Manager.GetThreadCount());
  // With no rows, index(rowCount() - 1, ...) would be invalid, so no signal is sent.
  if (rowCount() > 0) {
    emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1), {Qt::DisplayRole});
  }
}

QVariant ThreadListModel::CellText(const KestThread* thread, int column) {
  if (thread == nullptr) return column == kNameColumn ? QVariant(QStringLiteral("ERROR")) : QVariant();
  switch (column) {
    case kNameColumn:
      return QString::fromStdString(thread->GetName());
    case kIdColumn:
      return QString::number(thread->GetThreadId());
    case kCpuColumn:
      return QString::number(thread->GetCpuUsage());
    case kKernelCpuColumn:
      return QString::number(thread->GetKernelCpuUsage());
    case kStateColumn:
      return QString::fromStdString(thread->GetStateText());
    default:
      return {};
  }
}

}  // namespace maplink
