#pragma once

#include <QVariant>
#include <cstdint>
#include <optional>

#include "recorder/OneWayPackRec.h"
#include "ui/CountedTableModel.h"

namespace maplink {

// The rows of the recorder window's packet list: the records one direction
// shows under its filter, with the columns "序号", "SessionID", "PackOrder",
// "时间", "长度" and "信息". The model copies no record: each cell is read
// from the direction (GetViewPack) when a view asks for it, and a row whose
// record is gone reads empty. The "信息" cell's tooltip is the record's hex
// dump under its decoded header.
//
// The row count is the direction's at the last Refresh. Records arriving
// add rows at the end; only a new list (a clear, a filter that shows other
// records) removes rows. Never a reset, so a view keeps its scroll position
// and its selection while records arrive.
//
// Threads: a Qt object of the display thread, which alone calls it; the
// recording threads change the direction without touching it.
class PackListModel final : public CountedTableModel {
 public:
  enum Column { kSerialColumn, kSessionColumn, kOrderColumn, kTimeColumn, kLengthColumn, kInfoColumn, kColumnCount };

  PackListModel() = default;
  PackListModel(const PackListModel&) = delete;
  PackListModel& operator=(const PackListModel&) = delete;

  // Shows direction (none: no rows) from the next Refresh on; its rows go
  // at once. framed: its records are whole frames (sent records), which the
  // tooltip reads past the frame head. The direction must outlive the model
  // or be replaced first.
  void SetDirection(OneWayPackRec* direction, bool framed);
  // Filters the direction again (ApplyFilter) and brings the rows to it.
  void Refresh();

  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  static QVariant CellText(const tagOnePackData& record, int column);

 private:
  OneWayPackRec* m_Direction = nullptr;
  bool m_Framed = false;
  // The direction's list the rows belong to; none before the first Refresh.
  std::optional<uint64_t> m_Generation;
};

}  // namespace maplink
