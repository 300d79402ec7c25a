#pragma once

#include <maplink/IGameServerProcess.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/LinkRecorder.h"
#include "link/LinkThreadStates.h"
#include "link/LoopResult.h"
#include "link/MapServerNetLogic.h"
#include "link/MapServerNetProxy.h"
#include "link/ReceiveLoop.h"
#include "link/SendLoop.h"
#include "packet/PoolTrimmer.h"
#include "platform/CriticalSection.h"
#include "platform/NameResolver.h"
#include "platform/SocketSender.h"
#include "platform/ThreadAnnotations.h"
#include "support/LogThrottle.h"
#include "transport/FlBlockSocket.h"

// The link itself: owns the proxy, the queues, the socket and the send and
// receive loops, and runs the loops on two threads of the module's thread
// manager, asking the disconnect handler when one of them fails.
//
// Threads: host threads call the interface. SendToGameServerProc runs on the
// send thread; RecvFromGameServerProc, and the receive loop inside it, on
// the receive thread; the disconnect handler on whichever of the two failed.
// The send loop (with the sent-byte total) belongs to the send thread. The
// byte totals are atomics, each written by one worker. Connect, Reconnect
// and Disconnect are serialised by m_ConnectLock, which also guards the
// address; a connect in progress, or one waiting for the lock, is ended
// without it (Disconnect, teardown). Each loop holds the connection it
// works on, so a reconnect can never make it write to or read from another
// one.
class GameServerProcess final : public IGameServerProcess {
 public:
  static constexpr int32_t kRecorderIndex = maplink::kLinkRecorderIndex;

  // "sender" writes the send loop's bytes and "resolver" looks host names
  // up (tests hand in ones they steer); both must outlive the link, the
  // resolver also every look-up it runs.
  explicit GameServerProcess(maplink::platform::SocketSender& sender = maplink::platform::SystemSocketSender(),
                             maplink::platform::NameResolver& resolver = maplink::platform::SystemNameResolver());

  void Start() override;
  bool Connect(const char* ip, int32_t port) override;
  bool Reconnect() override;
  void Disconnect() override;
  void SetDisconnectHandler(maplink::DisconnectFunc handler, void* context) override;
  int GetSocket() override;
  bool IsConnected() override;
  uint64_t GetRecvBytes() override;
  uint64_t GetSendBytes() override;
  int32_t GetSendQueueCount() override;
  int32_t GetRecvQueueCount() override;
  IMapServerNetProxy* GetNetProxy() override;
  void SetConnectTimeOut(int32_t ms) override;
  const char* GetLastErrorText() override;
  bool AreThreadsRunning() override;
  bool SetSendQueueLimit(int32_t maxPackets, int64_t maxBodyBytes) override;
  bool SetRecvQueueLimit(int32_t maxPackets, int64_t maxBodyBytes) override;
  bool GetRefusedInput(maplink::RefusedInput* counts) override;

  // Ends the module's threads first: the link's two use every member below.
  virtual ~GameServerProcess();
  GameServerProcess(const GameServerProcess&) = delete;
  GameServerProcess& operator=(const GameServerProcess&) = delete;

  // One run of the send thread (SendLoop): drains the send queue into the
  // stream and flushes it. 0 after writing; when there was nothing to send,
  // the pause until the next housekeeping, which the next queued packet
  // ends; the disconnect handler's answer after a failure.
  int32_t SendToGameServerProc(int32_t threadIndex);
  // One run of the receive thread: one read, cut into frames and queued.
  int32_t RecvFromGameServerProc(int32_t threadIndex);
  // The handler's answer, or -1 without a handler.
  int32_t CallDisconnectHandler();
  // A worker's run loop has ended (the thread manager's exit notification).
  void OnWorkerEnded(maplink::LinkThreadStates::Worker worker);
  // Host threads inside the proxy's WaitForPackets now.
  int32_t RecvWaiters() const { return m_NetLogic.RecvWaiters(); }

  // Connections made by Connect and by Reconnect, and connects of either
  // that failed, since the link was created. Safe from any thread.
  struct ConnectCounts {
    uint64_t connects;
    uint64_t reconnects;
    uint64_t failures;
  };
  ConnectCounts GetConnectCounts() const;
  // The queues, for their bounds and refusal counts.
  const MapServerNetLogic& Queues() const { return m_NetLogic; }

 private:
  // Connects to the stored address; counts a connection made in "made".
  bool ConnectLocked(maplink::ConnectAttempt& attempt, const char* operation, std::atomic<uint64_t>& made)
      REQUIRES(m_ConnectLock);
  // The idle send thread's pause, armed to end at the next queued packet;
  // 0 when a packet came meanwhile.
  int32_t IdlePauseMs();
  // A worker's failed run: logs "<place line>, <what><reason>" (throttled)
  // and returns the disconnect handler's answer; -1 at teardown.
  int32_t OnWorkerFailure(maplink::LoopResult failure);

  // Declared first, so destroyed last: once the queues have given their
  // packets back, the pool's idle growth goes back to the system.
  maplink::PoolTrimmer m_PoolTrimmer;  // Tick: send thread only
  MapServerNetProxy m_NetProxy;
  MapServerNetLogic m_NetLogic;
  std::unique_ptr<FlBlockSocket> m_pSocket;
  maplink::platform::CriticalSection m_ConnectLock;
  std::string m_IP GUARDED_BY(m_ConnectLock);
  int32_t m_Port GUARDED_BY(m_ConnectLock) = 0;
  // After the queues and the socket, which it uses.
  maplink::ReceiveLoop m_Receiver;
  maplink::SendLoop m_SendLoop;  // send thread only
  maplink::platform::CriticalSection m_HandlerLock;
  maplink::DisconnectFunc m_OnDisconnect GUARDED_BY(m_HandlerLock) = nullptr;
  void* m_DisconnectContext GUARDED_BY(m_HandlerLock) = nullptr;
  // Set once by the destructor: failures from then on end their thread
  // without the handler, and no connection is made any more.
  std::atomic<bool> m_TearingDown{false};
  // Counted by ConnectLocked under m_ConnectLock; read by GetConnectCounts
  // from any thread, hence atomics.
  std::atomic<uint64_t> m_Connects{0};
  std::atomic<uint64_t> m_Reconnects{0};
  std::atomic<uint64_t> m_ConnectFailures{0};
  std::atomic<bool> m_Started{false};
  maplink::LinkThreadStates m_Threads;
  // One per kind of line a failing or hostile peer can repeat fast.
  struct Throttles {
    maplink::LogThrottle connectFailure;
    maplink::LogThrottle reconnect;
    maplink::LogThrottle sendFailure;
    maplink::LogThrottle receiveFailure;
  };
  Throttles m_Log;
};

namespace maplink {
// The module-wide link, or null when there is none; never creates one.
GameServerProcess* ExistingGameServerProcess();
}  // namespace maplink
