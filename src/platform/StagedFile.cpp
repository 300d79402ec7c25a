/*
 * Create opens a fresh temporary beside the final path, Write appends to it through WriteAll, and
 * Commit closes it and renames it into place. The destructor runs Discard unless Commit finished.
 * A descriptor of -1 marks the file closed, so Write and Commit refuse after any Commit attempt,
 * while m_Committed alone decides whether the temporary is removed.
 */
#include "platform/StagedFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/FileWrite.h"
#include "platform/LastError.h"

namespace maplink::platform {

namespace {

// Tells apart the temporary files of exports running at the same time.
std::atomic<uint32_t> g_StagedFileNumber{0};

}  // namespace

std::unique_ptr<StagedFile> StagedFile::Create(const std::string& path, std::string& error) {
  // Example: path "out.map", pid 4242 and counter 7 give "out.map.4242-7.part"; the pid separates
  // processes and the counter separates exports within one.
  const std::string temporaryPath =
      path + "." + std::to_string(getpid()) + "-" + std::to_string(g_StagedFileNumber.fetch_add(1)) + ".part";
  // O_EXCL: a leftover of the same name is never written into or truncated.
  const int descriptor = open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    error = FileErrorText("cannot create", temporaryPath);
    return nullptr;
  }
  return std::unique_ptr<StagedFile>(new StagedFile(path, temporaryPath, descriptor));
}

StagedFile::StagedFile(std::string path, std::string temporaryPath, int descriptor)
    : m_Path(std::move(path)), m_TemporaryPath(std::move(temporaryPath)), m_Descriptor(descriptor) {}

StagedFile::~StagedFile() {
  if (!m_Committed) Discard();
}

bool StagedFile::Write(std::string_view bytes, std::string& error) {
  if (m_Descriptor < 0) {
    error = "write after close of " + m_TemporaryPath;
    return false;
  }
  return WriteAll(m_Descriptor, bytes, m_TemporaryPath, error);
}

bool StagedFile::Commit(std::string& error) {
  if (m_Descriptor < 0) {
    error = "commit after close of " + m_TemporaryPath;
    return false;
  }
  const int descriptor = m_Descriptor;
  // The descriptor is cleared before close, so a failed close is never tried again and Discard
  // later only unlinks.
  m_Descriptor = -1;
  // close reports write-back failures some file systems hold until then.
  if (close(descriptor) != 0) {
    error = FileErrorText("cannot close", m_TemporaryPath);
    return false;
  }
  // The temporary sits beside the final path, on the same file system, so rename replaces the
  // target in one step.
  if (rename(m_TemporaryPath.c_str(), m_Path.c_str()) != 0) {
    error = FileErrorText("cannot rename " + m_TemporaryPath + " to", m_Path);
    // After a failed close or rename, m_Committed stays false and the destructor removes the
    // temporary.
    return false;
  }
  m_Committed = true;
  return true;
}

void StagedFile::Discard() {
  // After a failed Commit the descriptor is already -1, so only the unlink runs.
  if (m_Descriptor >= 0) close(m_Descriptor);
  m_Descriptor = -1;
  unlink(m_TemporaryPath.c_str());
}

}  // namespace maplink::platform
