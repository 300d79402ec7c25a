#pragma once

#include <QVariant>

#include "recorder/OneWayPackRec.h"
#include "ui/CountedTableModel.h"

namespace maplink {

// The rows of the recorder window's watch list: one column "Str", one row
// per watch string of a direction, read from it (GetWatch) when a view asks.
//
// Threads: a Qt object of the display thread, which alone calls it.
class WatchListModel final : public CountedTableModel {
 public:
  WatchListModel() = default;
  WatchListModel(const WatchListModel&) = delete;
  WatchListModel& operator=(const WatchListModel&) = delete;

  // Shows direction's watch strings (none: no rows) from the next Refresh
  // on; its rows go at once. The direction must outlive the model or be
  // replaced first.
  void SetDirection(const OneWayPackRec* direction);
  // Sets the row count to the direction's watch count and repaints the rows.
  void Refresh();

  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  const OneWayPackRec* m_Direction = nullptr;
};

}  // namespace maplink
