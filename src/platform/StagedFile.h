#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace maplink::platform {

// A file written under a temporary name beside its final path and put in
// place by Commit with one rename, so readers of the final path see either
// the file as it was before or the whole new one, never a part. Destroyed
// before Commit succeeded, it removes the temporary file and leaves the
// final path as it was. One thread at a time.
class StagedFile {
 public:
  // Creates the temporary file ("<path>.<pid>-<n>.part", permissions from
  // the process's umask). Null, with the reason in "error", when it cannot.
  static std::unique_ptr<StagedFile> Create(const std::string& path, std::string& error);

  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Writes every byte (retrying short writes) or answers false with the reason.
  bool Write(std::string_view bytes, std::string& error);
  // Closes the temporary file and renames it over the final path.
  bool Commit(std::string& error);


 private:
  StagedFile(std::string path, std::string temporaryPath, int descriptor);
  void Discard();

  const std::string m_Path;
  const std::string m_TemporaryPath;
  int m_Descriptor;  // -1 once closed
  bool m_Committed = false;
};

}  // namespace maplink::platform
