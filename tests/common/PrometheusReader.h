#pragma once

// Reads Prometheus text with the Prometheus Python client's parser
// (common/check-prometheus-text.py, run by the interpreter the build found:
// MAPLINK_PYTHON, MAPLINK_PROMETHEUS_CHECK), so our writer is checked by a
// reader that is not ours.

#include <map>
#include <sstream>
#include <string>

#include "common/RunCommand.h"
#include "common/TempFolder.h"

namespace maplink::test {

struct ParsedMetrics {
  CommandResult run;  // status 0 when the text parsed and kept the rules
  // Each sample's value by its series, "name{label="value",...}" with the
  // labels sorted, or the bare name without labels.
  std::map<std::string, double> samples;

  bool Parsed() const { return run.status == 0; }
  // The sample's value, or -1 when there is no such series.
  double Value(const std::string& series) const {
    const auto found = samples.find(series);
    return found != samples.end() ? found->second : -1;
  }
};

// Parses text whose names are all under prefix.
inline ParsedMetrics ParsePrometheusText(const std::string& text, const std::string& prefix = "maplink_") {
  TempFolder folder;
  const std::string path = folder.File("metrics.prom");
  WriteWholeFile(path, text);
  ParsedMetrics parsed{RunCommand(std::string(MAPLINK_PYTHON) + " " + Quoted(MAPLINK_PROMETHEUS_CHECK) + " " +
                                      Quoted(path) + " " + Quoted(prefix),
                                  folder),
                       {}};
  std::istringstream lines(parsed.run.output);
  for (std::string line; std::getline(lines, line);) {
    const size_t space = line.rfind(' ');
    if (space == std::string::npos) continue;
    parsed.samples[line.substr(0, space)] = std::stod(line.substr(space + 1));
  }
  return parsed;
}

}  // namespace maplink::test
