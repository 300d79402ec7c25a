#pragma once

#include <cstdint>
#include <vector>

#include "platform/Socket.h"
#include "platform/SocketSender.h"
#include "transport/PackBufer.h"

// The thread's last-error value after a flush that found nothing to send: not
// a failure. An application-defined value (bit 29 set), so it never equals an
// errno.
inline constexpr uint32_t ERROR_NOTHING_TO_SEND = 0x20000001;

// Gathers consecutive writes in an 8192-byte buffer (8190 bytes usable) and
// writes them to a socket in one go when flushed or when the next write does
// not fit; a write larger than the buffer goes out directly. Bytes leave in
// the order they were written. Bytes still buffered when the stream is
// destroyed are dropped. Belongs to one thread.
//
// Results: greater than 0 on success; 0 or less on failure, with the cause in
// the thread's last-error value (platform::GetLastError): the errno of a
// failed send, or ERROR_NOTHING_TO_SEND after an empty flush.
class CNetStream {
 public:
  // "sender" writes to the socket and must outlive the stream.
  explicit CNetStream(maplink::platform::SocketHandle socket,
                      maplink::platform::SocketSender& sender = maplink::platform::SystemSocketSender());
  CNetStream(const CNetStream&) = delete;
  CNetStream& operator=(const CNetStream&) = delete;

  // len greater than 0: a buffered write; len 0: a flush (lpData unused).
  // A write returns len once its bytes are buffered or sent, or the result
  // of the failed send; a failure keeps what was buffered and does not take
  // lpData. A flush returns the number of bytes sent, 0 with
  // ERROR_NOTHING_TO_SEND when the buffer is empty, or the result of the
  // failed send with the buffer kept. A negative len is refused (-1, EINVAL)
  // and a null lpData with len above 0 gives 0 (EFAULT); both leave the
  // buffer unchanged and are logged.
  int32_t SendBuf_o(const char* lpData, int32_t len);

  // A buffered write the caller lays out in place: Reserve gives where its
  // len bytes (above 0) go, the caller writes them there, and Commit ends
  // the write. The same sends, result and failures as SendBuf_o with those
  // bytes: the buffer is sent first when they do not fit it, and bytes
  // larger than the buffer are laid out beside it and sent directly by
  // Commit. Reserve gives null when the send of the buffer failed (its
  // result stays the thread's last-error value; the buffer is kept) or len
  // is 0 or less (EINVAL, logged); Commit then must not be called. Commit
  // returns len, or the result of the failed direct send.
  char* Reserve(int32_t len);
  int32_t Commit();

  // Sends all len bytes with as many sends as it takes: len, or the result of
  // the first send that returned 0 or less (bytes already sent are not
  // reported). A negative len is refused (-1, EINVAL).
  int32_t SendAll(const char* data, int32_t len);

 private:
  int32_t Flush();
  int32_t Write(const char* data, int32_t len);
  // Where len bytes go in the buffer, sending it first when they do not
  // fit; null when they are larger than the buffer or the send failed
  // ("failure" is then its result, 0 or less, else 1).
  char* PlaceInBuffer(int32_t len, int32_t& failure);

  const maplink::platform::SocketHandle m_Socket;
  PackBufer m_Buffer;
  // The write between Reserve and Commit: its length, and whether it is
  // laid out beside the buffer (in m_Oversized).
  int32_t m_Reserved = 0;
  bool m_ReservedOversized = false;
  std::vector<char> m_Oversized;
  maplink::platform::SocketSender& m_Sender;
};
