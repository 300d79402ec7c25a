/*
 * Keeps refusal counts per cause, and the dropped bytes, in relaxed atomics that one thread
 * writes. Count adds to them and, at most once per kSummaryIntervalMs, logs the totals it reads
 * back through Totals.
 */
#include "link/RefusedInputCounter.h"

#include "support/LogBinding.h"

namespace maplink {

namespace {

// Adds to a total that one thread writes and others read.
void AddTo(std::atomic<uint64_t>& total, uint64_t amount) {
  // A load followed by a store, not fetch_add: this needs the receive thread to be the only
  // writer.
  total.store(total.load(std::memory_order_relaxed) + amount, std::memory_order_relaxed);
}

}  // namespace

RefusedInputCounter::RefusedInputCounter(const platform::Clock& clock) : m_Clock(clock) {}

void RefusedInputCounter::Count(Cause cause, size_t droppedBytes) {
  AddTo(m_Counts[static_cast<size_t>(cause)], 1);
  AddTo(m_DroppedBytes, droppedBytes);
  const uint32_t now = m_Clock.NowMs();
  // The first refusal always logs. The unsigned difference survives the millisecond clock
  // wrapping: now 300 minus last 4294967000 gives 596, which is under 1000, so nothing is logged.
  if (m_Summarized && now - m_LastSummary < kSummaryIntervalMs) return;
  m_Summarized = true;
  m_LastSummary = now;
  const RefusedInput totals = Totals();
  GetLogger()->LogWarn(
      "GameServerProcess refused input so far: bad marker %llu, over-long length %llu, short payload %llu, "
      "stale half frames %llu; %llu bytes dropped",
      static_cast<unsigned long long>(totals.BadMarker), static_cast<unsigned long long>(totals.OverLongLength),
      static_cast<unsigned long long>(totals.ShortPayload), static_cast<unsigned long long>(totals.StaleFrames),
      static_cast<unsigned long long>(totals.DroppedBytes));
}

RefusedInput RefusedInputCounter::Totals() const {
  // Each total is loaded separately, so a reader may see counts taken at slightly different
  // moments.
  auto read = [this](Cause cause) { return m_Counts[static_cast<size_t>(cause)].load(std::memory_order_relaxed); };
  return RefusedInput{read(Cause::BadMarker), read(Cause::OverLongLength), read(Cause::ShortPayload),
                      read(Cause::StaleFrame), m_DroppedBytes.load(std::memory_order_relaxed)};
}

}  // namespace maplink
