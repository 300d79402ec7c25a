#pragma once

#include <initializer_list>
#include <string>

namespace maplink::test {

// A byte string from a list of values 0..255, for literal frames and records.
inline std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

}  // namespace maplink::test
