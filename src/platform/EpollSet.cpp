/*
 * Wraps one epoll instance that watches descriptors for input, level- or edge-triggered, and
 * returns the handles that one wait found ready.
 */
#include "platform/EpollSet.h"

#include <sys/epoll.h>

#include <cerrno>

namespace maplink::platform {

namespace {
// Wait reports at most this many handles per call.
constexpr int kMostEvents = 16;
}

EpollSet::EpollSet() : m_Handle(epoll_create1(EPOLL_CLOEXEC)) {}

bool EpollSet::Add(SocketHandle handle, Trigger trigger) {
  epoll_event event{};
  event.events = EPOLLIN | (trigger == Trigger::Edge ? EPOLLET : 0u);
  event.data.fd = handle;
  return epoll_ctl(m_Handle.Get(), EPOLL_CTL_ADD, handle, &event) == 0;
}

bool EpollSet::Remove(SocketHandle handle) {
  return epoll_ctl(m_Handle.Get(), EPOLL_CTL_DEL, handle, nullptr) == 0;
}

std::vector<SocketHandle> EpollSet::Wait(int32_t timeoutMs) {
  epoll_event events[kMostEvents];
  int ready = 0;
  // A signal that interrupts the wait restarts it with the full timeout; any other failure leaves
  // ready below zero and yields an empty list.
  do {
    ready = epoll_wait(m_Handle.Get(), events, kMostEvents, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  std::vector<SocketHandle> readable;
  for (int i = 0; i < ready; ++i) readable.push_back(events[i].data.fd);
  return readable;
}

}  // namespace maplink::platform
