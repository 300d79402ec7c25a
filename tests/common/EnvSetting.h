#pragma once

#include <cstdlib>

namespace maplink::test {

// A positive whole number from the environment variable name, or fallback
// when it is unset or not a positive number: lets a person run a long test
// longer by hand than CI runs it.
inline long EnvPositiveNumber(const char* name, long fallback) {
  const char* setting = std::getenv(name);
  const long value = setting != nullptr ? std::atol(setting) : 0;
  return value > 0 ? value : fallback;
}

}  // namespace maplink::test
