#include "platform/SocketSender.h"

namespace maplink::platform {

namespace {

class SystemSender final : public SocketSender {
 public:
  int32_t Send(SocketHandle socket, const void* data, int32_t length) override {
    return SendSome(socket, data, length);
  }
};

// No state and made at compile time: usable at any point of the module's life.
constinit SystemSender g_SystemSender;

}  // namespace

SocketSender& SystemSocketSender() { return g_SystemSender; }

}  // namespace maplink::platform
