#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QStyledItemDelegate>
#include <array>
#include <optional>

namespace maplink {

// Paints a cell's single line of ASCII text as one run of glyphs taken from
// a table built once per font, and only the glyphs that fit in the cell.
// Laying text out through Qt's text engine (shaping, eliding, measuring the
// item's parts) costs tens of microseconds a cell; a list that follows
// thousands of records a second repaints every visible cell a hundred times
// a second. Cells with other text, and right-to-left views, are painted by
// QStyledItemDelegate as before. The model's text stays whole (copy,
// tooltip, a host reading the cell).
//
// Threads: a Qt object of the display thread, which alone calls it.
class GlyphRunDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  // The glyph and advance of each ASCII character in one font.
  struct GlyphTable {
    QFont font;
    QRawFont rawFont;
    std::array<quint32, 128> glyphs{};
    std::array<qreal, 128> advances{};
    qreal ascent = 0;
    qreal height = 0;
  };

  const GlyphTable& TableFor(const QFont& font) const;
  // Fills m_Glyphs and m_Positions with the glyphs of text that fit in
  // "width"; false when text holds a character the table does not cover.
  bool LayOut(const GlyphTable& table, const QString& text, qreal width) const;

  mutable std::optional<GlyphTable> m_Table;
  // Reused from cell to cell, so painting a cell allocates nothing.
  mutable QList<quint32> m_Glyphs;
  mutable QList<QPointF> m_Positions;
  mutable QGlyphRun m_Run;
};

}  // namespace maplink
