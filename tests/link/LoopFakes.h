#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "common/ManualClock.h"
#include "link/LoopServices.h"
#include "link/MapServerNetLogic.h"
#include "packet/MMORPGPacketPool.h"
#include "packet/PacketCounters.h"
#include "packet/SendFrame.h"
#include "platform/LastError.h"
#include "platform/Socket.h"
#include "platform/SocketSender.h"
#include "recorder/OneWayPackRec.h"
#include "transport/ConnectionSource.h"

namespace maplink::test {

// A connection of its own handle (an unconnected socket, never written to)
// and serial number, so that writes to it can be told from others.
inline std::shared_ptr<const Connection> FakeConnection(uint64_t serial) {
  return std::make_shared<const Connection>(platform::UniqueSocket(platform::OpenTcpSocket()), serial);
}

// A socket whose reads play a script, one step a read: bytes on a
// connection, or a failed read (the error; 0 when the peer closed).
class ScriptedSource final : public ConnectionSource {
 public:
  struct Read {
    std::shared_ptr<const Connection> connection;
    std::string bytes;
    uint32_t error = 0;
  };

  std::shared_ptr<const Connection> Current() const override { return current; }
  int32_t Receive(std::shared_ptr<const Connection>& connection, char* buf, int32_t size,
                  const platform::Wakeup* /*wakeup*/) override {
    if (reads.empty()) {
      ADD_FAILURE() << "a read beyond the script";
      platform::SetLastError(EIO);
      return -1;
    }
    Read read = std::move(reads.front());
    reads.pop_front();
    connection = read.connection;
    if (read.bytes.empty()) {
      platform::SetLastError(read.error);
      return read.error == 0 ? 0 : -1;
    }
    const size_t taken = std::min(read.bytes.size(), static_cast<size_t>(size));
    read.bytes.copy(buf, taken);
    if (taken < read.bytes.size()) reads.push_front({read.connection, read.bytes.substr(taken)});
    return static_cast<int32_t>(taken);
  }

  std::shared_ptr<const Connection> current;
  std::deque<Read> reads;
};

// Takes every write whole, noting the handle and the bytes; fails one
// chosen call with ECONNRESET, and every write without a handle with EBADF
// as the system does.
class NotingSender final : public platform::SocketSender {
 public:
  struct Write {
    platform::SocketHandle socket;
    std::string bytes;
  };

  int32_t Send(platform::SocketHandle socket, const void* data, int32_t length) override {
    const int call = static_cast<int>(writes.size());
    writes.push_back({socket, std::string(static_cast<const char*>(data), static_cast<size_t>(length))});
    if (call == failingCall || socket == platform::kNoSocket) {
      platform::SetLastError(socket == platform::kNoSocket ? EBADF : ECONNRESET);
      return -1;
    }
    return length;
  }

  std::vector<Write> writes;
  int failingCall = -1;
};

// What a loop is handed besides its socket: queues, a pool of its own with
// counts of its own, a recorder for both directions, a clock moved by hand.
struct LoopBench {
  LoopBench() {
    sent.SetEnable(true);
    received.SetEnable(true);
  }
  ~LoopBench() {
    // Whatever the queues still hold goes back to this pool, not the module's.
    for (MMORPG::MMORPGPacket* packet = queues.PopRecv(); packet != nullptr; packet = queues.PopRecv()) {
      pool.Free(packet);
    }
    std::vector<MMORPG::MMORPGPacket*> left;
    queues.TakeSend(left, 1u << 20);
    pool.FreeMany(left);
  }

  LoopServices Services() {
    return {[this](LinkDirection direction) { return direction == LinkDirection::Send ? &sent : &received; }, pool,
            clock};
  }

  // A packet of this pool with a session id and a body of "size" bytes.
  MMORPG::MMORPGPacket* Packet(uint32_t session, size_t size) {
    MMORPG::MMORPGPacket* packet = pool.Alloc();
    packet->SetSessionID(session);
    packet->SetDestServerType(stGameServer);
    packet->SetSrcServerType(stMapServer);
    const std::string body = Body(session, size);
    packet->ReadData(body.data(), static_cast<int32_t>(body.size()));
    return packet;
  }
  // The frame the link sends for that packet.
  std::string Frame(uint32_t session, size_t size) {
    MMORPG::MMORPGPacket* packet = Packet(session, size);
    std::string frame(static_cast<size_t>(LinkFrameLength(*packet)), '\0');
    WriteLinkFrame(*packet, frame.data());
    pool.Free(packet);
    return frame;
  }
  static std::string Body(uint32_t session, size_t size) {
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (session + i) % 26);
    return body;
  }

  PacketCounters counters;
  MMORPG::MMORPGPacketPool pool{counters};
  MapServerNetLogic queues;
  OneWayPackRec sent;
  OneWayPackRec received;
  ManualClock clock;
};

}  // namespace maplink::test
