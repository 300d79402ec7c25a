/*
 * A blocking IPv4 TCP client whose connected state is a shared Connection published under
 * m_StateLock. Connect first checks that no socket is active. It then resolves the host, either as
 * a dotted address or by a cancellable look-up, opens a socket and binds it when a bind address is
 * set. It connects within what is left of the connect time-out and publishes a Connection with a
 * new serial, unless the attempt was cancelled. Send, Recv and the other calls copy the current
 * Connection under the lock and use it outside it, so Close can drop it while they still hold the
 * handle.
 */
#include "transport/FlBlockSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "platform/LastError.h"
#include "platform/NameLookUp.h"
#include "support/TLockObj.h"
#include "support/TextFormat.h"

using maplink::ConnectAttempt;
using maplink::Connection;
using maplink::FormatText;
using maplink::TLockObj;
namespace platform = maplink::platform;

namespace {

using SteadyClock = std::chrono::steady_clock;

int LastSocketError() { return static_cast<int>(platform::GetLastError()); }

// What is left of a limit (0 or less: none) that began at "begun"; at
// least 1 ms, so that a limit that has run out never reads as none.
int32_t LimitLeft(int32_t limit, SteadyClock::time_point begun) {
  // Example: a limit of 10000 with 9700 ms spent leaves 300. With 10050 ms spent it leaves 1, not
  // -50, which would read as no limit.
  if (limit <= 0) return limit;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - begun).count();
  return static_cast<int32_t>(std::max<long long>(1, limit - spent));
}

}  // namespace

FlBlockSocket::FlBlockSocket(platform::SocketSender& sender, platform::NameResolver& resolver)
    : m_Sender(sender), m_Resolver(resolver) {}

FlBlockSocket::~FlBlockSocket() { Close(); }

bool FlBlockSocket::Connect(const char* host, uint16_t port) {
  // Counted in m_Attempts only for this call, which is how CancelConnect and RefuseConnects reach
  // it.
  ConnectAttempt attempt(m_Attempts);
  return Connect(attempt, host, port);
}

bool FlBlockSocket::Connect(ConnectAttempt& attempt, const char* host, uint16_t port) {
  {
    platform::MutexLock lock(m_StateLock);
    // A live connection, or a socket left open by a failed bind, blocks a new connect until Close.
    if (m_Current != nullptr || m_Unconnected.IsOpen()) {
      SetLastErrorText(FormatText("socket is active:%d",
                                  m_Current != nullptr ? m_Current->Socket() : m_Unconnected.Get()));
      return false;
    }
  }
  // An attempt made after RefuseConnects is already cancelled here and does no work.
  if (attempt.IsCancelled()) return Cancelled();
  // Taken before the look-up, so the look-up and the connect share one limit.
  const SteadyClock::time_point begun = SteadyClock::now();
  const int32_t limit = m_ConnectTimeOut.load();

  uint32_t remote = 0;
  if (!ResolveRemote(attempt, host != nullptr ? host : "", remote)) return false;

  platform::UniqueSocket socket(platform::OpenTcpSocket());
  if (!socket.IsOpen()) {
    SetLastErrorText(FormatText("socket() generated error %d\n", LastSocketError()));
    return false;
  }

  if (!m_BindIP.empty()) {
    uint32_t local = 0;
    const bool parsed = platform::ParseDottedAddress(m_BindIP.c_str(), local);
    // Gives an unparsable bind address an errno for the text and the last-error value.
    if (!parsed) platform::SetLastError(EINVAL);
    if (!parsed || !platform::BindIPv4(socket.Get(), local, 0)) {
      SetLastErrorText(
          FormatText("FlBlockSocket::Start bind Socket fail,WSAGetLastError=%d", LastSocketError()));
      // The socket stays open and unconnected: Connect refuses until Close.
      platform::MutexLock lock(m_StateLock);
      m_Unconnected = std::move(socket);
      return false;
    }
  }

  // Read once, so the socket's time-outs and the Connection's receive time-out agree.
  const int32_t timeOut = m_TimeOut;
  platform::SetSocketTimeouts(socket.Get(), timeOut);
  // The peer never sees a connect that was cancelled before it began.
  if (attempt.IsCancelled()) return Cancelled();
  // A cancel signals this wake-up, and a connect that then fails with ECANCELED is reported by
  // ConnectFailed as cancelled.
  if (!platform::ConnectIPv4Within(socket.Get(), remote, port, LimitLeft(limit, begun),
                                   attempt.CancelWakeup().Handle())) {
    return ConnectFailed(limit);
  }
  // Frames are gathered into few writes already: a flush must leave at once.
  platform::SetNoDelay(socket.Get());
  return Publish(attempt, std::move(socket), timeOut);
}

bool FlBlockSocket::ResolveRemote(ConnectAttempt& attempt, const char* host, uint32_t& remote) {
  if (platform::ParseDottedAddress(host, remote)) return true;
  const int32_t limit = m_ConnectTimeOut.load();
  switch (platform::NameLookUp::Run(m_Resolver, host, limit, attempt.CancelWakeup(), remote)) {
    case platform::NameLookUp::Outcome::Resolved:
      return true;
    case platform::NameLookUp::Outcome::Failed: {
      const int error = LastSocketError();
      SetLastErrorText(
          FormatText("FlBlockSocket::socket() generated error %d: the look-up of \"%s\" failed\n", error, host));
      // The error is read before the text is formatted and stored again after it, so the number in
      // the text and the last-error value are the same.
      platform::SetLastError(static_cast<uint32_t>(error));
      return false;
    }
    case platform::NameLookUp::Outcome::TimedOut:
      SetLastErrorText(FormatText("FlBlockSocket::connect() timed out after %d ms: the look-up of \"%s\" did not answer",
                                  limit, host));
      platform::SetLastError(ETIMEDOUT);
      return false;
    // Stopped means the cancel ended the look-up; it falls through to Cancelled below.
    case platform::NameLookUp::Outcome::Stopped:
      break;
  }
  return Cancelled();
}

