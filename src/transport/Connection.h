#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/Socket.h"
#include "platform/UniqueSocket.h"
#include "platform/Wakeup.h"

namespace maplink {

// One connection a connect has made: the socket handle it owns and a serial
// number no other connection of the same client shares. Those who work on
// the connection share it (std::shared_ptr); the handle is closed when the
// last of them lets go, so a handle number held here is never that of a
// later socket. Immutable but for the mark that this side shut it down:
// safe from any thread.
class Connection {
 public:
  // "receiveTimeOutMs" is the receive time-out the socket was given (0:
  // none).
  Connection(platform::UniqueSocket socket, uint64_t serial, int32_t receiveTimeOutMs = 0)
      : m_Socket(std::move(socket)), m_Serial(serial), m_ReceiveTimeOutMs(receiveTimeOutMs) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  platform::SocketHandle Socket() const { return m_Socket.Get(); }
  uint64_t Serial() const { return m_Serial; }

  // One receive, as platform::ReceiveSome; with a wake-up, as
  // platform::ReceiveSomeUnlessWoken.
  int32_t Receive(char* buffer, int32_t size, const platform::Wakeup* wakeup = nullptr) const {
    if (wakeup == nullptr) return platform::ReceiveSome(Socket(), buffer, size);
    return platform::ReceiveSomeUnlessWoken(Socket(), buffer, size, wakeup->Handle(), m_ReceiveTimeOutMs);
  }
  // Shuts both directions down: a send or receive blocked on the connection
  // in another thread returns at once, and the peer sees the end of the
  // stream. The handle stays open until the last holder lets go.
  void Shutdown() const {
    m_ShutDownHere.store(true, std::memory_order_release);
    platform::ShutdownSocket(Socket());
  }
  // Whether this side has shut the connection down: a read that then meets
  // the end of the stream was ended here, not by the peer.
  bool ShutDownHere() const { return m_ShutDownHere.load(std::memory_order_acquire); }

 private:
  const platform::UniqueSocket m_Socket;
  const uint64_t m_Serial;
  const int32_t m_ReceiveTimeOutMs;
  mutable std::atomic<bool> m_ShutDownHere{false};
};

}  // namespace maplink
