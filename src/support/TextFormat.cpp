/*
 * Printf-style formatting into std::string through VFormatText; PlaceText writes a source and a
 * line as "source : 12".
 */
#include "support/TextFormat.h"

#include <cstdarg>

#include "PrintfText.h"

namespace maplink {

std::string FormatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = VFormatText(format, args);
  va_end(args);
  return text;
}

std::string PlaceText(const char* source, int line) { return FormatText("%s : %d", source, line); }

}  // namespace maplink
