#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CriticalSection.h"
#include "platform/SpinLock.h"
#include "recorder/CaptureQueue.h"
#include "recorder/RecordMaker.h"
#include "recorder/WatchFilterMode.h"
#include "recorder/tagOnePackData.h"

namespace maplink {

// The recorder of one direction of a link: keeps a copy of every packet
// offered while it is enabled (at most kMaxPacks; the packet after that
// starts a new list), the view of those that pass the watch filter, and the
// watch strings.
//
// Threads: RecordPack is called by one thread at a time per direction (the
// link's send or receive thread); two threads recording into one direction
// at once stay memory-safe but may stamp two records with one serial number.
// Every other operation may be called from any thread (the recorder window's
// while the link records). The lists, view, watch strings, filter mode and
// notification are touched only under m_Lock.
//
// Records are handed out as shared pointers to immutable data, so a record a
// reader holds stays valid even when the recording thread clears the lists
// right after handing it out.
class OneWayPackRec {
 public:
  using PackPtr = RecordPtr;
  // Called on the recording thread, with m_Lock held, for each stored record
  // that passes the filter. It must return quickly and must not throw; it may
  // call back into this direction, but must never wait for another thread
  // that calls into this direction.
  using NewPackNotify = std::function<void()>;

  static constexpr size_t kMaxPacks = 100000;

  OneWayPackRec() = default;
  OneWayPackRec(const OneWayPackRec&) = delete;
  OneWayPackRec& operator=(const OneWayPackRec&) = delete;

  // Counts the packet and, when enabled, stores a record of it; while a
  // capture queue is attached, also hands the packet to it (enabled or not).
  void RecordPack(std::string_view bytes);

  // Attaches the queue every packet offered is handed to from now on, in
  // place of any attached before. "queue" must stay valid until detached.
  void AttachCapture(CaptureQueue* queue);
  // Detaches "queue" when it is the one attached. Once this returns, it is
  // never touched again, so its owner may free it.
  void DetachCapture(const CaptureQueue* queue);

  // Empties the records and the view; the packet count goes on.
  void ClearPacks();
  // Rebuilds the view for the current filter mode and watch strings and
  // returns the number of rows to show: every record under wfNone (the view
  // stays empty and GetViewPack reads the records), else the view's size.
  int32_t ApplyFilter();
  // ApplyFilter's rows, and the generation of the list they belong to: it
  // changes whenever rows shown before may now hold other records (a clear,
  // a filter that shows other records), and stays while records are only
  // appended. Both are taken under one hold of the lock, so a window can
  // tell rows added at the end from a new list.
  struct ViewRows {
    int32_t count = 0;
    uint64_t generation = 0;
  };
  ViewRows ApplyFilterRows();
  // Row "position" of what ApplyFilter last chose to show; null outside it.
  PackPtr GetViewPack(int32_t position) const;
  // Stored record at "position", oldest first; null outside the list.
  PackPtr GetPack(int32_t position) const;
  int32_t GetPackCount() const;
  // Records stored since the direction was made; no clear resets it, so a
  // reader that also watches GetPackCount can tell a clear from new records.
  uint64_t GetStoredCount() const { return m_StoredCount.load(std::memory_order_relaxed); }
  // Every stored record, oldest first, taken at one instant: a clear or a
  // new record afterwards does not change the list handed out.
  std::vector<PackPtr> SnapshotPacks() const;

  // Whether the record's hex text holds at least one watch string
  // (case-sensitive; an empty string never matches).
  bool MatchesWatch(const tagOnePackData& record) const;
  void AddWatch(std::string text);
  // Does nothing outside 0 … count − 1.
  void DeleteWatch(int32_t position);
  void ClearWatch();
  int32_t GetWatchCount() const;
  // The empty string outside 0 … count − 1.
  std::string GetWatch(int32_t position) const;

  void SetEnable(bool enable) { m_Enabled.store(enable, std::memory_order_relaxed); }
  bool IsEnabled() const { return m_Enabled.load(std::memory_order_relaxed); }

  // Refuses (false, a warning in the log) a value that names no mode. The
  // view keeps its rows until the next ApplyFilter.
  bool SetFilterMode(WatchFilterMode mode);
  WatchFilterMode GetFilterMode() const;

  // Binds the notification; an empty one unbinds it. Once this returns, the
  // notification bound before is never called again.
  void SetOnNewPack(NewPackNotify notify);

 private:
  void OfferToCapture(uint64_t timeUs, uint32_t serial, std::string_view bytes);
  void UpdateMatchesOnRecord() REQUIRES(m_Lock);
  static bool MatchesAny(const std::vector<std::string>& watch, const tagOnePackData& record);
  static bool Passes(WatchFilterMode mode, const std::vector<std::string>& watch, const tagOnePackData& record);
  // Empties both lists and hands the records over, for the caller to free
  // once it has let go of the lock.
  [[nodiscard]] std::vector<PackPtr> ClearLists() REQUIRES(m_Lock);

  // Makes the records, in blocks that a full list's clear frees at once.
  RecordMaker m_Maker;
  std::vector<PackPtr> m_Packs GUARDED_BY(m_Lock);
  // Positions in m_Packs of the records shown; every clear empties both
  // lists together, so each position stays inside m_Packs.
  std::vector<int32_t> m_View GUARDED_BY(m_Lock);
  // m_View holds the records of m_Packs[0, m_ViewScanned) that pass the
  // filter as it was when they were scanned; m_ViewStale marks a change of
  // the mode or the watch strings since then. Records never change and
  // m_Packs only grows between clears, so ApplyFilter scans only the records
  // added since its last call unless the filter changed, and it scans them
  // without the lock: the recording thread never waits for a scan.
  size_t m_ViewScanned GUARDED_BY(m_Lock) = 0;
  bool m_ViewStale GUARDED_BY(m_Lock) = false;
  // The mode the rows were last chosen with, and the generation of that
  // list (see ApplyFilterRows).
  WatchFilterMode m_ViewMode GUARDED_BY(m_Lock) = wfNone;
  uint64_t m_ViewGeneration GUARDED_BY(m_Lock) = 0;
  // Written by any thread, read by the recording thread; a packet offered
  // while it changes may see either value.
  std::atomic<bool> m_Enabled{false};
  // Packets offered; changed by the recording thread only. Never reset,
  // wraps at 2^32.
  std::atomic<uint32_t> m_PackCount{0};
  // Records stored; changed by the recording thread only.
  std::atomic<uint64_t> m_StoredCount{0};
  mutable platform::CriticalSection m_Lock;
  // Whether a capture queue is attached: read without a lock on every
  // packet, so a direction without one pays nothing more. m_CaptureLock
  // keeps the queue attached while a packet is handed to it, and holds the
  // queue's producers to one at a time; held for a copy into the queue at
  // most, it is a spin lock. Innermost: nothing is taken under it.
  std::atomic<bool> m_Capturing{false};
  platform::SpinLock m_CaptureLock;
  CaptureQueue* m_Capture GUARDED_BY(m_CaptureLock) = nullptr;
  std::vector<std::string> m_Watch GUARDED_BY(m_Lock);
  WatchFilterMode m_FilterMode GUARDED_BY(m_Lock) = wfNone;
  NewPackNotify m_OnNewPack GUARDED_BY(m_Lock);
  // Whether RecordPack matches new records against the watch strings (a
  // notification is bound and a filter is on); written under m_Lock, read
  // without it, so the hex text the match needs is made before the lock.
  std::atomic<bool> m_MatchesOnRecord{false};
};

}  // namespace maplink
