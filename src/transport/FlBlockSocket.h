#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/CriticalSection.h"
#include "platform/Socket.h"
#include "platform/NameResolver.h"
#include "platform/SocketSender.h"
#include "platform/ThreadAnnotations.h"
#include "platform/Wakeup.h"
#include "transport/IFlBlockSocket.h"

// A blocking TCP client over IPv4. Three states: no socket; a socket that is
// open but not connected (only after a failed bind, until Close); connected.
// Failures are reported by the result and by GetLastErrorText (the errno in
// each text is also left in the thread's last-error value); nothing is
// logged. Owns its socket and closes it when destroyed.
//
// A connect waits at most the connect time-out (SetConnectTimeOut), and
// CancelConnect or RefuseConnects from another thread end it at once.
//
// Threads: the owner calls Connect, SetTimeOut, SetConnectTimeOut and
// SetBindIP, one call at a time; Connect never runs at the same time as
// Close. Everything else is safe from any thread. Close shuts the connection down first, so that a Send or
// Recv blocked in another thread returns, and closes the handle only once no
// call of this object uses it any more. Code that writes through the raw
// handle from GetSocket must stop using it before the owner calls Connect
// again, which may hand out the same handle number.
class FlBlockSocket final : public IFlBlockSocket {
 public:
  static constexpr int32_t kDefaultConnectTimeOut = 10000;  // ms

  // "sender" makes Send's one write and "resolver" the name look-up of a
  // host that is not a dotted address (tests hand in ones they steer); both
  // must outlive the socket.
  explicit FlBlockSocket(maplink::platform::SocketSender& sender = maplink::platform::SystemSocketSender(),
                         maplink::platform::NameResolver& resolver = maplink::platform::SystemNameResolver());

  bool Connect(const char* host, uint16_t port) override;
  int32_t Send(const char* data, int32_t len) override;
  int32_t Recv(char* buf, int32_t size) override;
  int GetRecvSize() override;
  bool IsConnected() override;
  void Close() override;
  maplink::platform::SocketHandle GetSocket() override;
  void SetTimeOut(int32_t ms) override;
  int GetTimeOut() override;
  void SetBindIP(const char* ip) override;
  // A copy of the text for the calling thread, valid until that thread
  // calls GetLastErrorText again.
  const char* GetLastErrorText() override;

  virtual ~FlBlockSocket();
  FlBlockSocket(const FlBlockSocket&) = delete;
  FlBlockSocket& operator=(const FlBlockSocket&) = delete;

  // Shuts both directions of the connection down and leaves the handle open
  // until Close: a Recv blocked without time-out in another thread returns 0
  // at once, and the peer sees the end of the stream. The state does not
  // change. Safe from any thread.
  void Shutdown();
  // A handle of the caller's own on the current socket, or kNoSocket when
  // there is none; the caller closes it. A writer that uses it can never
  // reach a later socket that gets the old handle number, and a Close or
  // Shutdown still makes its writes fail. Safe from any thread.
  // With connection set, it receives the number of the connection the
  // handle belongs to (see ReceiveOnConnection).
  maplink::platform::SocketHandle DuplicateHandle(uint64_t* connection = nullptr);
  // The number of the newest socket Connect opened, connected or not yet.
  uint64_t GetConnection() const { return m_Connection.load(); }

  // How long a connect may wait for the peer, in milliseconds; 0 or less
  // for no limit. Takes effect at the next Connect.
  void SetConnectTimeOut(int32_t ms) { m_ConnectTimeOut.store(ms); }
  int32_t GetConnectTimeOut() const { return m_ConnectTimeOut.load(); }
  // Ends a connect in progress at once (it fails with "connect cancelled");
  // a later Connect is not affected. Safe from any thread.
  void CancelConnect();
  // Ends a connect in progress and refuses every later one, for good: for
  // an owner that is going away. Safe from any thread.
  void RefuseConnects();

  // Recv that also tells which connection the bytes came from: every
  // socket Connect opens gets a new number, so a reader sees a new
  // connection begin even when the handle number is reused.
  int32_t ReceiveOnConnection(char* buf, int32_t size, uint64_t& connection);

 private:
  void SetLastErrorText(std::string text);
  int32_t RefuseNotConnected();

  // A snapshot of the connected socket and the number of its connection,
  // taken together (see ReceiveOnConnection). Without a connection (none,
  // or one still being made) the socket is kNoSocket and the number is
  // that of the last connection that was made.
  struct Current {
    maplink::platform::SocketHandle socket;
    uint64_t connection;
  };
  Current Snapshot() const;
  bool ConnectOpened(maplink::platform::SocketHandle socket, uint32_t remote, uint16_t port);

  maplink::platform::SocketSender& m_Sender;
  maplink::platform::NameResolver& m_Resolver;
  std::atomic<bool> m_bConnected{false};
  std::atomic<maplink::platform::SocketHandle> m_Socket{maplink::platform::kNoSocket};
  int m_TimeOut = 30000;
  std::string m_BindIP;
  // Written by the owner's Connect and by Send and Recv on other threads.
  std::string m_LastError GUARDED_BY(m_LastErrorLock);
  maplink::platform::CriticalSection m_LastErrorLock;
  // The calls inside Send, Recv, GetRecvSize or Shutdown: Close waits for
  // them to leave before it closes the handle, so none of them can reach a
  // later socket that gets the same handle number.
  std::atomic<int> m_HandleUsers{0};
  // Bumped before each new socket is published in m_Socket.
  std::atomic<uint64_t> m_Connection{0};
  // The number of the last connection that was made.
  std::atomic<uint64_t> m_Established{0};
  std::atomic<int32_t> m_ConnectTimeOut{kDefaultConnectTimeOut};
  // A connect ends when the cancel count moves or refusing is set while it
  // waits; the wake-up ends its wait.
  std::atomic<uint64_t> m_Cancels{0};
  std::atomic<bool> m_RefusingConnects{false};
  maplink::platform::Wakeup m_ConnectWakeup;
};
