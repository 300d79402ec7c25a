#pragma once

#include <string>

namespace maplink::demo {

// Writes the link's metrics (GetLinkMetrics) to a file for the node
// exporter's textfile collector: each time under a temporary name beside
// the file ("<path>.tmp", which the collector does not read), then renamed
// over it, so a reader sees the last whole text or the one before, never a
// part of one.
class MetricsFile {
 public:
  explicit MetricsFile(std::string path);

  // False (and the file as it was) when the text cannot be written.
  bool Write();
  const std::string& Path() const { return m_Path; }

 private:
  std::string m_Path;
  std::string m_Staging;
  std::string m_Text;
};

}  // namespace maplink::demo
