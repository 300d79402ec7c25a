#include "PrintfText.h"

#include <cstdio>

namespace maplink {

void VFormatInto(std::string& text, const char* format, va_list args) {
  // One pass into the capacity already there; a second one only when the
  // text turns out longer.
  text.resize(text.capacity());
  va_list copy;
  va_copy(copy, args);
  const int length = std::vsnprintf(text.data(), text.size() + 1, format, copy);
  va_end(copy);
  if (length < 0) {
    text.clear();
    return;
  }
  const auto needed = static_cast<size_t>(length);
  if (needed > text.size()) {
    text.resize(needed);
    std::vsnprintf(text.data(), needed + 1, format, args);
  }
  text.resize(needed);
}

std::string VFormatText(const char* format, va_list args) {
  std::string text;
  VFormatInto(text, format, args);
  return text;
}

}  // namespace maplink