bool FlBlockSocket::ConnectFailed(int32_t limit) {
  const int error = LastSocketError();
  if (error == ECANCELED) return Cancelled();
  // A time-out is named as one only when a limit was set; otherwise it is reported by its number
  // like any other error.
  if (error == ETIMEDOUT && limit > 0) {
    SetLastErrorText(FormatText("FlBlockSocket::connect() timed out after %d ms", limit));
  } else {
    SetLastErrorText(FormatText("FlBlockSocket::connect() generated error %d\n", error));
  }
  platform::SetLastError(static_cast<uint32_t>(error));
  return false;
}

bool FlBlockSocket::Cancelled() {
  SetLastErrorText("FlBlockSocket::connect() cancelled");
  platform::SetLastError(ECANCELED);
  return false;
}

bool FlBlockSocket::Publish(ConnectAttempt& attempt, platform::UniqueSocket socket, int32_t receiveTimeOutMs) {
  platform::MutexLock lock(m_StateLock);
  // A cancel that came while the connect completed still wins: the
  // connection is closed before anyone sees it.
  if (attempt.IsCancelled()) return Cancelled();
  // Serials start at 1 and rise only under m_StateLock, so no two connections of this socket share
  // one.
  m_Current = std::make_shared<const Connection>(std::move(socket), ++m_LastSerial, receiveTimeOutMs);
  return true;
}

std::shared_ptr<const Connection> FlBlockSocket::Current() const {
  platform::MutexLock lock(m_StateLock);
  return m_Current;
}

int32_t FlBlockSocket::Send(const char* data, int32_t len) {
  // The copy keeps the handle open for this send even if Close runs meanwhile.
  const std::shared_ptr<const Connection> connection = Current();
  if (connection == nullptr) return RefuseNotConnected();
  return m_Sender.Send(connection->Socket(), data, len);
}

int32_t FlBlockSocket::Recv(char* buf, int32_t size) {
  std::shared_ptr<const Connection> connection;
  return Receive(connection, buf, size, nullptr);
}

int32_t FlBlockSocket::Receive(std::shared_ptr<const Connection>& connection, char* buf, int32_t size,
                               const maplink::platform::Wakeup* wakeup) {
  connection = Current();
  if (connection == nullptr) return RefuseNotConnected();
  return connection->Receive(buf, size, wakeup);
}

int FlBlockSocket::GetRecvSize() {
  const std::shared_ptr<const Connection> connection = Current();
  int32_t count = 0;
  // A failed query reads as 0 bytes pending, the same as no connection.
  return connection != nullptr && platform::PendingReceiveBytes(connection->Socket(), count) ? count : 0;
}

bool FlBlockSocket::IsConnected() { return Current() != nullptr; }

void FlBlockSocket::Close() {
  std::shared_ptr<const Connection> connection;
  platform::UniqueSocket unconnected;
  {
    platform::MutexLock lock(m_StateLock);
    // Both are moved out under the lock and let go after it, so the shutdown and any close run
    // while m_StateLock is not held.
    connection = std::move(m_Current);
    m_Current.reset();
    unconnected = std::move(m_Unconnected);
  }
  // A call blocked on the connection in another thread returns at once; the
  // handle closes when the last holder lets go.
  if (connection != nullptr) connection->Shutdown();
}

void FlBlockSocket::Shutdown() {
  const std::shared_ptr<const Connection> connection = Current();
  if (connection != nullptr) connection->Shutdown();
}

platform::SocketHandle FlBlockSocket::GetSocket() {
  platform::MutexLock lock(m_StateLock);
  // Without a connection, the socket left unconnected by a failed bind is answered; otherwise that
  // holder's empty handle.
  return m_Current != nullptr ? m_Current->Socket() : m_Unconnected.Get();
}

void FlBlockSocket::SetTimeOut(int32_t ms) { m_TimeOut = ms; }

int FlBlockSocket::GetTimeOut() { return m_TimeOut; }

void FlBlockSocket::SetBindIP(const char* ip) { m_BindIP = ip != nullptr ? ip : ""; }

const char* FlBlockSocket::GetLastErrorText() {
  // Another thread's failure may replace the text at any time; the calling
  // thread's own copy stays as it is.
  thread_local std::string copy;
  // The copy is made under the lock, so a concurrent SetLastErrorText cannot change the text while
  // it is copied.
  TLockObj lock(m_LastErrorLock);
  copy = m_LastError;
  return copy.c_str();
}

void FlBlockSocket::SetLastErrorText(std::string text) {
  TLockObj lock(m_LastErrorLock);
  m_LastError = std::move(text);
}

int32_t FlBlockSocket::RefuseNotConnected() {
  SetLastErrorText("not connected");
  // Callers of Send and Recv see -1 with ENOTCONN, just as from a failed socket call.
  platform::SetLastError(ENOTCONN);
  return -1;
}
