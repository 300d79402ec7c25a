#include "platform/Wakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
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

bool Wakeup::WaitMs(uint32_t milliseconds) {
  using SteadyClock = std::chrono::steady_clock;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(milliseconds);
  pollfd watched{Handle(), POLLIN, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return false;
    const int ready = poll(&watched, 1, static_cast<int>(left));
    if (ready > 0) {
      Clear();
      return true;
    }
    // A signal that interrupts the wait is no reason to end it early.
    if (ready == 0 || errno != EINTR) return false;
  }
}

WokenBy WaitForEither(const Wakeup& first, const Wakeup& second, int32_t milliseconds) {
  using SteadyClock = std::chrono::steady_clock;
  const bool limited = milliseconds > 0;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(milliseconds);
  pollfd watched[] = {{first.Handle(), POLLIN, 0}, {second.Handle(), POLLIN, 0}};
  for (;;) {
    int wait = -1;
    if (limited) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
      if (left <= 0) return WokenBy::Nothing;
      wait = static_cast<int>(left);
    }
    const int ready = poll(watched, 2, wait);
    if (ready > 0) return (watched[0].revents & POLLIN) != 0 ? WokenBy::First : WokenBy::Second;
    // A signal that interrupts the wait is no reason to end it early.
    if (ready == 0 || errno != EINTR) return WokenBy::Nothing;
  }
}

}  // namespace maplink::platform
