#pragma once

// Runs a program through the shell, as the tests that hand our output to
// an outside tool's reader do.

#include <cstdio>
#include <string>

#include "common/TempFolder.h"

namespace maplink::test {

struct CommandResult {
  int status = -1;     // as the shell reports it; 0 for success
  std::string output;  // standard output
  std::string errors;  // standard error
};

// Runs a shell command line (arguments quoted by the caller).
inline CommandResult RunCommand(const std::string& command, const TempFolder& folder) {
  CommandResult result;
  const std::string errorFile = folder.File("command-errors.txt");
  FILE* pipe = popen((command + " 2>'" + errorFile + "'").c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  size_t read = 0;
  while ((read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, read);
  result.status = pclose(pipe);
  result.errors = ReadWholeFile(errorFile);
  return result;
}

inline std::string Quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace maplink::test
