/*
 * Keeps the module's list of PackRecorders under a read-write lock: adding takes the write side,
 * while lookups, counts and snapshots take the read side. The list owns each recorder through a
 * unique_ptr, and the raw pointers it hands out point at those recorders. SetEnableAll and
 * ClearAllNotify work from a Snapshot, so they call into each direction with m_Lock released.
 */
#include "recorder/PackRecorderManager.h"

#include "support/ResGuard.h"

namespace maplink {

PackRecorderManager& GetPackRecorderManager() {
  return SingletonEx::ModuleInstance<PackRecorderManager>::Instance();
}

PackRecorder* PackRecorderManager::AddRecorder(int32_t index) {
  // The recorder is built before the lock is taken, so the allocation does not happen under the
  // write lock.
  auto recorder = std::make_unique<PackRecorder>(index);
  // The pointer is taken before the move, which leaves the unique_ptr empty.
  PackRecorder* added = recorder.get();
  platform::ReadWriteLock::WriteGuard guard(m_Lock);
  m_Recorders.push_back(std::move(recorder));
  return added;
}

PackRecorder* PackRecorderManager::FindRecorder(int32_t index) const {
  platform::ReadWriteLock::ReadGuard guard(m_Lock);
  // Indexes need not be unique: the first recorder added with the index is returned, and null when
  // none has it.
  for (const auto& recorder : m_Recorders) {
    if (recorder->GetIndex() == index) return recorder.get();
  }
  return nullptr;
}

PackRecorder* PackRecorderManager::GetRecorderAt(int32_t position) const {
  platform::ReadWriteLock::ReadGuard guard(m_Lock);
  // The position is the place in adding order, not the recorder's index; with 3 recorders, -1 and
  // 3 both give null.
  if (position < 0 || static_cast<size_t>(position) >= m_Recorders.size()) return nullptr;
  return m_Recorders[static_cast<size_t>(position)].get();
}

int32_t PackRecorderManager::GetRecorderCount() const {
  platform::ReadWriteLock::ReadGuard guard(m_Lock);
  return static_cast<int32_t>(m_Recorders.size());
}

int32_t PackRecorderManager::SetEnableAll(bool enable) {
  const std::vector<PackRecorder*> recorders = Snapshot();
  for (PackRecorder* recorder : recorders) {
    recorder->GetRecvRecorder().SetEnable(enable);
    recorder->GetSendRecorder().SetEnable(enable);
  }
  // Counts recorders, not directions: with 2 recorders the result is 2, though 4 directions
  // change.
  return static_cast<int32_t>(recorders.size());
}

void PackRecorderManager::ClearAllNotify() {
  for (PackRecorder* recorder : Snapshot()) {
    recorder->GetRecvRecorder().SetOnNewPack(nullptr);
    recorder->GetSendRecorder().SetOnNewPack(nullptr);
  }
}

std::vector<PackRecorder*> PackRecorderManager::Snapshot() const {
  // The pointers are copied under the read lock so callers can go through them after it is
  // released; recorders added later are not included.
  platform::ReadWriteLock::ReadGuard guard(m_Lock);
  std::vector<PackRecorder*> recorders;
  recorders.reserve(m_Recorders.size());
  for (const auto& recorder : m_Recorders) recorders.push_back(recorder.get());
  return recorders;
}

}  // namespace maplink
