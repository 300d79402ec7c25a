#include "link/GameServerProcess.h"

#include <maplink/ThreadFunc.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/Clock.h"
#include "platform/LastError.h"
#include "support/LogBinding.h"
#include "support/TLockObj.h"
#include "support/TextFormat.h"
#include "threads/KestThread.h"
#include "threads/ThreadManager.h"

using maplink::GetLogger;
using maplink::TLockObj;
namespace platform = maplink::platform;

namespace {

constexpr const char* kPlace = "GameServerProcess";
constexpr int kReceiveFailedLine = 252;
constexpr int32_t kMaxPort = 65535;

std::string LastErrorReason() {
  return platform::SystemErrorText(static_cast<int>(platform::GetLastError()));
}

int32_t SendThreadFunction(void* link, int32_t threadIndex) {
  return static_cast<GameServerProcess*>(link)->SendToGameServerProc(threadIndex);
}

int32_t RecvThreadFunction(void* link, int32_t threadIndex) {
  return static_cast<GameServerProcess*>(link)->RecvFromGameServerProc(threadIndex);
}

void SendThreadEnded(void* link, int32_t) {
  static_cast<GameServerProcess*>(link)->OnWorkerEnded(maplink::LinkThreadStates::kSend);
}

void RecvThreadEnded(void* link, int32_t) {
  static_cast<GameServerProcess*>(link)->OnWorkerEnded(maplink::LinkThreadStates::kRecv);
}

// The socket's error text without the line feed some of its texts end with.
std::string OneLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The connection a worker thread failed on, while it asks the disconnect
// handler; 0 on every other thread and at every other time.
thread_local uint64_t t_FailedConnection = 0;

// The failed connection a worker's handler call is about, for its span.
class FailedConnectionScope {
 public:
  explicit FailedConnectionScope(uint64_t connection) { t_FailedConnection = connection; }
  ~FailedConnectionScope() { t_FailedConnection = 0; }
  FailedConnectionScope(const FailedConnectionScope&) = delete;
  FailedConnectionScope& operator=(const FailedConnectionScope&) = delete;
};

// Sets a queue's bounds for the operation of that name; a refusal is logged.
bool SetQueueLimit(maplink::QueueLimit& limit, const char* operation, int32_t maxPackets, int64_t maxBodyBytes) {
  if (limit.Set(maxPackets, maxBodyBytes)) return true;
  GetLogger()->LogWarn("GameServerProcess::%s refused %d packets, %lld bytes: both must be above 0", operation,
                       maxPackets, static_cast<long long>(maxBodyBytes));
  return false;
}

// The module-wide link, owned through GetGameServerProcess/FreeGameServerProcess.
GameServerProcess* g_GameServerProcess = nullptr;

}  // namespace

GameServerProcess::GameServerProcess(platform::SocketSender& sender)
    : m_pSocket(std::make_unique<FlBlockSocket>()),
      m_Receiver(*m_pSocket, m_NetLogic),
      m_SendLoop(m_NetLogic, *m_pSocket, sender, m_PoolTrimmer) {
  m_pSocket->SetTimeOut(0);
}

GameServerProcess::~GameServerProcess() {
  // A receive blocked without time-out returns once the connection is shut
  // down; the flag makes that failure end its thread instead of asking the
  // handler.
  m_TearingDown.store(true);
  // Host threads waiting for packets return now, not when the threads end.
  m_NetLogic.EndRecvWaits();
  // Ends a connect in progress at once, also one a handler's Reconnect
  // makes while it holds m_ConnectLock, and refuses every later one.
  m_pSocket->RefuseConnects();
  {
    TLockObj lock(m_ConnectLock);
    m_pSocket->Shutdown();
  }
  maplink::GetThreadManager().ExitAll();
}

void GameServerProcess::Start() {
  if (m_Started.exchange(true)) {
    GetLogger()->LogWarn("GameServerProcess::Start called again: the link's threads are registered already");
    return;
  }
  m_NetProxy.SetNetLogic(&m_NetLogic);
  maplink::ThreadManager& manager = maplink::GetThreadManager();
  manager.AddThread("SendToGameServer", ThreadFunc{&SendThreadFunction, this}, false,
                    maplink::ThreadExitFunc{&SendThreadEnded, this});
  manager.AddThread("RecvFromGameServer", ThreadFunc{&RecvThreadFunction, this}, false,
                    maplink::ThreadExitFunc{&RecvThreadEnded, this});
}

