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

namespace {

// Waits on the wake-ups' handles until one is readable or the deadline
// passes; clears those that were signalled.
template <size_t kCount>
bool WaitForAny(uint32_t milliseconds, Wakeup* const (&wakes)[kCount]) {
  using SteadyClock = std::chrono::steady_clock;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(milliseconds);
  pollfd watched[kCount];
  for (size_t i = 0; i < kCount; ++i) watched[i] = pollfd{wakes[i]->Handle(), POLLIN, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) return false;
    const int ready = poll(watched, kCount, static_cast<int>(left));
    if (ready > 0) {
      for (size_t i = 0; i < kCount; ++i) {
        if (watched[i].revents != 0) wakes[i]->Clear();
      }
      return true;
    }
    // A signal that interrupts the wait is no reason to end it early.
    if (ready == 0 || errno != EINTR) return false;
  }
}

}  // namespace

bool Wakeup::WaitMs(uint32_t milliseconds) {
  Wakeup* const wakes[] = {this};
  return WaitForAny(milliseconds, wakes);
}

bool WaitForEither(uint32_t milliseconds, Wakeup& first, Wakeup& second) {
  Wakeup* const wakes[] = {&first, &second};
  return WaitForAny(milliseconds, wakes);
}

}  // namespace maplink::platform
