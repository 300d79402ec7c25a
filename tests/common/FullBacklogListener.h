#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/Socket.h"
#include "platform/TcpListener.h"
#include "platform/UniqueSocket.h"

namespace maplink::test {

// A server on 127.0.0.1 that never accepts and whose queue of waiting
// connections is full: a connect to it waits in the handshake until it
// gives up. For tests of connect time limits.
class FullBacklogListener {
 public:
  FullBacklogListener() : m_Listener(platform::TcpListener::Open("127.0.0.1", 0, 0)) {
    EXPECT_NE(m_Listener, nullptr) << "cannot listen on 127.0.0.1";
    // The one place the queue has, taken.
    m_Filler = platform::UniqueSocket(platform::OpenTcpSocket());
    uint32_t loopback = 0;
    platform::ParseDottedAddress("127.0.0.1", loopback);
    EXPECT_TRUE(platform::ConnectIPv4Within(m_Filler.Get(), loopback, Port(), 20000, platform::kNoSocket));
  }

  uint16_t Port() const { return m_Listener->Port(); }

 private:
  std::unique_ptr<platform::TcpListener> m_Listener;
  platform::UniqueSocket m_Filler;
};

}  // namespace maplink::test
