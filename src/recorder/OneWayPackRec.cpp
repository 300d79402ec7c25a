#include "recorder/OneWayPackRec.h"

#include <utility>

#include "platform/Process.h"
#include "support/CommFunc.h"
#include "support/LogBinding.h"
#include "support/TLockObj.h"

namespace maplink {

namespace {

template <typename T>
bool IsPositionIn(const std::vector<T>& list, int32_t position) {
  return position >= 0 && static_cast<size_t>(position) < list.size();
}

OneWayPackRec::PackPtr PackAt(const std::vector<OneWayPackRec::PackPtr>& packs, int32_t position) {
  return IsPositionIn(packs, position) ? packs[static_cast<size_t>(position)] : nullptr;
}

}  // namespace

void OneWayPackRec::RecordPack(std::string_view bytes) {
  // A plain load and store, not a read-modify-write: only one thread records
  // into a direction, and a disabled direction costs no more than this.
  const uint32_t serial = m_PackCount.load(std::memory_order_relaxed) + 1;
  m_PackCount.store(serial, std::memory_order_relaxed);
  const bool enabled = m_Enabled.load(std::memory_order_relaxed);
  const bool capturing = m_Capturing.load(std::memory_order_relaxed);
  if (!enabled && !capturing) return;

  const uint64_t timeUs = platform::SystemTimeMicroseconds();
  if (capturing) OfferToCapture(timeUs, serial, bytes);
  if (!enabled) return;

  // Made before taking the lock, so the window waits only for the append;
  // the texts only the window shows are made when it first reads them.
  PackPtr record = m_Maker.Make(bytes, timeUs, serial);
  // A watch filter reads the hex text under the lock below: made here first.
  if (m_MatchesOnRecord.load(std::memory_order_relaxed)) record->m_HexText.str();

  // The records of a full list are freed after the lock is let go: freeing
  // 100000 of them takes long enough to stall the window's refresh.
  std::vector<PackPtr> dropped;
  TLockObj lock(m_Lock);
  if (m_Packs.size() >= kMaxPacks) dropped = ClearLists();
  m_Packs.push_back(std::move(record));
  m_StoredCount.store(m_StoredCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  // Called under the lock: once SetOnNewPack has swapped the notification,
  // no call of the old one can still be under way.
  if (m_OnNewPack && Passes(m_FilterMode, m_Watch, *m_Packs.back())) m_OnNewPack();
}

void OneWayPackRec::AttachCapture(CaptureQueue* queue) {
  platform::SpinLockHold lock(m_CaptureLock);
  m_Capture = queue;
  m_Capturing.store(queue != nullptr, std::memory_order_relaxed);
}

void OneWayPackRec::DetachCapture(const CaptureQueue* queue) {
  platform::SpinLockHold lock(m_CaptureLock);
  if (m_Capture != queue) return;
  m_Capture = nullptr;
  m_Capturing.store(false, std::memory_order_relaxed);
}

void OneWayPackRec::OfferToCapture(uint64_t timeUs, uint32_t serial, std::string_view bytes) {
  platform::SpinLockHold lock(m_CaptureLock);
  if (m_Capture != nullptr) m_Capture->Push(timeUs, serial, bytes);
}

void OneWayPackRec::ClearPacks() {
  std::vector<PackPtr> dropped;
  TLockObj lock(m_Lock);
  dropped = ClearLists();
}

int32_t OneWayPackRec::ApplyFilter() { return ApplyFilterRows().count; }

OneWayPackRec::ViewRows OneWayPackRec::ApplyFilterRows() {
  // The records not yet scanned are matched outside the lock, against a
  // copy of the filter: a scan of many large records must not hold up the
  // recording thread. Records never change, so the copies read the same.
  std::vector<PackPtr> unscanned;
  std::vector<std::string> watch;
  WatchFilterMode mode = wfNone;
  size_t scanFrom = 0;
  uint64_t generation = 0;
  {
    TLockObj lock(m_Lock);
    // Watch strings changed under wfNone leave every row as it was.
    if (m_FilterMode != m_ViewMode || (m_FilterMode != wfNone && m_ViewStale)) ++m_ViewGeneration;
    m_ViewMode = m_FilterMode;
    if (m_FilterMode == wfNone || m_ViewStale) {
      m_View.clear();
      m_ViewScanned = 0;
      m_ViewStale = false;
    }
    if (m_FilterMode == wfNone) return {static_cast<int32_t>(m_Packs.size()), m_ViewGeneration};
    scanFrom = m_ViewScanned;
    unscanned.assign(m_Packs.begin() + static_cast<std::ptrdiff_t>(scanFrom), m_Packs.end());
    watch = m_Watch;
    mode = m_FilterMode;
    generation = m_ViewGeneration;
  }

  std::vector<int32_t> passing;
  for (size_t i = 0; i < unscanned.size(); ++i) {
    if (Passes(mode, watch, *unscanned[i])) passing.push_back(static_cast<int32_t>(scanFrom + i));
  }

  TLockObj lock(m_Lock);
  // Kept only when nothing changed the list or the filter meanwhile;
  // otherwise the next call scans again.
  if (m_ViewGeneration == generation && m_ViewScanned == scanFrom && !m_ViewStale && m_FilterMode == mode) {
    m_View.insert(m_View.end(), passing.begin(), passing.end());
    m_ViewScanned = scanFrom + unscanned.size();
  }
  const size_t rows = m_FilterMode == wfNone ? m_Packs.size() : m_View.size();
  return {static_cast<int32_t>(rows), m_ViewGeneration};
}

OneWayPackRec::PackPtr OneWayPackRec::GetViewPack(int32_t position) const {
  TLockObj lock(m_Lock);
  if (m_FilterMode == wfNone) return PackAt(m_Packs, position);
  return IsPositionIn(m_View, position) ? PackAt(m_Packs, m_View[static_cast<size_t>(position)]) : nullptr;
}

OneWayPackRec::PackPtr OneWayPackRec::GetPack(int32_t position) const {
  TLockObj lock(m_Lock);
  return PackAt(m_Packs, position);
}

std::vector<OneWayPackRec::PackPtr> OneWayPackRec::SnapshotPacks() const {
  TLockObj lock(m_Lock);
  return m_Packs;
}

int32_t OneWayPackRec::GetPackCount() const {
  TLockObj lock(m_Lock);
  return static_cast<int32_t>(m_Packs.size());
}

bool OneWayPackRec::MatchesWatch(const tagOnePackData& record) const {
  TLockObj lock(m_Lock);
  return MatchesAny(m_Watch, record);
}

void OneWayPackRec::AddWatch(std::string text) {
  TLockObj lock(m_Lock);
  m_Watch.push_back(std::move(text));
  m_ViewStale = true;
}

void OneWayPackRec::DeleteWatch(int32_t position) {
  TLockObj lock(m_Lock);
  if (!IsPositionIn(m_Watch, position)) return;
  m_Watch.erase(m_Watch.begin() + position);
  m_ViewStale = true;
}

void OneWayPackRec::ClearWatch() {
  TLockObj lock(m_Lock);
  if (m_Watch.empty()) return;
  m_Watch.clear();
  m_ViewStale = true;
}

int32_t OneWayPackRec::GetWatchCount() const {
  TLockObj lock(m_Lock);
  return static_cast<int32_t>(m_Watch.size());
}

std::string OneWayPackRec::GetWatch(int32_t position) const {
  TLockObj lock(m_Lock);
  return IsPositionIn(m_Watch, position) ? m_Watch[static_cast<size_t>(position)] : std::string();
}

bool OneWayPackRec::SetFilterMode(WatchFilterMode mode) {
  if (mode != wfNone && mode != wfHideMatch && mode != wfShowMatch) {
    GetLogger()->LogWarn("OneWayPackRec::SetFilterMode: unknown filter mode %d, mode kept",
                         static_cast<int>(mode));
    return false;
  }
  TLockObj lock(m_Lock);
  if (m_FilterMode != mode) {
    m_FilterMode = mode;
    UpdateMatchesOnRecord();
    m_ViewStale = true;
  }
  return true;
}

WatchFilterMode OneWayPackRec::GetFilterMode() const {
  TLockObj lock(m_Lock);
  return m_FilterMode;
}

void OneWayPackRec::SetOnNewPack(NewPackNotify notify) {
  NewPackNotify previous;
  {
    TLockObj lock(m_Lock);
    previous = std::exchange(m_OnNewPack, std::move(notify));
    UpdateMatchesOnRecord();
  }
  // Destroyed outside the lock: what the old notification held may take
  // locks of its own when it goes.
}

bool OneWayPackRec::MatchesAny(const std::vector<std::string>& watch, const tagOnePackData& record) {
  for (const std::string& text : watch) {
    if (!text.empty() && record.m_HexText.find(text) != std::string::npos) return true;
  }
  return false;
}

bool OneWayPackRec::Passes(WatchFilterMode mode, const std::vector<std::string>& watch,
                           const tagOnePackData& record) {
  switch (mode) {
    case wfHideMatch:
      return !MatchesAny(watch, record);
    case wfShowMatch:
      return MatchesAny(watch, record);
    case wfNone:
      break;
  }
  return true;
}

void OneWayPackRec::UpdateMatchesOnRecord() {
  m_MatchesOnRecord.store(m_OnNewPack && m_FilterMode != wfNone, std::memory_order_relaxed);
}

std::vector<OneWayPackRec::PackPtr> OneWayPackRec::ClearLists() {
  std::vector<PackPtr> dropped = std::exchange(m_Packs, {});
  m_View.clear();
  m_ViewScanned = 0;
  ++m_ViewGeneration;
  return dropped;
}

}  // namespace maplink
