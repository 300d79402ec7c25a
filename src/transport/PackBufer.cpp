/*
 * Keeps a fixed-size vector of chars, zero-filled at construction, and fills it from its start.
 * Reserve checks the room and advances the length. Append copies into the place Reserve hands out.
 */
#include "transport/PackBufer.h"

#include <algorithm>

#include "support/LogBinding.h"
#include "support/TextFormat.h"

namespace {

constexpr int32_t kHugeSize = 65536;

size_t CheckedSize(int32_t size) {
  if (size > kHugeSize) {
    maplink::GetLogger()->LogWarn("%s Huge Packet Len:%d",
                                  maplink::PlaceText("..\\..\\lib\\TestLib\\PackBuffer", 15).c_str(), size);
  }
  if (size < 0) {
    maplink::GetLogger()->LogWarn("PackBufer: negative size %d, capacity 0", size);
    return 0;
  }
  return static_cast<size_t>(size);
}

}  // namespace

PackBufer::PackBufer(int32_t size) : m_Buf(CheckedSize(size)) { Reset(); }

bool PackBufer::Append(const char* data, int32_t len) {
  char* place = Reserve(len);
  if (place == nullptr) return false;
  std::copy_n(data, len, place);
  return true;
}

char* PackBufer::Reserve(int32_t len) {
  // In 64 bits, so that a huge len cannot wrap the sum.
  const int64_t capacity = static_cast<int64_t>(m_Buf.size());
  // Worked: with capacity 10 and m_Len 0, len 8 passes (8 < 9) and len 9 fails, so two bytes
  // always stay free. With capacity 0 every len fails.
  if (len < 0 || int64_t{m_Len} + len >= capacity - 1) return nullptr;
  char* place = m_Buf.data() + m_Len;
  m_Len += len;
  return place;
}

void PackBufer::Reset() {
  std::fill(m_Buf.begin(), m_Buf.end(), '\0');
  m_Len = 0;
}
