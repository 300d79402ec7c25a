#pragma once

// The link's whole metrics text, read as a host reads it.

#include <maplink/LinkMetrics.h>

#include <cstdint>
#include <string>

namespace maplink::test {

// Sizes the buffer first, and again when the text grew between the calls
// (its figures change while the link runs).
inline std::string WholeLinkMetrics() {
  std::string text;
  int32_t length = GetLinkMetrics(nullptr, 0);
  do {
    if (length < 0) return {};
    text.resize(static_cast<size_t>(length) + 1);
    length = GetLinkMetrics(text.data(), static_cast<int32_t>(text.size()));
  } while (length >= static_cast<int32_t>(text.size()));
  text.resize(static_cast<size_t>(length < 0 ? 0 : length));
  return text;
}

}  // namespace maplink::test
