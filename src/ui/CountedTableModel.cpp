/*
 * Moves the row count by a single insert or remove at the end; an equal count signals nothing.
 */
#include "ui/CountedTableModel.h"

namespace maplink {

int CountedTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_RowCount; }

void CountedTableModel::SetRowCount(int rowCount) {
  if (rowCount > m_RowCount) {
    beginInsertRows(QModelIndex(), m_RowCount, rowCount - 1);
    m_RowCount = rowCount;
    endInsertRows();
  } else if (rowCount < m_RowCount) {
    // From 10 rows to 4, rows 4 through 9 go in one signal.
    beginRemoveRows(QModelIndex(), rowCount, m_RowCount - 1);
    m_RowCount = rowCount;
    endRemoveRows();
  }
}

}  // namespace maplink