bool GameServerProcess::Connect(const char* ip, int32_t port) {
  if (port < 0 || port > kMaxPort) {
    GetLogger()->LogWarn("GameServerProcess::Connect refused port %d: ports run from 0 to 65535", port);
    return false;
  }
  TLockObj lock(m_ConnectLock);
  m_IP = ip != nullptr ? ip : "";
  m_Port = port;
  return ConnectLocked("Connect");
}

bool GameServerProcess::Reconnect() {
  // Both workers may fail on one broken connection and both handlers may
  // reconnect: the second must keep the connection the first has made (or
  // is making), not close it, or under traffic the two would go on closing
  // each other's new connection.
  const uint64_t failed = t_FailedConnection;
  const bool replacedAlready = failed != 0 && m_pSocket->GetConnection() != failed;
  // A send blocked on the old connection must give up before the lock can
  // be had: a shutdown makes it fail at once.
  if (!replacedAlready) m_pSocket->Shutdown();
  TLockObj lock(m_ConnectLock);
  if (replacedAlready && m_pSocket->IsConnected()) return true;
  m_pSocket->Close();
  uint32_t folded = 0;
  if (m_Log.reconnect.Admit(folded)) {
    GetLogger()->LogWarn("GameServerProcess::Reconnect! m_IP = %s m_Port = %d%s", m_IP.c_str(), m_Port,
                         maplink::FoldedSuffix(folded).c_str());
  }
  return ConnectLocked("Reconnect");
}

bool GameServerProcess::ConnectLocked(const char* operation) {
  // The socket refuses for good once teardown has begun (RefuseConnects).
  if (m_pSocket->Connect(m_IP.c_str(), static_cast<uint16_t>(m_Port))) return true;
  const std::string reason = OneLine(m_pSocket->GetLastErrorText());
  const std::string system = LastErrorReason();
  uint32_t folded = 0;
  if (m_Log.connectFailure.Admit(folded)) {
    GetLogger()->LogWarn("GameServerProcess::%s to \"%s\" port %d failed: %s (%s)%s", operation, m_IP.c_str(),
                         m_Port, reason.c_str(), system.c_str(), maplink::FoldedSuffix(folded).c_str());
  }
  return false;
}

void GameServerProcess::Disconnect() {
  // A connect in progress holds the lock: it is ended first. A cancel that
  // comes just before a connect begins is not counted for it (so an earlier
  // Disconnect never spoils a later Connect), so the cancel is repeated
  // until the lock is had.
  m_pSocket->CancelConnect();
  while (!m_ConnectLock.try_lock()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_pSocket->CancelConnect();
  }
  m_pSocket->Close();
  m_ConnectLock.unlock();
}

void GameServerProcess::SetDisconnectHandler(maplink::DisconnectFunc handler, void* context) {
  TLockObj lock(m_HandlerLock);
  m_OnDisconnect = handler;
  m_DisconnectContext = context;
}

int GameServerProcess::GetSocket() { return m_pSocket->GetSocket(); }

bool GameServerProcess::IsConnected() { return m_pSocket->IsConnected(); }

uint64_t GameServerProcess::GetRecvBytes() { return m_Receiver.ReceivedBytes(); }

uint64_t GameServerProcess::GetSendBytes() { return m_SendLoop.SentBytes(); }

int32_t GameServerProcess::GetSendQueueCount() { return m_NetLogic.GetSendCount(); }

int32_t GameServerProcess::GetRecvQueueCount() { return m_NetLogic.GetRecvCount(); }

IMapServerNetProxy* GameServerProcess::GetNetProxy() { return &m_NetProxy; }

void GameServerProcess::SetConnectTimeOut(int32_t ms) { m_pSocket->SetConnectTimeOut(ms); }

const char* GameServerProcess::GetLastErrorText() { return m_pSocket->GetLastErrorText(); }

bool GameServerProcess::AreThreadsRunning() { return m_Threads.AreRunning(); }

