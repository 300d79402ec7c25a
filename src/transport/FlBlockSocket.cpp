#include "transport/FlBlockSocket.h"

#include <cerrno>
#include <utility>

#include "platform/LastError.h"
#include "support/TLockObj.h"
#include "support/TextFormat.h"

using maplink::FormatText;
using maplink::TLockObj;
namespace platform = maplink::platform;

namespace {

int LastSocketError() { return static_cast<int>(platform::GetLastError()); }

// Counts one call as a user of the socket handle for its span.
class HandleUse {
 public:
  explicit HandleUse(std::atomic<int>& users) : m_Users(users) { m_Users.fetch_add(1); }
  // The last user out wakes a Close waiting for the handle.
  ~HandleUse() {
    if (m_Users.fetch_sub(1) == 1) m_Users.notify_all();
  }
  HandleUse(const HandleUse&) = delete;
  HandleUse& operator=(const HandleUse&) = delete;

 private:
  std::atomic<int>& m_Users;
};

}  // namespace

FlBlockSocket::FlBlockSocket(platform::SocketSender& sender, platform::NameResolver& resolver)
    : m_Sender(sender), m_Resolver(resolver) {}

FlBlockSocket::~FlBlockSocket() { Close(); }

bool FlBlockSocket::Connect(const char* host, uint16_t port) {
  const platform::SocketHandle active = m_Socket.load();
  if (active != platform::kNoSocket || m_bConnected.load()) {
    SetLastErrorText(FormatText("socket is active:%d", active));
    return false;
  }

  const platform::SocketHandle socket = platform::OpenTcpSocket();
  if (socket == platform::kNoSocket) {
    SetLastErrorText(FormatText("socket() generated error %d\n", LastSocketError()));
    return false;
  }
  m_Connection.fetch_add(1);
  m_Socket.store(socket);

  const char* remoteHost = host != nullptr ? host : "";
  uint32_t remote = 0;
  if (!platform::ParseDottedAddress(remoteHost, remote) && !m_Resolver.Resolve(remoteHost, remote)) {
    SetLastErrorText(FormatText("FlBlockSocket::socket() generated error %d\n", LastSocketError()));
    Close();
    return false;
  }

  if (!m_BindIP.empty()) {
    uint32_t local = 0;
    const bool parsed = platform::ParseDottedAddress(m_BindIP.c_str(), local);
    if (!parsed) platform::SetLastError(EINVAL);
    // The socket stays open and unconnected: Connect refuses until Close.
    if (!parsed || !platform::BindIPv4(socket, local, 0)) {
      SetLastErrorText(
          FormatText("FlBlockSocket::Start bind Socket fail,WSAGetLastError=%d", LastSocketError()));
      return false;
    }
  }

  platform::SetSocketTimeouts(socket, m_TimeOut);

  if (!ConnectOpened(socket, remote, port)) {
    const int error = LastSocketError();
    const int32_t limit = m_ConnectTimeOut.load();
    if (error == ECANCELED) {
      SetLastErrorText("FlBlockSocket::connect() cancelled");
    } else if (error == ETIMEDOUT && limit > 0) {
      SetLastErrorText(FormatText("FlBlockSocket::connect() timed out after %d ms", limit));
    } else {
      SetLastErrorText(FormatText("FlBlockSocket::connect() generated error %d\n", error));
    }
    Close();
    platform::SetLastError(static_cast<uint32_t>(error));
    return false;
  }
  // Frames are gathered into few writes already: a flush must leave at once.
  platform::SetNoDelay(socket);
  m_Established.store(m_Connection.load());
  m_bConnected.store(true);
  return true;
}

bool FlBlockSocket::ConnectOpened(platform::SocketHandle socket, uint32_t remote, uint16_t port) {
  // A cancel counts for this connect from here on: one that came earlier
  // has left the wake-up signalled, which the clear forgets, and one that
  // comes between the two reads of the count is seen by the second.
  const uint64_t cancels = m_Cancels.load();
  m_ConnectWakeup.Clear();
  if (m_RefusingConnects.load() || m_Cancels.load() != cancels) {
    platform::SetLastError(ECANCELED);
    return false;
  }
  return platform::ConnectIPv4Within(socket, remote, port, m_ConnectTimeOut.load(), m_ConnectWakeup.Handle());
}

