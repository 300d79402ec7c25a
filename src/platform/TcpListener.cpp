/*
 * Open parses the address, creates the socket, sets SO_REUSEADDR, binds, listens, then reads back
 * the bound port, so port 0 yields the one the system chose. UniqueSocket closes the socket on
 * every early return. Accept polls the listener before calling accept4, so the wait keeps to the
 * time-out.
 */
#include "platform/TcpListener.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/LastError.h"

namespace maplink::platform {

namespace {

void StoreErrno() { SetLastError(static_cast<uint32_t>(errno)); }

}  // namespace

std::unique_ptr<TcpListener> TcpListener::Open(const char* dottedAddress, uint16_t port, int32_t backlog) {
  uint32_t address = 0;
  if (!ParseDottedAddress(dottedAddress, address)) {
    SetLastError(EINVAL);
    return nullptr;
  }
  UniqueSocket socket(OpenTcpSocket());
  if (!socket.IsOpen()) return nullptr;
  // A failure here is ignored and the bind is still tried.
  const int reuse = 1;  // a restarted server may bind its port again at once
  setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  if (!BindIPv4(socket.Get(), address, port)) return nullptr;
  sockaddr_in bound{};
  socklen_t boundLength = sizeof bound;
  // kLongestBacklog (-1) becomes SOMAXCONN; any other backlog is passed as given.
  if (listen(socket.Get(), backlog == kLongestBacklog ? SOMAXCONN : backlog) != 0 ||
      getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&bound), &boundLength) != 0) {
    StoreErrno();
    return nullptr;
  }
  return std::unique_ptr<TcpListener>(new TcpListener(std::move(socket), ntohs(bound.sin_port)));
}

UniqueSocket TcpListener::Accept(int32_t timeoutMilliseconds) {
  pollfd waiting{m_Socket.Get(), POLLIN, 0};
  int ready;
  do {
    // A poll cut short by a signal starts over with the full time-out.
    ready = poll(&waiting, 1, timeoutMilliseconds);
  } while (ready < 0 && errno == EINTR);
  // A time-out is stored as ETIMEDOUT, so callers can tell it apart from a poll error.
  if (ready == 0) SetLastError(ETIMEDOUT);
  if (ready < 0) StoreErrno();
  if (ready <= 0) return UniqueSocket();
  // The peer's address is not asked for; SOCK_CLOEXEC is set on the new socket as it is created.
  UniqueSocket accepted(accept4(m_Socket.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  if (!accepted.IsOpen()) StoreErrno();
  return accepted;
}

}  // namespace maplink::platform
