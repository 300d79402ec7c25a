#pragma once

#include <cstdarg>
#include <string>

namespace maplink {

// printf-style formatting into a byte string; the one formatter that the
// module, the logging library and the test capture library share. The text
// is written byte for byte (zero bytes from %c included), so GBK text passes
// unchanged. A format that vsnprintf refuses leaves the text empty.

// Replaces the content of `text`, reusing its capacity.
void VFormatInto(std::string& text, const char* format, va_list args);

std::string VFormatText(const char* format, va_list args);

}  // namespace maplink
