#include "ui/ClippedTextDelegate.h"

#include <QFontMetrics>
#include <algorithm>

namespace maplink {

namespace {

constexpr int kSpareCharacters = 8;

// The advance of the narrowest of the characters that are narrow in any
// font: no more characters than the width ÷ this can show.
int NarrowestAdvance(const QFontMetrics& metrics) {
  int narrowest = metrics.horizontalAdvance(QLatin1Char(' '));
  for (const char narrow : {'.', 'i', 'l', '|', '\''}) {
    narrowest = std::min(narrowest, metrics.horizontalAdvance(QLatin1Char(narrow)));
  }
  return std::max(narrowest, 1);
}

}  // namespace

void ClippedTextDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  const qsizetype shown = option->rect.width() / NarrowestAdvance(option->fontMetrics) + kSpareCharacters;
  if (option->text.size() > shown) option->text.truncate(shown);
}

}  // namespace maplink
