/*
 * Opens output targets: regular files, truncated on create, and FIFOs, opened without blocking. A
 * regular file is written in full. A pipe write waits at most waitMs in all for room, reports a
 * reader that has gone without letting SIGPIPE reach the host, and leaves any unwritten rest in
 * bytes. Also holds small helpers to stat paths, list a folder and remove a file.
 */
#include "platform/OutputFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/Clock.h"
#include "platform/FileWrite.h"
#include "platform/LastError.h"

namespace maplink::platform {

namespace {

// Keeps SIGPIPE from the calling thread for the span of its life: a write to
// a pipe without a reader then fails with EPIPE, and the signal it raised is
// taken back before the thread's own mask returns. The host's handling of
// SIGPIPE is never changed.
class BrokenPipeGuard {
 public:
  BrokenPipeGuard() {
    sigemptyset(&m_Pipe);
    sigaddset(&m_Pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_Pipe, &m_Previous);
    sigset_t pending;
    // A SIGPIPE that was already pending is not this write's, so it has to stay; the destructor
    // takes one back only when none was pending here.
    sigpending(&pending);
    m_WasPending = sigismember(&pending, SIGPIPE) == 1;
  }
  ~BrokenPipeGuard() {
    // sigtimedwait with a zero wait takes the pending SIGPIPE off the thread without blocking, and
    // is retried after EINTR.
    if (m_Raised && !m_WasPending) {
      const timespec noWait{};
      while (sigtimedwait(&m_Pipe, nullptr, &noWait) < 0 && errno == EINTR) {
      }
    }
    // Restoring the mask only after the signal is taken means the SIGPIPE this write raised is not
    // delivered when the mask comes back.
    pthread_sigmask(SIG_SETMASK, &m_Previous, nullptr);
  }
  BrokenPipeGuard(const BrokenPipeGuard&) = delete;
  BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

  void Raised() { m_Raised = true; }

 private:
  sigset_t m_Pipe{};
  sigset_t m_Previous{};
  bool m_WasPending = false;
  bool m_Raised = false;
};

}  // namespace

std::unique_ptr<OutputFile> OutputFile::CreateFile(const std::string& path, std::string& error) {
  // The process umask narrows the 0666 mode.
  const int descriptor = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (descriptor < 0) {
    error = FileErrorText("cannot create", path);
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(descriptor, false, path));
}

std::unique_ptr<OutputFile> OutputFile::OpenFifo(const std::string& path, std::string& error) {
  error.clear();
  // Without O_NONBLOCK, open would block until a reader opened the FIFO.
  const int descriptor = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    // ENXIO means no reader has the FIFO open yet: null comes back with error left empty, so the
    // caller can tell that apart from a real failure.
    if (errno != ENXIO) error = FileErrorText("cannot open", path);
    return nullptr;
  }
  return std::unique_ptr<OutputFile>(new OutputFile(descriptor, true, path));
}

OutputFile::OutputFile(int descriptor, bool isPipe, std::string path)
    : m_Descriptor(descriptor), m_IsPipe(isPipe), m_Path(std::move(path)) {}

OutputFile::~OutputFile() { close(m_Descriptor); }

OutputFile::Outcome OutputFile::Write(std::string_view& bytes, uint32_t waitMs, std::string& error) {
  if (m_IsPipe) return WriteToPipe(bytes, waitMs, error);
  return WriteAll(m_Descriptor, bytes, m_Path, error) ? Outcome::Written : Outcome::Failed;
}

OutputFile::Outcome OutputFile::WriteToPipe(std::string_view& bytes, uint32_t waitMs, std::string& error) {
  BrokenPipeGuard guard;
  const uint32_t startMs = SystemClock().NowMs();
  while (!bytes.empty()) {
    const ssize_t written = write(m_Descriptor, bytes.data(), bytes.size());
    if (written >= 0) {
      bytes.remove_prefix(static_cast<size_t>(written));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EPIPE) {
      guard.Raised();
      return Outcome::ReaderGone;
    }
    if (errno != EAGAIN) {
      error = FileErrorText("cannot write", m_Path);
      return Outcome::Failed;
    }
    // Time is counted from the first attempt in unsigned ticks, so waitMs bounds the whole call;
    // for example, with waitMs 100 and 30 ms spent, poll waits at most 70.
    const uint32_t spentMs = SystemClock().NowMs() - startMs;
    if (spentMs >= waitMs) return Outcome::Waiting;
    pollfd room{.fd = m_Descriptor, .events = POLLOUT, .revents = 0};
    // Poll's result is not checked; the loop just tries the write again.
    poll(&room, 1, static_cast<int>(waitMs - spentMs));
  }
  return Outcome::Written;
}

bool IsFifo(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* directory = opendir(folder.c_str());
  // A folder that cannot be opened gives an empty list.
  if (directory == nullptr) return names;
  while (const dirent* entry = readdir(directory)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(directory);
  return names;
}

bool RemoveFile(const std::string& path, std::string& error) {
  // A file that is already gone counts as removed.
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  error = FileErrorText("cannot remove", path);
  return false;
}

}  // namespace maplink::platform
