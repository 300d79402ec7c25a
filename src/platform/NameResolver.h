#pragma once

#include <cstdint>

namespace maplink::platform {

// Turns a host name into its first IPv4 address (network byte order): the
// name look-up a connect makes, which tests replace to see whether it was
// made at all. A failure leaves its reason in the calling thread's
// last-error value (see ResolveIPv4).
class NameResolver {
 public:
  virtual bool Resolve(const char* host, uint32_t& address) = 0;

 protected:
  ~NameResolver() = default;
};

// The real one: ResolveIPv4. Safe to call from any thread.
NameResolver& SystemNameResolver();

}  // namespace maplink::platform
