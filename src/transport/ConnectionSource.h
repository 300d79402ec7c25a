#pragma once

#include <cstdint>
#include <memory>

#include "transport/Connection.h"

namespace maplink {

// What the link's worker loops need of the client socket: the connection
// now, and a read from it. FlBlockSocket is the real one; tests hand the
// loops one that plays a scripted stream.
class ConnectionSource {
 public:
  // The connection now, or null without one.
  virtual std::shared_ptr<const Connection> Current() const = 0;
  // One receive from the connection now, handed out in "connection" (null
  // without one): the bytes read, 0 when the peer has closed, or -1 with
  // the error in the thread's last-error value. A wait for bytes also ends
  // when "wakeup" (if any) is signalled: -1 with ECANCELED.
  virtual int32_t Receive(std::shared_ptr<const Connection>& connection, char* buf, int32_t size,
                          const platform::Wakeup* wakeup) = 0;

 protected:
  ~ConnectionSource() = default;
};

}  // namespace maplink
