#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace maplink {

// Builds text in Prometheus' exposition format (version 0.0.4): each family
// opens with its # HELP and # TYPE lines, then its samples, one a line.
// Label values are escaped as the format asks (backslash, double quote,
// line feed); names are the caller's and must be valid metric names.
//
// Threads: one thread builds one text.
class PrometheusText {
 public:
  enum class Type { Counter, Gauge };
  struct Label {
    std::string_view name;
    std::string_view value;
  };

  // Starts a family. A counter's name ends in _total, and its samples carry
  // the same name.
  void Family(std::string_view name, Type type, std::string_view help);
  // One sample of the family started last.
  void Integer(uint64_t value, std::initializer_list<Label> labels = {});
  void Ratio(double value, std::initializer_list<Label> labels = {});

  const std::string& Text() const { return m_Text; }

 private:
  void Sample(std::initializer_list<Label> labels, std::string_view value);
  void AppendEscaped(std::string_view value, bool inLabel);

  std::string m_Text;
  std::string m_Family;
};

}  // namespace maplink
