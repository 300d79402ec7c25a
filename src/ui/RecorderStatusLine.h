#pragma once

#include <QString>
#include <cstdint>

#include "platform/Clock.h"

namespace maplink {

// The text of the recorder window's status line for the direction on
// view: the records it holds and the list shows, the records stored a
// second, and for a few seconds a notice: one the window gives (a file
// saved, a watch string refused), or "list cleared at 100000" when the
// direction started a new list at its limit, so a list that suddenly
// empties is no mystery.
//
// Threads: a part of the window, on the display thread only.
class RecorderStatusLine {
 public:
  static constexpr uint32_t kNoticeMs = 4000;

  // clock must outlive the line.
  explicit RecorderStatusLine(const platform::Clock& clock) : m_Clock(clock) {}
  RecorderStatusLine(const RecorderStatusLine&) = delete;
  RecorderStatusLine& operator=(const RecorderStatusLine&) = delete;

  // Starts the figures again from these (another direction on view, or the
  // window cleared the one on view): no clear is read into the change.
  void Restart(int32_t held, uint64_t stored);
  // Takes the direction's figures read now: held = its records, shown =
  // the list's rows, stored = every record it has stored so far.
  void Take(int32_t held, int32_t shown, uint64_t stored);
  void ShowNotice(const QString& notice);
  QString Text() const;

 private:
  const platform::Clock& m_Clock;
  int32_t m_Held = 0;
  int32_t m_Shown = 0;
  uint64_t m_Stored = 0;
  // The rate's window: since when, and the stored count then.
  uint32_t m_RateSince = 0;
  uint64_t m_RateStored = 0;
  uint64_t m_Rate = 0;
  QString m_Notice;
  uint32_t m_NoticeSince = 0;
};

}  // namespace maplink
