/*
 * Paints by building a 128-entry glyph and advance table for the font (TableFor) and laying each
 * cell's text out against it into reused lists (LayOut). It then draws the result as one QGlyphRun
 * on a baseline centred in the cell. Only the last font's table is kept. Right-to-left views and
 * text the table cannot cover fall back to QStyledItemDelegate::paint.
 */
#include "ui/GlyphRunDelegate.h"

#include <QAbstractItemView>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

namespace maplink {

namespace {

// Space between a cell's edge and its text, as the styles leave it.
int TextMargin(const QStyleOptionViewItem& option) {
  const QWidget* widget = option.widget;
  const QStyle* style = widget != nullptr ? widget->style() : nullptr;
  return style != nullptr ? style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1 : 3;
}

QPalette::ColorGroup ColorGroupOf(const QStyleOptionViewItem& option) {
  if (!(option.state & QStyle::State_Enabled)) return QPalette::Disabled;
  return option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
}

}  // namespace

const GlyphRunDelegate::GlyphTable& GlyphRunDelegate::TableFor(const QFont& font) const {
  if (m_Table && m_Table->font == font) return *m_Table;
  GlyphTable table;
  table.font = font;
  table.rawFont = QRawFont::fromFont(font);
  QString ascii;
  // Asks for code points 0 to 127 as one string, so a table index is the character's code.
  for (char16_t character = 0; character < 128; ++character) ascii.append(QChar(character));
  const QList<quint32> glyphs = table.rawFont.glyphIndexesForString(ascii);
  const QList<QPointF> advances = table.rawFont.advancesForGlyphIndexes(glyphs);
  // Bounded by the glyph list's length, so when it comes back shorter the rest of the table stays
  // zero, which LayOut treats as no glyph.
  for (qsizetype i = 0; i < glyphs.size() && i < 128; ++i) {
    table.glyphs[static_cast<size_t>(i)] = glyphs[i];
    table.advances[static_cast<size_t>(i)] = advances[i].x();
  }
  const QFontMetricsF metrics(font);
  table.ascent = metrics.ascent();
  table.height = metrics.height();
  m_Table = std::move(table);
  return *m_Table;
}

bool GlyphRunDelegate::LayOut(const GlyphTable& table, const QString& text, qreal width) const {
  m_Glyphs.clear();
  m_Positions.clear();
  qreal x = 0;
  for (const QChar character : text) {
    const char16_t code = character.unicode();
    // Control characters and spaces have no glyph worth drawing, but letters
    // and digits without one mean the font cannot show the text this way.
    if (code >= 128) return false;
    const quint32 glyph = table.glyphs[code];
    if (glyph == 0 && code > ' ') return false;
    const qreal advance = table.advances[code];
    // Stops at the first character that would overrun the width and still returns true: the text
    // is clipped, not elided. With width 50 and advances of 7, seven characters fit (49) and the
    // eighth is dropped.
    if (x + advance > width) break;
    if (code > ' ') {
      m_Glyphs.append(glyph);
      m_Positions.append(QPointF(x, 0));
    }
    x += advance;
  }
  return true;
}

void GlyphRunDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  if (option.direction == Qt::RightToLeft) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QString text = index.data(Qt::DisplayRole).toString();
  const GlyphTable& table = TableFor(option.font);
  const int margin = TextMargin(option);
  const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
  if (!LayOut(table, text, textRect.width())) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  const QPalette::ColorGroup group = ColorGroupOf(option);
  const bool selected = option.state & QStyle::State_Selected;
  // The highlight covers the whole cell, margins included, before the empty check, so a selected
  // blank cell still looks selected.
  if (selected) painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
  if (m_Glyphs.isEmpty()) return;
  m_Run.setRawFont(table.rawFont);
  m_Run.setGlyphIndexes(m_Glyphs);
  m_Run.setPositions(m_Positions);
  painter->setPen(option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
  // Centres the font's height in the text rect and then moves down by the ascent: a 20-pixel rect
  // and a 14-pixel height put the baseline at top + 3 + ascent.
  const qreal baseline = textRect.top() + (textRect.height() - table.height) / 2 + table.ascent;
  painter->drawGlyphRun(QPointF(textRect.left(), baseline), m_Run);
}

}  // namespace maplink
