#include "platform/Wakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace maplink::platform {

Wakeup::Wakeup() : m_Handle(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Wakeup::Signal() {
  const uint64_t one = 1;
  // Only a counter at its limit refuses the write, and it is signalled then.
  [[maybe_unused]] const ssize_t written = write(Handle(), &one, sizeof one);
}

void Wakeup::Clear() {
  uint64_t count = 0;
  // Non-blocking: an unsignalled wake-up has nothing to read.
  [[maybe_unused]] const ssize_t read = ::read(Handle(), &count, sizeof count);
}

}  // namespace maplink::platform
