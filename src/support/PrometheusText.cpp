/*
 * Appends one family at a time to a text buffer: Family writes the header lines and records the
 * name, and each sample repeats that name with its labels and value.
 */
#include "support/PrometheusText.h"

#include <string>

#include "support/TextFormat.h"

namespace maplink {

void PrometheusText::Family(std::string_view name, Type type, std::string_view help) {
  m_Family = std::string(name);
  m_Text += "# HELP ";
  m_Text += name;
  m_Text += ' ';
  // Help text is escaped with inLabel false, so a double quote in it stays as it is.
  AppendEscaped(help, false);
  m_Text += "\n# TYPE ";
  m_Text += name;
  m_Text += type == Type::Counter ? " counter\n" : " gauge\n";
}

void PrometheusText::Integer(uint64_t value, std::initializer_list<Label> labels) {
  Sample(labels, std::to_string(value));
}

void PrometheusText::Ratio(double value, std::initializer_list<Label> labels) {
  // Four significant digits: 0.123456 is written as 0.1235.
  Sample(labels, FormatText("%.4g", value));
}

// Labels {a="x"}, {b="y"} with value 5 give family{a="x",b="y"} 5; with no labels the braces are
// left out: family 5.
void PrometheusText::Sample(std::initializer_list<Label> labels, std::string_view value) {
  m_Text += m_Family;
  if (labels.size() > 0) {
    char separator = '{';
    for (const Label& label : labels) {
      m_Text += separator;
      m_Text += label.name;
      m_Text += "=\"";
      AppendEscaped(label.value, true);
      m_Text += '"';
      separator = ',';
    }
    m_Text += '}';
  }
  m_Text += ' ';
  m_Text += value;
  m_Text += '\n';
}

// Backslash and line feed are escaped everywhere, and the double quote only inside label values.
void PrometheusText::AppendEscaped(std::string_view value, bool inLabel) {
  for (const char c : value) {
    if (c == '\\') {
      m_Text += "\\\\";
    } else if (c == '\n') {
      m_Text += "\\n";
    } else if (c == '"' && inLabel) {
      m_Text += "\\\"";
    } else {
      m_Text += c;
    }
  }
}

}  // namespace maplink
