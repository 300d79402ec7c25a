/*
 * Writes whole buffers to descriptors and builds error text from errno.
 */
#include "platform/FileWrite.h"

#include <unistd.h>

#include <cerrno>

#include "platform/LastError.h"

namespace maplink::platform {

std::string FileErrorText(const std::string& what, const std::string& path) {
  // Reads errno here, so it must be called right after the call that failed.
  return what + " " + path + ": " + SystemErrorText(errno);
}

bool WriteAll(int descriptor, std::string_view& bytes, const std::string& path, std::string& error) {
  while (!bytes.empty()) {
    const ssize_t written = write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      error = FileErrorText("cannot write", path);
      return false;
    }
    // After a short write the rest stays in bytes for the next pass; on failure, bytes holds what
    // was not written.
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace maplink::platform