void FlBlockSocket::CancelConnect() {
  m_Cancels.fetch_add(1);
  m_ConnectWakeup.Signal();
}

void FlBlockSocket::RefuseConnects() {
  m_RefusingConnects.store(true);
  CancelConnect();
}

int32_t FlBlockSocket::Send(const char* data, int32_t len) {
  const HandleUse use(m_HandleUsers);
  if (!IsConnected()) return RefuseNotConnected();
  return m_Sender.Send(m_Socket.load(), data, len);
}

int32_t FlBlockSocket::Recv(char* buf, int32_t size) {
  uint64_t connection = 0;
  return ReceiveOnConnection(buf, size, connection);
}

int32_t FlBlockSocket::ReceiveOnConnection(char* buf, int32_t size, uint64_t& connection) {
  const HandleUse use(m_HandleUsers);
  const Current current = Snapshot();
  connection = current.connection;
  if (current.socket == platform::kNoSocket) return RefuseNotConnected();
  return platform::ReceiveSome(current.socket, buf, size);
}

FlBlockSocket::Current FlBlockSocket::Snapshot() const {
  // Connect bumps the number before it publishes the socket and marks it
  // connected last: what is read between two equal readings of the number
  // belongs to that number.
  for (;;) {
    const uint64_t before = m_Connection.load();
    const platform::SocketHandle socket = m_Socket.load();
    const bool connected = m_bConnected.load();
    const uint64_t established = m_Established.load();
    if (m_Connection.load() != before) continue;
    if (!connected || socket == platform::kNoSocket) return {platform::kNoSocket, established};
    return {socket, before};
  }
}

int FlBlockSocket::GetRecvSize() {
  const HandleUse use(m_HandleUsers);
  int32_t count = 0;
  return platform::PendingReceiveBytes(m_Socket.load(), count) ? count : 0;
}

bool FlBlockSocket::IsConnected() { return m_bConnected.load(); }

void FlBlockSocket::Close() {
  const platform::SocketHandle socket = m_Socket.exchange(platform::kNoSocket);
  m_bConnected.store(false);
  if (socket == platform::kNoSocket) return;
  // A close alone would leave a receive blocked in another thread waiting;
  // after the shutdown every call still using the handle returns at once.
  platform::ShutdownSocket(socket);
  // A call that counted itself after the exchange above sees no handle.
  for (int users = m_HandleUsers.load(); users != 0; users = m_HandleUsers.load()) m_HandleUsers.wait(users);
  platform::CloseSocket(socket);
}

void FlBlockSocket::Shutdown() {
  const HandleUse use(m_HandleUsers);
  const platform::SocketHandle socket = m_Socket.load();
  if (socket != platform::kNoSocket) platform::ShutdownSocket(socket);
}

platform::SocketHandle FlBlockSocket::DuplicateHandle(uint64_t* connection) {
  const HandleUse use(m_HandleUsers);
  const Current current = Snapshot();
  if (connection != nullptr) *connection = current.connection;
  return current.socket == platform::kNoSocket ? platform::kNoSocket : platform::DuplicateSocket(current.socket);
}

platform::SocketHandle FlBlockSocket::GetSocket() { return m_Socket.load(); }

void FlBlockSocket::SetTimeOut(int32_t ms) { m_TimeOut = ms; }

int FlBlockSocket::GetTimeOut() { return m_TimeOut; }

void FlBlockSocket::SetBindIP(const char* ip) { m_BindIP = ip != nullptr ? ip : ""; }

const char* FlBlockSocket::GetLastErrorText() {
  // Another thread's failure may replace the text at any time; the calling
  // thread's own copy stays as it is.
  thread_local std::string copy;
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
  platform::SetLastError(ENOTCONN);
  return -1;
}