bool GameServerProcess::SetSendQueueLimit(int32_t maxPackets, int64_t maxBodyBytes) {
  return SetQueueLimit(m_NetLogic.SendLimit(), "SetSendQueueLimit", maxPackets, maxBodyBytes);
}

bool GameServerProcess::SetRecvQueueLimit(int32_t maxPackets, int64_t maxBodyBytes) {
  return SetQueueLimit(m_NetLogic.RecvLimit(), "SetRecvQueueLimit", maxPackets, maxBodyBytes);
}

bool GameServerProcess::GetRefusedInput(maplink::RefusedInput* counts) {
  if (counts == nullptr) {
    GetLogger()->LogWarn("GameServerProcess::GetRefusedInput  counts == NULL");
    return false;
  }
  *counts = m_Receiver.RefusedTotals();
  return true;
}

int32_t GameServerProcess::SendToGameServerProc(int32_t) {
  m_Threads.MarkBegun(maplink::LinkThreadStates::kSend);
  const maplink::SendLoop::Result result = m_SendLoop.Run();
  switch (result.outcome) {
    case maplink::SendLoop::Outcome::Wrote:
      return 0;
    case maplink::SendLoop::Outcome::Idle:
      return IdlePauseMs();
    case maplink::SendLoop::Outcome::Failed:
      break;
  }
  platform::SetLastError(result.lastError);
  return OnWorkerFailure(m_Log.sendFailure, result.line, "send failed Reason = ", result.connection);
}

int32_t GameServerProcess::IdlePauseMs() {
  // A pause this long must be one that a queued packet ends: armed here,
  // whatever the loop found; a packet that slipped in is sent at once.
  if (!m_NetLogic.ArmSendWakeIfEmpty()) return 0;
  // Until the housekeeping after each run is due: the pool trimmer's next
  // window and the thread's next CPU sample. A stop or the end of the
  // thread ends the pause too.
  const uint32_t pause = std::min(m_PoolTrimmer.MsUntilDue(platform::CoarseClock().NowMs()),
                                  maplink::KestThread::kCpuSamplePeriodMs);
  return static_cast<int32_t>(pause);
}

int32_t GameServerProcess::RecvFromGameServerProc(int32_t) {
  m_Threads.MarkBegun(maplink::LinkThreadStates::kRecv);
  uint64_t connection = 0;
  if (m_Receiver.RunOnce(connection) != maplink::ReceiveLoop::Outcome::Failed) return 0;
  return OnWorkerFailure(m_Log.receiveFailure, kReceiveFailedLine, "Connect Error, ", connection);
}

int32_t GameServerProcess::OnWorkerFailure(maplink::LogThrottle& throttle, int line, const char* what,
                                           uint64_t connection) {
  if (m_TearingDown.load()) return -1;
  const std::string reason = LastErrorReason();
  uint32_t folded = 0;
  if (throttle.Admit(folded)) {
    GetLogger()->LogWarn("%s, %s%s%s", maplink::PlaceText(kPlace, line).c_str(), what, reason.c_str(),
                         maplink::FoldedSuffix(folded).c_str());
  }
  const FailedConnectionScope failedOn(connection);
  return CallDisconnectHandler();
}

void GameServerProcess::OnWorkerEnded(maplink::LinkThreadStates::Worker worker) {
  m_Threads.MarkEnded(worker);
  // Nothing would ever send what is queued from now on.
  if (worker == maplink::LinkThreadStates::kSend) m_NetLogic.SendLimit().Close();
}

int32_t GameServerProcess::CallDisconnectHandler() {
  maplink::DisconnectFunc handler;
  void* context;
  {
    TLockObj lock(m_HandlerLock);
    handler = m_OnDisconnect;
    context = m_DisconnectContext;
  }
  return handler != nullptr ? handler(context) : -1;
}

extern "C" MAPLINK_EXPORT IGameServerProcess* GetGameServerProcess() {
  if (g_GameServerProcess == nullptr) g_GameServerProcess = new GameServerProcess();
  return g_GameServerProcess;
}

extern "C" MAPLINK_EXPORT void FreeGameServerProcess() {
  delete g_GameServerProcess;
  g_GameServerProcess = nullptr;
}

extern "C" MAPLINK_EXPORT void InitPackRecorder() {}
