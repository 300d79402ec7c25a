#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/CriticalSection.h"
#include "platform/Mutex.h"
#include "platform/NameResolver.h"
#include "platform/Socket.h"
#include "platform/SocketSender.h"
#include "platform/ThreadAnnotations.h"
#include "platform/UniqueSocket.h"
#include "transport/ConnectAttempt.h"
#include "transport/Connection.h"
#include "transport/ConnectionSource.h"
#include "transport/IFlBlockSocket.h"

// A blocking TCP client over IPv4. Three states: no socket; a socket that is
// open but not connected (only after a failed bind, until Close); connected,
// to the current Connection. Failures are reported by the result and by
// GetLastErrorText (the errno in each text is also left in the thread's
// last-error value); nothing is logged.
//
// A connect (name look-up included) waits at most the connect time-out
// (SetConnectTimeOut), and CancelConnect or RefuseConnects from another
// thread end it at once (see ConnectAttempt).
//
// Threads: the owner calls Connect, SetTimeOut and SetBindIP, one call at a
// time; everything else is safe from any thread. Close shuts the current
// connection down, so that a Send or Recv blocked on it in another thread
// returns, and lets it go: its handle closes once nobody holds it any more.
class FlBlockSocket final : public IFlBlockSocket, public maplink::ConnectionSource {
 public:
  static constexpr int32_t kDefaultConnectTimeOut = 10000;  // ms

  // "sender" makes Send's one write and "resolver" the name look-up of a
  // host that is not a dotted address (tests hand in ones they steer); both
  // must outlive the socket, the resolver also every look-up it runs.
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

  // Connect as an attempt the caller made beforehand (see ConnectAttempt).
  bool Connect(maplink::ConnectAttempt& attempt, const char* host, uint16_t port);
  std::shared_ptr<const maplink::Connection> Current() const override;
  // Recv that also hands out the connection the bytes came from.
  int32_t Receive(std::shared_ptr<const maplink::Connection>& connection, char* buf, int32_t size,
                  const maplink::platform::Wakeup* wakeup) override;
  // Shuts the current connection down and keeps it: a Recv blocked without
  // time-out in another thread returns 0 at once, and the peer sees the end
  // of the stream. The state does not change.
  void Shutdown();

  // How long a connect may wait, name look-up included, in milliseconds; 0
  // or less for no limit. Takes effect at the next Connect.
  void SetConnectTimeOut(int32_t ms) { m_ConnectTimeOut.store(ms); }
  int32_t GetConnectTimeOut() const { return m_ConnectTimeOut.load(); }
  // The attempts that have begun, for a caller that makes its own.
  maplink::ConnectAttempts& Attempts() { return m_Attempts; }
  // Ends every connect in progress at once (it fails with "connect
  // cancelled"); a later Connect is not affected.
  void CancelConnect() { m_Attempts.CancelAll(); }
  // Ends every connect in progress and refuses every later one, for good:
  // for an owner that is going away.
  void RefuseConnects() { m_Attempts.RefuseAll(); }

 private:
  bool ResolveRemote(maplink::ConnectAttempt& attempt, const char* host, uint32_t& remote);
  bool ConnectFailed(int32_t limit);
  bool Cancelled();
  bool Publish(maplink::ConnectAttempt& attempt, maplink::platform::UniqueSocket socket, int32_t receiveTimeOutMs);
  void SetLastErrorText(std::string text);
  int32_t RefuseNotConnected();

  maplink::platform::SocketSender& m_Sender;
  maplink::platform::NameResolver& m_Resolver;
  int m_TimeOut = 30000;
  std::string m_BindIP;
  std::atomic<int32_t> m_ConnectTimeOut{kDefaultConnectTimeOut};
  maplink::ConnectAttempts m_Attempts;
  // A leaf lock over which socket is the current one.
  mutable maplink::platform::Mutex m_StateLock;
  std::shared_ptr<const maplink::Connection> m_Current GUARDED_BY(m_StateLock);
  // A socket left open, unconnected, by a failed bind.
  maplink::platform::UniqueSocket m_Unconnected GUARDED_BY(m_StateLock);
  uint64_t m_LastSerial GUARDED_BY(m_StateLock) = 0;
  // Written by Connect and by Send and Recv on other threads.
  std::string m_LastError GUARDED_BY(m_LastErrorLock);
  maplink::platform::CriticalSection m_LastErrorLock;
};
