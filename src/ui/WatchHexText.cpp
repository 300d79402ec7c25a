/*
 * Normalises typed hex in one pass, counting the digits of the current group; a separator, or the
 * end of the text, must come after an even count.
 */
#include "ui/WatchHexText.h"

#include <cctype>

namespace maplink {

namespace {

bool IsSeparator(char character) {
  return character == ' ' || character == '\t' || character == '-' || character == ':' || character == ',';
}

}  // namespace

std::optional<std::string> NormaliseWatchHex(std::string_view typed) {
  std::string normal;
  size_t groupDigits = 0;
  for (const char character : typed) {
    if (IsSeparator(character)) {
      if (groupDigits % 2 != 0) return std::nullopt;
      groupDigits = 0;
      continue;
    }
    if (std::isxdigit(static_cast<unsigned char>(character)) == 0) return std::nullopt;
    // A space goes before each new pair after the first: "ffcc49" builds F, FF, then FF C at the
    // third digit, and ends as FF CC 49.
    if (groupDigits % 2 == 0 && !normal.empty()) normal += ' ';
    normal += static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    ++groupDigits;
  }
  if (groupDigits % 2 != 0) return std::nullopt;
  return normal;
}

}  // namespace maplink
