#include "link/GameServerProcess.h"

#include <maplink/ThreadFunc.h>

#include <memory>
#include <utility>

#include "platform/LastError.h"
#include "support/LogBinding.h"
#include "support/TLockObj.h"
#include "support/TextFormat.h"
#include "threads/ThreadManager.h"

using maplink::GetLogger;
using maplink::TLockObj;
namespace platform = maplink::platform;

namespace {

constexpr const char* kPlace = "GameServerProcess";
// The place lines the log gives a worker's failure: where the write, the
// flush or the read failed.
constexpr int kWriteFailedLine = 190;
constexpr int kFlushFailedLine = 215;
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

// The failure a worker thread asks the disconnect handler about, for the
// span of that call; null on every other thread and at every other time.
struct WorkerFailure {
  // The connection it failed on; null when it had none.
  const maplink::Connection* connection;
};
thread_local const WorkerFailure* t_WorkerFailure = nullptr;

// Marks the calling worker as asking its handler about a failure on
// "connection", which it holds for the span.
class WorkerFailureScope {
 public:
  explicit WorkerFailureScope(std::shared_ptr<const maplink::Connection> connection)
      : m_Connection(std::move(connection)), m_Failure{m_Connection.get()} {
    t_WorkerFailure = &m_Failure;
  }
  ~WorkerFailureScope() { t_WorkerFailure = nullptr; }
  WorkerFailureScope(const WorkerFailureScope&) = delete;
  WorkerFailureScope& operator=(const WorkerFailureScope&) = delete;

 private:
  const std::shared_ptr<const maplink::Connection> m_Connection;
  const WorkerFailure m_Failure;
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

GameServerProcess::GameServerProcess(platform::SocketSender& sender, platform::NameResolver& resolver)
    : m_pSocket(std::make_unique<FlBlockSocket>(platform::SystemSocketSender(), resolver)),
      m_Receiver(*m_pSocket, m_NetLogic, maplink::LoopServices::Module()),
      m_SendLoop(m_NetLogic, *m_pSocket, sender, m_PoolTrimmer, maplink::LoopServices::Module()) {
  m_pSocket->SetTimeOut(0);
}

GameServerProcess::~GameServerProcess() {
  // A receive blocked without time-out returns once the connection is shut
  // down; the flag makes that failure end its thread instead of asking the
  // handler.
  m_TearingDown.store(true);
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
  // Begun before the lock is had: a Disconnect while it waits for it counts.
  maplink::ConnectAttempt attempt(m_pSocket->Attempts());
  TLockObj lock(m_ConnectLock);
  m_IP = ip != nullptr ? ip : "";
  m_Port = port;
  return ConnectLocked(attempt, "Connect");
}

bool GameServerProcess::Reconnect() {
  maplink::ConnectAttempt attempt(m_pSocket->Attempts());
  // Both workers may fail on one broken connection and both handlers may
  // reconnect: the second must keep the connection the first has made, not
  // close it. A worker's handler shuts down only the connection it failed
  // on, so that a send blocked on it gives up before the lock can be had;
  // a host's own Reconnect shuts down the current one.
  const WorkerFailure* failure = t_WorkerFailure;
  if (failure == nullptr) {
    m_pSocket->Shutdown();
  } else if (failure->connection != nullptr) {
    failure->connection->Shutdown();
  }
  TLockObj lock(m_ConnectLock);
  if (failure != nullptr) {
    const std::shared_ptr<const maplink::Connection> current = m_pSocket->Current();
    if (current != nullptr && current.get() != failure->connection) return true;
  }
  m_pSocket->Close();
  uint32_t folded = 0;
  if (m_Log.reconnect.Admit(folded)) {
    GetLogger()->LogWarn("GameServerProcess::Reconnect! m_IP = %s m_Port = %d%s", m_IP.c_str(), m_Port,
                         maplink::FoldedSuffix(folded).c_str());
  }
  return ConnectLocked(attempt, "Reconnect");
}

bool GameServerProcess::ConnectLocked(maplink::ConnectAttempt& attempt, const char* operation) {
  // Every attempt is cancelled once teardown has begun (RefuseConnects).
  if (m_pSocket->Connect(attempt, m_IP.c_str(), static_cast<uint16_t>(m_Port))) return true;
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
  // A connect in progress, or waiting for its turn, holds or wants the
  // lock: it is ended first.
  m_pSocket->CancelConnect();
  TLockObj lock(m_ConnectLock);
  m_pSocket->Close();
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
  maplink::LoopResult result = m_SendLoop.Run();
  switch (result.outcome) {
    case maplink::LoopResult::Outcome::Worked:
      return 0;
    case maplink::LoopResult::Outcome::Waiting:
      return 1;
    case maplink::LoopResult::Outcome::Failed:
      break;
  }
  return OnWorkerFailure(std::move(result));
}

int32_t GameServerProcess::RecvFromGameServerProc(int32_t) {
  m_Threads.MarkBegun(maplink::LinkThreadStates::kRecv);
  maplink::LoopResult result = m_Receiver.RunOnce();
  if (result.outcome != maplink::LoopResult::Outcome::Failed) return 0;
  return OnWorkerFailure(std::move(result));
}

int32_t GameServerProcess::OnWorkerFailure(maplink::LoopResult failure) {
  if (m_TearingDown.load()) return -1;
  const bool read = failure.step == maplink::LoopResult::Step::Read;
  const int line = read ? kReceiveFailedLine
                        : (failure.step == maplink::LoopResult::Step::Flush ? kFlushFailedLine : kWriteFailedLine);
  const std::string reason = platform::SystemErrorText(static_cast<int>(failure.error));
  uint32_t folded = 0;
  if ((read ? m_Log.receiveFailure : m_Log.sendFailure).Admit(folded)) {
    GetLogger()->LogWarn("%s, %s%s%s", maplink::PlaceText(kPlace, line).c_str(),
                         read ? "Connect Error, " : "send failed Reason = ", reason.c_str(),
                         maplink::FoldedSuffix(folded).c_str());
  }
  // The handler may read the failure's error as the thread's own.
  platform::SetLastError(failure.error);
  const WorkerFailureScope failedOn(std::move(failure.connection));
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
