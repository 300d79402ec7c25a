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

// tshark reading "source" ("-r FILE", "-i FIFO") with the dissector, its
// fields parsed into rows.
inline TsharkRows RunTsharkFields(const std::string& source, const std::vector<std::string>& fields,
                                  const TempFolder& folder, const std::string& options = "") {
  std::string command = std::string(MAPLINK_TSHARK) + " -n -X lua_script:" + Quoted(MAPLINK_DISSECTOR) + " " +
                        options + " " + source + " -T fields -E occurrence=a -E aggregator=,";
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

inline TsharkRows TsharkFields(const std::string& capture, const std::vector<std::string>& fields,
                               const TempFolder& folder, const std::string& options = "") {
  return RunTsharkFields("-r " + Quoted(capture), fields, folder, options);
}

// The dropped-packet counts (isb_ifdrop) of a capture's interface
// statistics blocks, in file order, as tshark reads the file's own blocks.
inline std::vector<uint64_t> CaptureDropCounts(const std::string& capture, const TempFolder& folder) {
  const CommandResult run = RunCommand(std::string(MAPLINK_TSHARK) + " -n -X read_format:'MIME Files Format' -r " +
                                           Quoted(capture) +
                                           " -T fields -E occurrence=a -E aggregator=, "
                                           "-e pcapng.options.option.data.interface.dropped",
                                       folder);
  std::vector<uint64_t> counts;
  std::istringstream values(run.output);
  for (std::string value; std::getline(values, value, '\n');) {
    std::istringstream fields(value);
    for (std::string field; std::getline(fields, field, ',');) {
      if (!field.empty()) counts.push_back(std::stoull(field));
    }
  }
  return counts;
}

// Makes a FIFO at "path" (with mkfifo(1)); false when it could not.
inline bool MakeFifo(const std::string& path, const TempFolder& folder) {
  return RunCommand("mkfifo " + Quoted(path), folder).status == 0;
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
