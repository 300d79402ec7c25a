#pragma once

// Two ZeroMQ sockets of one context connected over tcp://127.0.0.1, the
// baseline the link is measured beside. Each socket is used by one thread
// at a time, as ZeroMQ requires; Shutdown ends a receive blocked in another
// thread (it returns false from then on).

#include <cstddef>

namespace bench {

class ZmqPeers {
 public:
  // bindType binds to a free loopback port, connectType connects to it
  // (ZMQ_PULL / ZMQ_PUSH, or ZMQ_REP / ZMQ_REQ).
  ZmqPeers(int bindType, int connectType);
  ~ZmqPeers();
  ZmqPeers(const ZmqPeers&) = delete;
  ZmqPeers& operator=(const ZmqPeers&) = delete;

  bool Ok() const { return m_Ok; }
  void* Bound() const { return m_Bound; }
  void* Connected() const { return m_Connected; }

  void Shutdown();

 private:
  void* m_Context;
  void* m_Bound = nullptr;
  void* m_Connected = nullptr;
  bool m_Ok = false;
};

// One whole message; false when the context was shut down or sending failed.
bool ZmqSend(void* socket, const void* data, size_t length);
// One message into buffer (longer ones are cut); its length, or -1.
int ZmqReceive(void* socket, void* buffer, size_t size);

}  // namespace bench
