/*
 * Runs a local TCP server on one background thread that serves one accepted connection at a time.
 * Serve accepts with a poll timeout, publishes the handle in m_Connection under m_WriteMutex, and
 * hands it to ServeConnection, which feeds reads into a FrameDecoder and passes whole payloads to
 * HandlePayloads for counting, keeping and echoing. Commands from other threads reach the
 * connection through WriteAll, which holds m_WriteMutex, or through atomic flags and the stall
 * condition that the loop checks each poll interval. Notify wakes the Wait… callers after every
 * connection change and every handled read; Stop, also run by the destructor, ends the thread
 * before dropping the listener.
 */
#include "GameServerSimulator.h"

#include <cerrno>
#include <utility>

#include "platform/LastError.h"

namespace maplink::sim {

namespace {

// The serving thread wakes this often to see commands and the stop request.
constexpr int32_t kPollMilliseconds = 50;
// Size of the buffer each ReceiveSome call fills; a read may return fewer bytes, and the decoder
// joins frames split across reads.
constexpr size_t kReadBlock = 64 * 1024;
// Replies are written once this many bytes are gathered, and after each read.
constexpr size_t kWriteBlock = 64 * 1024;

// True when the last socket call failed only because it would block or its timeout elapsed, so
// callers retry instead of dropping the connection.
bool WouldBlock() {
  const uint32_t error = platform::GetLastError();
  return error == EAGAIN || error == EWOULDBLOCK;
}

// Byte i is the low 8 bits of sessionId*31 + i, e.g. session 2 gives 62, 63, 64…, so a receiver
// can check each body; size 0 gives an empty string.
std::string PatternBody(uint32_t sessionId, uint32_t size) {
  std::string body(size, '\0');
  for (uint32_t i = 0; i < size; ++i) body[i] = static_cast<char>((sessionId * 31 + i) & 0xFF);
  return body;
}

}  // namespace

GameServerSimulator::GameServerSimulator(SimulatorOptions options)
    : m_KeepPackets(options.keepPackets),
      m_Port(options.port),
      m_Echo(options.echo),
      m_CloseAfter(options.closeAfterPackets) {}

GameServerSimulator::~GameServerSimulator() { Stop(); }

// Port() reports the listener's real port, which matters when port 0 let the system pick one.
// m_Stopping is cleared before the thread starts, so a Start after Stop serves again.
bool GameServerSimulator::Start() {
  m_Listener = platform::TcpListener::Open("127.0.0.1", m_Port);
  if (!m_Listener) return false;
  m_Port = m_Listener->Port();
  m_Stopping.store(false);
  m_Server = std::thread([this] { Serve(); });
  return true;
}

// The order matters: the flag stops every loop, unstalling wakes a stalled loop, and the shutdown
// makes a blocked receive return. Only then is the thread joined, and the listener it uses is
// dropped last. A second call finds the thread not joinable.
void GameServerSimulator::Stop() {
  m_Stopping.store(true);
  SetStalled(false);
  CloseConnection();
  if (m_Server.joinable()) m_Server.join();
  m_Listener.reset();
}

// The close and reset flags are cleared for each new connection, so a request aimed at the
// previous one does not end it. The handle is published before the count and Notify, so
// WaitForConnections sees both. m_Connection is cleared before the handle is closed, so no writer
// uses a closed handle.
void GameServerSimulator::Serve() {
  while (!m_Stopping.load()) {
    platform::UniqueSocket connection = m_Listener->Accept(kPollMilliseconds);
    if (!connection.IsOpen()) continue;
    platform::SetSocketTimeouts(connection.Get(), kPollMilliseconds);
    m_CloseRequested.store(false);
    m_ResetRequested.store(false);
    {
      std::lock_guard<std::mutex> lock(m_WriteMutex);
      m_Connection = connection.Get();
    }
    m_Connections.fetch_add(1);
    Notify();
    ServeConnection(connection.Get());
    if (m_ResetRequested.load()) platform::ResetOnClose(connection.Get());
    {
      std::lock_guard<std::mutex> lock(m_WriteMutex);
      m_Connection = platform::kNoSocket;
    }
    connection.Reset();
    Notify();
  }
}

// While stalled, it waits at most one poll interval per pass, so stop and unstall are seen
// promptly. A timed-out receive is retried. The replies gathered from one read go out in one
// WriteAll before the next read.
void GameServerSimulator::ServeConnection(platform::SocketHandle connection) {
  FrameDecoder decoder;
  std::string block(kReadBlock, '\0');
  std::string replies;
  uint64_t packetsOnConnection = 0;
  while (!m_Stopping.load() && !m_CloseRequested.load()) {
    {
      std::unique_lock<std::mutex> lock(m_StallMutex);
      if (m_Stalled) {
        m_StallChanged.wait_for(lock, std::chrono::milliseconds(kPollMilliseconds));
        continue;
      }
    }
    const int32_t received = platform::ReceiveSome(connection, block.data(), static_cast<int32_t>(block.size()));
    if (received == 0) return;  // the link closed
    if (received < 0) {
      if (WouldBlock()) continue;
      return;
    }
    m_BytesReceived.fetch_add(static_cast<uint64_t>(received));
    decoder.Feed(block.data(), static_cast<size_t>(received));
    const bool keepOpen = HandlePayloads(decoder, replies, packetsOnConnection);
    if (!replies.empty() && !WriteAll(replies)) return;
    replies.clear();
    Notify();
    if (!keepOpen) return;
  }
}

// closeAfter is reread for each payload, so SetCloseAfter takes effect mid-read. With closeAfter
// 3, the third payload on the connection is still kept and echoed, then the connection closes.
// Short payloads count as malformed but still count toward closeAfter. A broken stream ends the
// connection after the whole payloads before it.
bool GameServerSimulator::HandlePayloads(FrameDecoder& decoder, std::string& replies,
                                         uint64_t& packetsOnConnection) {
  const bool echo = m_Echo.load();
  while (auto payload = decoder.NextPayload()) {
    const uint64_t closeAfter = m_CloseAfter.load();
    const bool closeNow = closeAfter != 0 && ++packetsOnConnection >= closeAfter;
    if (payload->size() < kPacketHeadBytes) {
      m_Malformed.fetch_add(1);
      if (closeNow) return false;
      continue;
    }
    if (m_KeepPackets) {
      // Kept before it is counted: a waiter that sees the count finds the packet.
      std::lock_guard<std::mutex> lock(m_ProgressMutex);
      m_Received.push_back(*ParsePayload(payload->data(), payload->size()));
    }
    m_PacketsReceived.fetch_add(1, std::memory_order_relaxed);
    if (echo) {
      // The same frame with source and destination swapped.
      const size_t start = replies.size();
      // Stepping back kFrameHeadBytes from the payload copies the whole frame; the swap then
      // exchanges the packet header's destination and source bytes.
      replies.append(payload->data() - kFrameHeadBytes, kFrameHeadBytes + payload->size());
      std::swap(replies[start + kFrameHeadBytes + kDestOffset], replies[start + kFrameHeadBytes + kSrcOffset]);
      m_PacketsSent.fetch_add(1, std::memory_order_relaxed);
      if (replies.size() >= kWriteBlock) {
        if (!WriteAll(replies)) return false;
        replies.clear();
      }
    }
    if (closeNow) return false;
  }
  if (decoder.Broken()) {
    m_Malformed.fetch_add(1);
    return false;
  }
  return true;
}

// The mutex is held for the whole write, so frames from different threads never interleave and the
// handle cannot be closed mid-write. Partial sends advance the offset. No connection, a stop, or a
// failure other than would-block returns false; an empty string returns true at once.
bool GameServerSimulator::WriteAll(const std::string& bytes) {
  std::lock_guard<std::mutex> lock(m_WriteMutex);
  size_t written = 0;
  while (written < bytes.size()) {
    if (m_Connection == platform::kNoSocket || m_Stopping.load()) return false;
    const int32_t sent = platform::SendSome(m_Connection, bytes.data() + written,
                                            static_cast<int32_t>(bytes.size() - written));
    if (sent > 0) {
      written += static_cast<size_t>(sent);
    } else if (!(sent < 0 && WouldBlock())) {
      return false;
    }
  }
  return true;
}

// Frames are written whenever 64 KiB build up and at the last packet, so a large burst is never
// held whole. PacketsSent grows only after every write succeeds; count 0 writes nothing and
// returns true.
bool GameServerSimulator::SendBurst(uint32_t count, uint32_t bodySize) {
  std::string frames;
  for (uint32_t i = 1; i <= count; ++i) {
    SimPacket packet;
    packet.sessionId = i;
    packet.type = 1;
    packet.dest = 6;
    packet.src = 5;
    packet.body = PatternBody(i, bodySize);
    AppendFrame(frames, packet);
    if (frames.size() >= kWriteBlock || i == count) {
      if (!WriteAll(frames)) return false;
      frames.clear();
    }
  }
  m_PacketsSent.fetch_add(count);
  return true;
}

bool GameServerSimulator::SendRaw(const std::string& bytes) { return WriteAll(bytes); }

// Bytes cycle through 0x41 + i mod 26.
bool GameServerSimulator::SendGarbage(size_t count) {
  std::string garbage(count, '\0');
  for (size_t i = 0; i < count; ++i) garbage[i] = static_cast<char>(0x41 + i % 26);
  return WriteAll(garbage);
}

// This uses a shutdown, not a close: the serving thread still owns the handle, and its receive
// then returns 0, so that thread closes the handle itself.
void GameServerSimulator::CloseConnection() {
  m_CloseRequested.store(true);
  std::lock_guard<std::mutex> lock(m_WriteMutex);
  if (m_Connection != platform::kNoSocket) platform::ShutdownSocket(m_Connection);
}

void GameServerSimulator::ResetConnection() {
  // No shutdown here: it would end the stream in order before the reset.
  m_ResetRequested.store(true);
  m_CloseRequested.store(true);
}

// The flag changes under m_StallMutex before the notify, so a waiting ServeConnection wakes at
// once rather than at its timeout.
void GameServerSimulator::SetStalled(bool stalled) {
  {
    std::lock_guard<std::mutex> lock(m_StallMutex);
    m_Stalled = stalled;
  }
  m_StallChanged.notify_all();
}

bool GameServerSimulator::HasConnection() const {
  std::lock_guard<std::mutex> lock(m_WriteMutex);
  return m_Connection != platform::kNoSocket;
}

// The vector is swapped out under the lock, leaving it empty for the next batch.
std::vector<SimPacket> GameServerSimulator::TakeReceived() {
  std::lock_guard<std::mutex> lock(m_ProgressMutex);
  return std::exchange(m_Received, {});
}

bool GameServerSimulator::WaitForPackets(uint64_t total, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_ProgressMutex);
  return m_Progress.wait_for(lock, bound, [&] { return m_PacketsReceived.load() >= total; });
}

bool GameServerSimulator::WaitForConnections(uint64_t count, std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_ProgressMutex);
  // The open-handle test means the counted connection is still being served. HasConnection takes
  // m_WriteMutex under m_ProgressMutex, and nothing shown takes them in the other order.
  return m_Progress.wait_for(lock, bound, [&] { return m_Connections.load() >= count && HasConnection(); });
}

bool GameServerSimulator::WaitForNoConnection(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> lock(m_ProgressMutex);
  return m_Progress.wait_for(lock, bound, [&] { return !HasConnection(); });
}

void GameServerSimulator::Notify() {
  // Taking the mutex orders the notification after a waiter's predicate test.
  { std::lock_guard<std::mutex> lock(m_ProgressMutex); }
  m_Progress.notify_all();
}

}  // namespace maplink::sim
