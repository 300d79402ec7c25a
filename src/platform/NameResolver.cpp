#include "platform/NameResolver.h"

#include "platform/Socket.h"

namespace maplink::platform {

namespace {

class SystemResolver final : public NameResolver {
 public:
  bool Resolve(const char* host, uint32_t& address) override { return ResolveIPv4(host, address); }
};

// No state and made at compile time: usable at any point of the module's life.
constinit SystemResolver g_SystemResolver;

}  // namespace

NameResolver& SystemNameResolver() { return g_SystemResolver; }

}  // namespace maplink::platform
