#pragma once

#include <cstdint>
#include <utility>

#include "platform/Socket.h"
#include "platform/UniqueSocket.h"

namespace maplink {

// One connection a connect has made: the socket handle it owns and a serial
// number no other connection of the same client shares. Those who work on
// the connection share it (std::shared_ptr); the handle is closed when the
// last of them lets go, so a handle number held here is never that of a
// later socket. Immutable: safe from any thread.
class Connection {
 public:
  Connection(platform::UniqueSocket socket, uint64_t serial) : m_Socket(std::move(socket)), m_Serial(serial) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  platform::SocketHandle Socket() const { return m_Socket.Get(); }
  uint64_t Serial() const { return m_Serial; }

  // One receive, as platform::ReceiveSome.
  int32_t Receive(char* buffer, int32_t size) const { return platform::ReceiveSome(Socket(), buffer, size); }
  // Shuts both directions down: a send or receive blocked on the connection
  // in another thread returns at once, and the peer sees the end of the
  // stream. The handle stays open until the last holder lets go.
  void Shutdown() const { platform::ShutdownSocket(Socket()); }

 private:
  const platform::UniqueSocket m_Socket;
  const uint64_t m_Serial;
};

}  // namespace maplink
