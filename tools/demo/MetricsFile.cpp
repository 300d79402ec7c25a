/*
 * Writes the link's metrics text to a staging file, then renames it over the target, so the target
 * keeps its last whole contents on any failure.
 */
#include "MetricsFile.h"

#include <maplink/maplink.h>

#include <cstdio>
#include <fstream>
#include <utility>

namespace maplink::demo {

MetricsFile::MetricsFile(std::string path) : m_Path(std::move(path)), m_Staging(m_Path + ".tmp") {}

bool MetricsFile::Write() {
  // The text may grow between the two calls (a thread starts): ask again
  // until it fits.
  int32_t length = GetLinkMetrics(nullptr, 0);
  for (;;) {
    if (length < 0) return false;
    m_Text.resize(static_cast<size_t>(length) + 1);
    const int32_t written = GetLinkMetrics(m_Text.data(), static_cast<int32_t>(m_Text.size()));
    // An answer no larger than the length asked for means the text fit; a larger one grows the
    // buffer for another try, and a negative one fails.
    if (written <= length) {
      if (written < 0) return false;
      m_Text.resize(static_cast<size_t>(written));
      break;
    }
    length = written;
  }
  {
    std::ofstream staging(m_Staging, std::ios::binary | std::ios::trunc);
    staging << m_Text;
    staging.flush();
    if (!staging) {
      std::remove(m_Staging.c_str());
      return false;
    }
  }
  return std::rename(m_Staging.c_str(), m_Path.c_str()) == 0;
}

}  // namespace maplink::demo
