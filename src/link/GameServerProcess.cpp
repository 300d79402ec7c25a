#include "link/GameServerProcess.h"

#include <maplink/ThreadFunc.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "framing/FrameFormat.h"
#include "packet/MMORPGPacketPool.h"
#include "packet/PackHead.h"
#include "platform/LastError.h"
#include "recorder/PackRecorderManager.h"
#include "support/LogBinding.h"
#include "support/TLockObj.h"
#include "support/TextFormat.h"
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

// The recorder direction the link records into, when the host made recorder 3.
maplink::OneWayPackRec* LinkRecorder(bool send) {
  maplink::PackRecorder* recorder =
      maplink::GetPackRecorderManager().FindRecorder(GameServerProcess::kRecorderIndex);
  if (recorder == nullptr) return nullptr;
  return send ? &recorder->GetSendRecorder() : &recorder->GetRecvRecorder();
}

// Adds to a total that one thread writes and others read: a plain load and
// store, since no other thread adds to it.
void AddTo(std::atomic<uint64_t>& total, size_t amount) {
  total.store(total.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

int32_t SendThreadFunction(void* link, int32_t threadIndex) {
  return static_cast<GameServerProcess*>(link)->SendToGameServerProc(threadIndex);
}

int32_t RecvThreadFunction(void* link, int32_t threadIndex) {
  return static_cast<GameServerProcess*>(link)->RecvFromGameServerProc(threadIndex);
}

void PackageArrived(void* link, const char* payload, size_t length) {
  static_cast<GameServerProcess*>(link)->OnPackage(std::string_view(payload, length));
}

void InputRefused(void* link, ChPackageDispatcher::Refusal why, size_t droppedBytes) {
  static_cast<GameServerProcess*>(link)->OnInputRefused(why, droppedBytes);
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

// The module-wide link, owned through GetGameServerProcess/FreeGameServerProcess.
GameServerProcess* g_GameServerProcess = nullptr;

}  // namespace

GameServerProcess::GameServerProcess(platform::SocketSender& sender)
    : m_Sender(sender),
      m_pSocket(std::make_unique<FlBlockSocket>()),
      m_SendLoop(m_NetLogic, *m_pSocket, m_Sender, m_PoolTrimmer, kRecorderIndex) {
  m_pSocket->SetTimeOut(0);
  m_Dispatcher.SetPayloadSink(&PackageArrived, this);
  m_Dispatcher.SetRefusalSink(&InputRefused, this);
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
  // Left only when cutting a block threw.
  QueueArrived();
  m_pSocket.reset();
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

uint64_t GameServerProcess::GetRecvBytes() { return m_RecvBytes.load(std::memory_order_relaxed); }

uint64_t GameServerProcess::GetSendBytes() { return m_SendLoop.SentBytes(); }

int32_t GameServerProcess::GetSendQueueCount() { return m_NetLogic.GetSendCount(); }

int32_t GameServerProcess::GetRecvQueueCount() { return m_NetLogic.GetRecvCount(); }

IMapServerNetProxy* GameServerProcess::GetNetProxy() { return &m_NetProxy; }

void GameServerProcess::SetConnectTimeOut(int32_t ms) { m_pSocket->SetConnectTimeOut(ms); }

const char* GameServerProcess::GetLastErrorText() { return m_pSocket->GetLastErrorText(); }

bool GameServerProcess::AreThreadsRunning() { return m_Threads.AreRunning(); }

bool GameServerProcess::SetSendQueueLimit(int32_t maxPackets, int64_t maxBodyBytes) {
  if (m_NetLogic.SendLimit().Set(maxPackets, maxBodyBytes)) return true;
  GetLogger()->LogWarn("GameServerProcess::SetSendQueueLimit refused %d packets, %lld bytes: both must be above 0",
                       maxPackets, static_cast<long long>(maxBodyBytes));
  return false;
}

bool GameServerProcess::SetRecvQueueLimit(int32_t maxPackets, int64_t maxBodyBytes) {
  if (m_NetLogic.RecvLimit().Set(maxPackets, maxBodyBytes)) return true;
  GetLogger()->LogWarn("GameServerProcess::SetRecvQueueLimit refused %d packets, %lld bytes: both must be above 0",
                       maxPackets, static_cast<long long>(maxBodyBytes));
  return false;
}

bool GameServerProcess::GetRefusedInput(maplink::RefusedInput* counts) {
  if (counts == nullptr) {
    GetLogger()->LogWarn("GameServerProcess::GetRefusedInput  counts == NULL");
    return false;
  }
  *counts = m_Refused.Totals();
  return true;
}

int32_t GameServerProcess::SendToGameServerProc(int32_t) {
  m_Threads.MarkBegun(maplink::LinkThreadStates::kSend);
  const maplink::SendLoop::Result result = m_SendLoop.Run();
  switch (result.outcome) {
    case maplink::SendLoop::Outcome::Wrote:
      return 0;
    case maplink::SendLoop::Outcome::Idle:
      return 1;
    case maplink::SendLoop::Outcome::Failed:
      break;
  }
  return OnSendFailure(result);
}

int32_t GameServerProcess::OnSendFailure(const maplink::SendLoop::Result& failure) {
  if (m_TearingDown.load()) return -1;
  platform::SetLastError(failure.lastError);
  const std::string reason = LastErrorReason();
  uint32_t folded = 0;
  if (m_Log.sendFailure.Admit(folded)) {
    GetLogger()->LogWarn("%s, send failed Reason = %s%s", maplink::PlaceText(kPlace, failure.line).c_str(),
                         reason.c_str(), maplink::FoldedSuffix(folded).c_str());
  }
  const FailedConnectionScope failedOn(failure.connection);
  return CallDisconnectHandler();
}

int32_t GameServerProcess::RecvFromGameServerProc(int32_t) {
  m_Threads.MarkBegun(maplink::LinkThreadStates::kRecv);
  // A full receive queue is not read: TCP then holds the peer back, and
  // nothing is dropped. The run ends now and then, so the thread can end.
  if (!m_NetLogic.RecvLimit().WaitForRoom(kRoomWaitMs)) return 0;
  // Grows back to a whole block: only the part the last read left out is filled.
  m_RecvBlock.resize(kRecvBlockSize);
  // A peer that closes sets no error: the reason then reads as success.
  platform::SetLastError(0);
  uint64_t connection = 0;
  const int32_t received = m_pSocket->ReceiveOnConnection(m_RecvBlock.data(), kRecvBlockSize, connection);
  if (received > 0) {
    if (connection != m_StreamConnection) StartNewStream(connection);
    m_RecvBlock.resize(static_cast<size_t>(received));
    m_RecvRecorder = LinkRecorder(false);
    m_Dispatcher.RecvData(m_RecvBlock);
    QueueArrived();
    return 0;
  }
  if (m_TearingDown.load()) return -1;
  const std::string reason = LastErrorReason();
  uint32_t folded = 0;
  if (m_Log.receiveFailure.Admit(folded)) {
    GetLogger()->LogWarn("%s, Connect Error, %s%s", maplink::PlaceText(kPlace, kReceiveFailedLine).c_str(),
                         reason.c_str(), maplink::FoldedSuffix(folded).c_str());
  }
  const FailedConnectionScope failedOn(connection);
  return CallDisconnectHandler();
}

void GameServerProcess::StartNewStream(uint64_t connection) {
  m_StreamConnection = connection;
  const size_t stale = m_Dispatcher.GetHeldLength();
  if (stale == 0) return;
  m_Dispatcher.ClearBuffer();
  m_Refused.Count(maplink::RefusedInputCounter::Cause::StaleFrame, stale);
  uint32_t folded = 0;
  if (m_Log.staleFrame.Admit(folded)) {
    GetLogger()->LogWarn("GameServerProcess dropped %d bytes of a frame the last connection cut off%s",
                         static_cast<int>(stale), maplink::FoldedSuffix(folded).c_str());
  }
}

void GameServerProcess::OnInputRefused(ChPackageDispatcher::Refusal why, size_t droppedBytes) {
  m_Refused.Count(why == ChPackageDispatcher::Refusal::BadMarker ? maplink::RefusedInputCounter::Cause::BadMarker
                                                                 : maplink::RefusedInputCounter::Cause::OverLongLength,
                  droppedBytes);
}

void GameServerProcess::OnWorkerEnded(maplink::LinkThreadStates::Worker worker) {
  m_Threads.MarkEnded(worker);
  // Nothing would ever send what is queued from now on.
  if (worker == maplink::LinkThreadStates::kSend) m_NetLogic.SendLimit().Close();
}

void GameServerProcess::OnPackage(std::string_view payload) {
  AddTo(m_RecvBytes, payload.size());
  if (m_RecvRecorder != nullptr) m_RecvRecorder->RecordPack(payload);

  const auto headLength = static_cast<size_t>(sizeof(tagPackHead));
  if (payload.size() < headLength) {
    m_Refused.Count(maplink::RefusedInputCounter::Cause::ShortPayload, payload.size() + maplink::frame::kLongPackHeadLen);
    uint32_t folded = 0;
    if (m_Log.shortPayload.Admit(folded)) {
      GetLogger()->LogWarn(
          "GameServerProcess::OnPackage dropped a frame of %d bytes: shorter than a packet header%s",
          static_cast<int>(payload.size()), maplink::FoldedSuffix(folded).c_str());
    }
    return;
  }
  tagPackHead head{};
  MMORPG::ParseHead(&head, payload.data(), 0);
  MMORPG::MMORPGPacket* packet = TakePooledPacket();
  if (packet == nullptr) return;  // the pool has logged it
  packet->SetHead(&head);
  packet->ReadData(payload.data() + headLength, static_cast<int32_t>(payload.size() - headLength));
  m_Arrived.push_back(packet);
}

MMORPG::MMORPGPacket* GameServerProcess::TakePooledPacket() {
  if (m_Reserve.empty()) {
    MMORPG::GetPacketPool()->AllocMany(m_ReserveSize, m_Reserve);
    if (m_Reserve.empty()) return nullptr;
  }
  MMORPG::MMORPGPacket* packet = m_Reserve.back();
  m_Reserve.pop_back();
  return packet;
}

void GameServerProcess::QueueArrived() {
  if (!m_Reserve.empty()) MMORPG::GetPacketPool()->FreeMany(m_Reserve);
  m_Reserve.clear();
  // The next block is taken to carry about as many packets as this one.
  m_ReserveSize = std::clamp<size_t>(m_Arrived.size(), 1, kMaxReserve);
  if (!m_Arrived.empty()) m_NetLogic.PushRecvAll(m_Arrived);
  m_Arrived.clear();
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
