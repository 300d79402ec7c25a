#pragma once

// Runs the network analyser's command-line tools on capture files, with the
// project's dissector loaded. The programs' paths and the dissector's come
// from the build (MAPLINK_TSHARK, MAPLINK_TEXT2PCAP, MAPLINK_DISSECTOR).

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/RunCommand.h"
#include "common/TempFolder.h"

namespace maplink::test {

// tshark's field output (-T fields), one row per packet, one column per
// field; a field that occurs several times in a packet gives its values
// joined by ','.
struct TsharkRows {
  CommandResult run;
  std::vector<std::vector<std::string>> rows;
};

inline TsharkRows TsharkFields(const std::string& capture, const std::vector<std::string>& fields,
                               const TempFolder& folder, const std::string& options = "") {
  std::string command = std::string(MAPLINK_TSHARK) + " -n -X lua_script:" + Quoted(MAPLINK_DISSECTOR) + " " +
                        options + " -r " + Quoted(capture) + " -T fields -E occurrence=a -E aggregator=,";
  for (const std::string& field : fields) command += " -e " + field;
  TsharkRows result{RunCommand(command, folder), {}};
  std::istringstream lines(result.run.output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> row;
    std::istringstream columns(line);
    for (std::string column; std::getline(columns, column, '\t');) row.push_back(column);
    row.resize(fields.size());
    result.rows.push_back(std::move(row));
  }
  return result;
}

// A 32-bit value as tshark prints a field shown in hex.
inline std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// Hex digits of bytes, lower case, as tshark prints a bytes field.
inline std::string LowerHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char byte : bytes) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 15]);
  }
  return text;
}

}  // namespace maplink::test
