#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace maplink::platform {

// The writing end of a regular file or of a FIFO. Writing to a FIFO whose
// reader has gone answers ReaderGone and never raises SIGPIPE in the
// process; a FIFO is written without blocking longer than the caller allows.
// One thread at a time.
class OutputFile {
 public:
  enum class Outcome {
    Written,     // every byte
    Waiting,     // the pipe stayed full for the time allowed; bytes are left
    ReaderGone,  // the FIFO's reader closed it
    Failed,      // another error, its reason given
  };

  // Creates the regular file at "path", or empties the one there. Null,
  // with the reason in "error", when it cannot.
  static std::unique_ptr<OutputFile> CreateFile(const std::string& path, std::string& error);
  // Opens the FIFO at "path" for writing without waiting for a reader. Null
  // with "error" empty while no process has it open for reading; null with
  // the reason in "error" when it cannot be opened at all.
  static std::unique_ptr<OutputFile> OpenFifo(const std::string& path, std::string& error);

  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Writes from the front of "bytes" and removes what was written. A FIFO
  // is waited on for up to waitMs milliseconds when it is full.
  Outcome Write(std::string_view& bytes, uint32_t waitMs, std::string& error);

 private:
  OutputFile(int descriptor, bool isPipe, std::string path);
  Outcome WriteToPipe(std::string_view& bytes, uint32_t waitMs, std::string& error);

  const int m_Descriptor;
  const bool m_IsPipe;
  const std::string m_Path;
};

// Whether "path" names a FIFO.
bool IsFifo(const std::string& path);
// Whether "path" names an existing directory.
bool IsDirectory(const std::string& path);
// The names of the entries of "folder" (not "." or ".."); empty when it
// cannot be read.
std::vector<std::string> FolderEntries(const std::string& folder);
// Removes the file at "path"; false, with the reason in "error", when it cannot.
bool RemoveFile(const std::string& path, std::string& error);

}  // namespace maplink::platform
