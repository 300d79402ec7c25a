#pragma once

#include <cstdint>

#include "platform/TcpListener.h"

namespace maplink::test {

// A port on 127.0.0.1 with no listener: one the system just handed out and
// took back.
inline uint16_t PortWithoutListener() {
  const auto listener = platform::TcpListener::Open("127.0.0.1");
  return listener->Port();
}

}  // namespace maplink::test
