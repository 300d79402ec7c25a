#pragma once

#include <cstdint>
#include <vector>

#include "platform/Socket.h"
#include "platform/UniqueSocket.h"

namespace maplink::platform {

// Descriptors watched for reading through one epoll instance, as a host's
// own event loop watches them. For programs and tests. One thread at a
// time.
class EpollSet {
 public:
  enum class Trigger { Level, Edge };

  EpollSet();
  EpollSet(const EpollSet&) = delete;
  EpollSet& operator=(const EpollSet&) = delete;

  bool IsOpen() const { return m_Handle.IsOpen(); }
  // Watches handle; false when the system refuses (a closed handle, one
  // watched already).
  bool Add(SocketHandle handle, Trigger trigger);
  // Stops watching handle; false when it is not watched, which is also the
  // case once its file was closed.
  bool Remove(SocketHandle handle);
  // The watched handles reported readable within timeoutMs milliseconds
  // (-1: no limit); empty when the time ran out.
  std::vector<SocketHandle> Wait(int32_t timeoutMs);

 private:
  const UniqueSocket m_Handle;
};

}  // namespace maplink::platform
