/*
 * Shows one direction's watch strings as a single-column table. SetDirection drops the rows at
 * once, and Refresh later sizes them from the direction's watch count; each cell is read from the
 * direction when a view asks.
 */
#include "ui/WatchListModel.h"

#include <QString>

namespace maplink {

void WatchListModel::SetDirection(const OneWayPackRec* direction) {
  if (direction == m_Direction) return;
  // Rows are removed while the old direction is still set, so no view asks the new one for a row
  // of the old count.
  SetRowCount(0);
  m_Direction = direction;
}

void WatchListModel::Refresh() {
  SetRowCount(m_Direction == nullptr ? 0 : m_Direction->GetWatchCount());
  // A deletion moves the strings after it up a row.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DisplayRole});
}

int WatchListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 1; }

QVariant WatchListModel::data(const QModelIndex& index, int role) const {
  // With no direction set, every cell is empty.
  if (role != Qt::DisplayRole || !index.isValid() || index.model() != this || m_Direction == nullptr) return {};
  return QString::fromStdString(m_Direction->GetWatch(index.row()));
}

QVariant WatchListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == 0) return QStringLiteral("Str");
  return CountedTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags WatchListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

}  // namespace maplink
