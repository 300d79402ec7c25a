#pragma once

#include <QAbstractTableModel>

namespace maplink {

// A table model whose row count is set from outside (a virtual list): the
// count changes only by rows inserted or removed at the end, never by a
// reset, so a view keeps its scroll position and its selection.
class CountedTableModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;

 protected:
  explicit CountedTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
  void SetRowCount(int rowCount);

 private:
  int m_RowCount = 0;
};

}  // namespace maplink
