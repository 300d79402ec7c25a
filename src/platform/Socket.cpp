/*
 * Implements the IPv4 TCP calls over POSIX sockets, turning each failure into the thread's
 * last-error value through Failed or FailWith. A connect with a time-out makes the socket
 * non-blocking, starts the connect and polls it alongside a wake-up descriptor, then makes it
 * blocking again. ReceiveSomeUnlessWoken pairs the socket with the same wake-up in poll. Sends and
 * receives retry EINTR, so a signal does not read as a failure.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/LastError.h"

namespace maplink::platform {

namespace {

// Returns false so a failing call can end with "return Failed();" in one statement.
bool Failed() {
  SetLastError(static_cast<uint32_t>(errno));
  return false;
}

// Negative lengths are rejected before the size_t cast, which would turn -1 into a huge count.
int32_t RefuseLength() {
  SetLastError(EINVAL);
  return -1;
}

sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_port = htons(port);
  // The address is stored as given, already in network byte order; only the port is converted.
  result.sin_addr.s_addr = address;
  return result;
}

// getaddrinfo's EAI codes are not errno values; EAI_SYSTEM alone means errno holds the cause, and
// any code not listed, such as an unknown name, becomes EHOSTUNREACH.
int ResolutionErrorNumber(int result) {
  switch (result) {
    case EAI_SYSTEM:
      return errno;
    case EAI_AGAIN:
      return EAGAIN;
    case EAI_MEMORY:
      return ENOMEM;
    default:
      return EHOSTUNREACH;
  }
}

}  // namespace

SocketHandle OpenTcpSocket() {
  // SOCK_CLOEXEC keeps the descriptor out of programs started by exec.
  const int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (handle < 0) {
    Failed();
    return kNoSocket;
  }
  return handle;
}

bool ParseDottedAddress(const char* text, uint32_t& address) {
  in_addr parsed{};
  // inet_pton does no lookup, so a name such as "localhost" returns false here.
  if (inet_pton(AF_INET, text, &parsed) != 1) return false;
  address = parsed.s_addr;
  return true;
}

bool ResolveIPv4(const char* host, uint32_t& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int result = getaddrinfo(host, nullptr, &hints, &found);
  if (result != 0) {
    SetLastError(static_cast<uint32_t>(ResolutionErrorNumber(result)));
    return false;
  }
  // The hints ask only for AF_INET, so the first result's address is a sockaddr_in.
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return true;
}

bool BindIPv4(SocketHandle socket, uint32_t address, uint16_t port) {
  const sockaddr_in local = MakeAddress(address, port);
  if (bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return Failed();
  return true;
}

void SetSocketTimeouts(SocketHandle socket, int32_t milliseconds) {
  timeval timeout{};
  // A zeroed timeval means no time-out to setsockopt, which covers 0 and negatives. Example: 2,500
  // ms gives tv_sec 2 and tv_usec 500,000.
  if (milliseconds > 0) {
    timeout.tv_sec = milliseconds / 1000;
    timeout.tv_usec = (milliseconds % 1000) * 1000;
  }
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

void SetNoDelay(SocketHandle socket) {
  const int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool IsNoDelay(SocketHandle socket) {
  int on = 0;
  socklen_t length = sizeof on;
  // A failed getsockopt reads as off.
  return getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, &length) == 0 && on != 0;
}

bool ConnectIPv4(SocketHandle socket, uint32_t address, uint16_t port) {
  const sockaddr_in remote = MakeAddress(address, port);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) return Failed();
  return true;
}

namespace {

bool SetBlocking(SocketHandle socket, bool blocking) {
  const int flags = fcntl(socket, F_GETFL);
  if (flags < 0) return false;
  const int wanted = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  // F_SETFL is skipped when the flag already has the wanted value.
  return wanted == flags || fcntl(socket, F_SETFL, wanted) == 0;
}

// errno is set first so that Failed stores this code.
bool FailWith(int error) {
  errno = error;
  return Failed();
}

// Waits for a connect in progress to end; errno says why it did not succeed.
bool AwaitConnect(SocketHandle socket, int32_t timeoutMilliseconds, SocketHandle wakeup) {
  using Clock = std::chrono::steady_clock;
  const bool limited = timeoutMilliseconds > 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
  for (;;) {
    int wait = -1;
    if (limited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // The time left is recomputed on every pass, so repeated polls after EINTR or empty returns
      // never stretch the total wait past the deadline.
      if (left <= 0) return FailWith(ETIMEDOUT);
      wait = static_cast<int>(left);
    }
    pollfd watched[2] = {{socket, POLLOUT, 0}, {wakeup, POLLIN, 0}};
    const int ready = poll(watched, 2, wait);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Failed();
    }
    // The wake-up is checked before the socket, so it cancels even a connect that finished in the
    // same poll.
    if ((watched[1].revents & POLLIN) != 0) return FailWith(ECANCELED);
    if (watched[0].revents == 0) continue;  // the deadline is checked above
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the outcome of the non-blocking connect: 0 on success, otherwise an errno
    // such as ECONNREFUSED.
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Failed();
    return error == 0 ? true : FailWith(error);
  }
}

}  // namespace

bool ConnectIPv4Within(SocketHandle socket, uint32_t address, uint16_t port, int32_t timeoutMilliseconds,
                       SocketHandle wakeup) {
  // Non-blocking, connect returns EINPROGRESS at once instead of waiting out the handshake.
  if (!SetBlocking(socket, false)) return Failed();
  const sockaddr_in remote = MakeAddress(address, port);
  bool connected = connect(socket, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0;
  if (!connected) {
    // Any errno other than EINPROGRESS is an immediate failure.
    connected = errno == EINPROGRESS ? AwaitConnect(socket, timeoutMilliseconds, wakeup) : Failed();
  }
  // The connect's own error stays the thread's last-error value.
  const uint32_t error = GetLastError();
  // The last-error value was read before the fcntl calls here; if blocking cannot be restored,
  // that error is reported instead of the connect's.
  if (!SetBlocking(socket, true)) return Failed();
  SetLastError(error);
  return connected;
}

int32_t SendSome(SocketHandle socket, const void* data, int32_t length) {
  if (length < 0) return RefuseLength();
  ssize_t sent;
  do {
    sent = send(socket, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) Failed();
  return static_cast<int32_t>(sent);
}

int32_t ReceiveSome(SocketHandle socket, void* buffer, int32_t size) {
  if (size < 0) return RefuseLength();
  ssize_t received;
  do {
    received = recv(socket, buffer, static_cast<size_t>(size), 0);
  } while (received < 0 && errno == EINTR);
  if (received < 0) Failed();
  return static_cast<int32_t>(received);
}

int32_t ReceiveSomeUnlessWoken(SocketHandle socket, void* buffer, int32_t size, SocketHandle wakeup,
                               int32_t timeoutMilliseconds) {
  if (size < 0) return RefuseLength();
  // poll treats -1 as no limit.
  const int wait = timeoutMilliseconds > 0 ? timeoutMilliseconds : -1;
  // Bytes already there are taken without a wait: the busy path costs one
  // call, as ReceiveSome does.
  for (;;) {
    // MSG_DONTWAIT makes this recv non-blocking whatever the socket's mode, so the only wait is
    // the poll below, where the wake-up is watched too.
    const ssize_t received = recv(socket, buffer, static_cast<size_t>(size), MSG_DONTWAIT);
    // 0 passes through as the peer's close.
    if (received >= 0) return static_cast<int32_t>(received);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      Failed();
      return -1;
    }
    pollfd watched[2] = {{socket, POLLIN, 0}, {wakeup, POLLIN, 0}};
    const int ready = poll(watched, 2, wait);
    if (ready < 0 && errno != EINTR) {
      Failed();
      return -1;
    }
    // Nothing arrived on either descriptor within the time: reported as EAGAIN, as a socket
    // receive time-out would be.
    if (ready == 0) {
      FailWith(EAGAIN);
      return -1;
    }
    // If the socket is also readable, hung up or in error, the loop goes back to recv so that data
    // or the error is taken before cancelling. The wake-up is only polled and never read, so it
    // stays signalled.
    if ((watched[1].revents & POLLIN) != 0 && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      FailWith(ECANCELED);
      return -1;
    }
  }
}

bool PendingReceiveBytes(SocketHandle socket, int32_t& count) {
  int pending = 0;
  if (ioctl(socket, FIONREAD, &pending) != 0) return Failed();
  count = pending;
  return true;
}

void ShutdownSocket(SocketHandle socket) { shutdown(socket, SHUT_RDWR); }

void CloseSocket(SocketHandle socket) {
  if (close(socket) != 0) Failed();
}

void ResetOnClose(SocketHandle socket) {
  // l_onoff 1 with l_linger 0 makes close discard unsent data and send a reset.
  const linger abortive{1, 0};
  setsockopt(socket, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
}

SocketHandle DuplicateSocket(SocketHandle socket) {
  // F_DUPFD_CLOEXEC from 0 takes the lowest free descriptor and sets close-on-exec in the same
  // call.
  const int duplicate = fcntl(socket, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) {
    Failed();
    return kNoSocket;
  }
  return duplicate;
}

}  // namespace maplink::platform
