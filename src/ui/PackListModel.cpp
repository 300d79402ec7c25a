/*
 * Reads every cell from the direction on demand and keeps only the row count in step with it.
 * SetDirection empties the rows at once. Refresh brings the count to the direction's filtered
 * count. When the direction's generation shows a new list, Refresh first empties the rows, so old
 * rows are removed instead of being relabelled.
 */
#include "ui/PackListModel.h"

#include <QString>

#include "ui/PackDump.h"

namespace maplink {

void PackListModel::SetDirection(OneWayPackRec* direction, bool framed) {
  if (direction == m_Direction && framed == m_Framed) return;
  // The rows go before the direction changes, so the removal is announced while m_Direction still
  // names the list they came from.
  SetRowCount(0);
  m_Direction = direction;
  m_Framed = framed;
  // With no generation, the next Refresh treats whatever list it finds as new; with no rows left,
  // that removes nothing.
  m_Generation.reset();
}

void PackListModel::Refresh() {
  if (m_Direction == nullptr) {
    SetRowCount(0);
    return;
  }
  const OneWayPackRec::ViewRows rows = m_Direction->ApplyFilterRows();
  // A new list with the same count, say 500 and 500, would change no rows. Dropping to 0 and
  // growing back makes views read every row again.
  if (rows.generation != m_Generation) {
    SetRowCount(0);
    m_Generation = rows.generation;
  }
  SetRowCount(rows.count);
}

int PackListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant PackListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.model() != this || m_Direction == nullptr) return {};
  const bool tooltip = role == Qt::ToolTipRole && index.column() == kInfoColumn;
  if (role != Qt::DisplayRole && !tooltip) return {};
  const OneWayPackRec::PackPtr record = m_Direction->GetViewPack(index.row());
  // A row whose record the direction no longer has reads empty.
  if (record == nullptr) return {};
  if (tooltip) {
    return QStringLiteral("<pre>%1</pre>")
        .arg(QString::fromLatin1(PackDumpText(*record, m_Framed)).toHtmlEscaped());
  }
  return CellText(*record, index.column());
}

QVariant PackListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  switch (section) {
    case kSerialColumn:
      return QStringLiteral("序号");
    case kSessionColumn:
      return QStringLiteral("SessionID");
    case kOrderColumn:
      return QStringLiteral("PackOrder");
    case kTimeColumn:
      return QStringLiteral("时间");
    case kLengthColumn:
      return QStringLiteral("长度");
    case kInfoColumn:
      return QStringLiteral("信息");
    default:
      return {};
  }
}

Qt::ItemFlags PackListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

QVariant PackListModel::CellText(const tagOnePackData& record, int column) {
  switch (column) {
    case kSerialColumn:
      return QString::number(record.m_Serial);
    case kSessionColumn:
      return QStringLiteral("0x") + QString::number(record.m_SessionID, 16);
    case kOrderColumn:
      return QString::number(record.m_PackOrder);
    case kTimeColumn:
      return QString::fromLatin1(record.m_Time);
    case kLengthColumn:
      return QString::number(record.m_Data.size());
    case kInfoColumn:
      return QString::fromLatin1(record.m_HexText);
    default:
      return {};
  }
}

}  // namespace maplink
