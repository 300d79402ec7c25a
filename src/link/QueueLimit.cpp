/*
 * Keeps a queue's packet and byte counts in atomics and checks them against two bounds, refusing
 * producers or waking them as the counts move. WaitForRoom sleeps on the condition variable, and
 * Set and Remove wake it when room appears.
 */
#include "link/QueueLimit.h"

#include <chrono>

namespace maplink {

bool QueueLimit::Set(int32_t maxPackets, int64_t maxBytes) {
  if (maxPackets <= 0 || maxBytes <= 0) return false;
  m_MaxPackets.store(maxPackets);
  m_MaxBytes.store(maxBytes);
  // A larger bound may make room for a waiting producer.
  NotifyIfRoom();
  return true;
}

QueueLimit::Admission QueueLimit::Admit(int64_t bodyBytes) {
  if (m_Closed.load()) return Admission::Closed;
  // Adds first and takes the add back on overflow, so no lock is needed: with a bound of 3 and 3
  // counted, the add yields 4, is undone, and Full is returned.
  const int32_t packets = m_Packets.fetch_add(1) + 1;
  const int64_t bytes = m_Bytes.fetch_add(bodyBytes) + bodyBytes;
  if (packets <= MaxPackets() && bytes <= MaxBytes()) return Admission::Admitted;
  m_Packets.fetch_sub(1);
  m_Bytes.fetch_sub(bodyBytes);
  return Admission::Full;
}

void QueueLimit::Add(int64_t bodyBytes, int32_t packets) {
  m_Packets.fetch_add(packets);
  m_Bytes.fetch_add(bodyBytes);
}

void QueueLimit::Remove(int64_t bodyBytes, int32_t packets) {
  m_Packets.fetch_sub(packets);
  m_Bytes.fetch_sub(bodyBytes);
  NotifyIfRoom();
}

void QueueLimit::NotifyIfRoom() {
  if (m_Waiters.load() == 0 || IsFull()) return;
  { platform::MutexLock lock(m_Mutex); }
  m_RoomMade.notify_all();
}

bool QueueLimit::IsFull() const { return Packets() >= MaxPackets() || Bytes() >= MaxBytes(); }

bool QueueLimit::WaitForRoom(uint32_t milliseconds) {
  if (!IsFull()) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  m_Waiters.fetch_add(1);
  platform::MutexLock lock(m_Mutex);
  while (IsFull()) {
    if (m_RoomMade.wait_until(m_Mutex, deadline) == std::cv_status::timeout) break;
  }
  m_Waiters.fetch_sub(1);
  return !IsFull();
}

}  // namespace maplink
