/*
 * Buffers writes to one socket in a PackBufer and sends them through the SocketSender. SendBuf_o
 * and the Reserve/Commit pair both place bytes through PlaceInBuffer, which sends and empties the
 * buffer when the next bytes do not fit. Bytes too large even for an empty buffer bypass it and go
 * out through SendAll, which repeats partial sends until every byte has left.
 */
#include "transport/CNetStream.h"

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/LastError.h"
#include "support/LogBinding.h"

namespace platform = maplink::platform;

namespace {

constexpr int32_t kStreamBufferSize = 8192;

// A write that could not be carried out: one critical line, result 0. The
// address is logged as a 32-bit number, its low half on a 64-bit host.
int32_t ReportFault(const char* lpData, int32_t len) {
  maplink::GetLogger()->LogCritical("CNetStream::SendBuf_o, lpData = %d, len = %d",
                                    static_cast<int32_t>(reinterpret_cast<uintptr_t>(lpData)), len);
  return 0;
}

}  // namespace

CNetStream::CNetStream(platform::SocketHandle socket, platform::SocketSender& sender)
    : m_Socket(socket), m_Buffer(kStreamBufferSize), m_Sender(sender) {}

int32_t CNetStream::SendBuf_o(const char* lpData, int32_t len) {
  if (len < 0) {
    maplink::GetLogger()->LogWarn("CNetStream::SendBuf_o, refused negative len = %d", len);
    platform::SetLastError(EINVAL);
    return -1;
  }
  if (len > 0 && lpData == nullptr) {
    platform::SetLastError(EFAULT);
    return ReportFault(lpData, len);
  }
  // Any exception thrown on the way to the socket is reported like a null lpData: 0 and a critical
  // log line.
  try {
    return len == 0 ? Flush() : Write(lpData, len);
  } catch (...) {
    return ReportFault(lpData, len);
  }
}

char* CNetStream::Reserve(int32_t len) {
  if (len <= 0) {
    maplink::GetLogger()->LogWarn("CNetStream::Reserve, refused len = %d", len);
    platform::SetLastError(EINVAL);
    return nullptr;
  }
  // Stays 1 unless a send of the buffer fails; PlaceInBuffer then lowers it to that send's result.
  int32_t failure = 1;
  char* place = PlaceInBuffer(len, failure);
  if (failure <= 0) return nullptr;
  m_Reserved = len;
  // Null without a failure means len exceeds even an empty buffer, so the bytes are laid out in
  // m_Oversized and leave at Commit.
  m_ReservedOversized = place == nullptr;
  if (place != nullptr) return place;
  m_Oversized.resize(static_cast<size_t>(len));
  return m_Oversized.data();
}

int32_t CNetStream::Commit() {
  // A reservation inside the buffer is already in place once written, so its length alone is the
  // result.
  const int32_t len = std::exchange(m_Reserved, 0);
  if (!m_ReservedOversized) return len;
  const int32_t result = SendAll(m_Oversized.data(), len);
  // Such writes are rare and large: their memory is not kept.
  std::vector<char>().swap(m_Oversized);
  return result;
}

int32_t CNetStream::SendAll(const char* data, int32_t len) {
  if (len < 0) {
    platform::SetLastError(EINVAL);
    return -1;
  }
  int32_t sent = 0;
  do {
    const int32_t result = m_Sender.Send(m_Socket, data + sent, len - sent);
    // A partial send moves on: 3000 of 5000 bytes sent gives a next call with data + 3000 and
    // 2000. A result of 0 or less ends the loop with that result.
    if (result <= 0) return result;
    sent += result;
  } while (sent < len);
  return len;
}

int32_t CNetStream::Flush() {
  if (m_Buffer.GetLen() <= 0) {
    platform::SetLastError(ERROR_NOTHING_TO_SEND);
    return 0;
  }
  const int32_t result = SendAll(m_Buffer.GetData(), m_Buffer.GetLen());
  // On failure the bytes stay buffered, so a later flush sends them again.
  if (result > 0) m_Buffer.Empty();
  return result;
}

char* CNetStream::PlaceInBuffer(int32_t len, int32_t& failure) {
  char* place = m_Buffer.Reserve(len);
  // Only a non-empty buffer is sent. When it is already empty the bytes are larger than the
  // buffer, and null comes back with failure still 1.
  if (place == nullptr && m_Buffer.GetLen() > 0) {
    const int32_t result = SendAll(m_Buffer.GetData(), m_Buffer.GetLen());
    if (result <= 0) {
      failure = result;
      return nullptr;
    }
    m_Buffer.Empty();
    place = m_Buffer.Reserve(len);
  }
  return place;
}

int32_t CNetStream::Write(const char* data, int32_t len) {
  int32_t failure = 1;
  char* place = PlaceInBuffer(len, failure);
  if (failure <= 0) return failure;
  if (place == nullptr) return SendAll(data, len);  // larger than the buffer: sent directly
  // Copied only once the earlier bytes are buffered or sent, so the order of writes holds.
  std::copy_n(data, len, place);
  return len;
}
