#pragma once

#include <QStyledItemDelegate>

namespace maplink {

// Paints a cell's text only as far as the cell can show it. A record's hex
// text runs to three characters a byte, thousands for a large packet, and
// laying out all of them for every row painted costs the display thread
// tens of milliseconds a repaint. The model's text stays whole (copy,
// tooltip, a host reading the cell).
class ClippedTextDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace maplink
