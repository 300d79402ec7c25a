/*
 * Keeps the shown direction's figures and formats them. Restart sets a baseline, and each Take
 * compares the new figures with the last ones to detect a clear. Once a second has passed, Take
 * turns the growth of the stored count into a per-second rate.
 */
#include "ui/RecorderStatusLine.h"

#include "recorder/OneWayPackRec.h"

namespace maplink {

namespace {

constexpr uint32_t kRateWindowMs = 1000;

}  // namespace

void RecorderStatusLine::Restart(int32_t held, uint64_t stored) {
  m_Held = held;
  m_Stored = stored;
  m_RateSince = m_Clock.NowMs();
  m_RateStored = stored;
  m_Rate = 0;
}

void RecorderStatusLine::Take(int32_t held, int32_t shown, uint64_t stored) {
  // Records stored since the last look that the direction no longer holds:
  // only the recording thread's clear at the limit drops them.
  const uint64_t added = stored - m_Stored;
  // Example: 99990 were held and 20 more were stored, but only 10 are held now; since 10 < 99990 +
  // 20, the list was cleared.
  if (static_cast<uint64_t>(held) < static_cast<uint64_t>(m_Held) + added) {
    ShowNotice(QStringLiteral("list cleared at %1").arg(OneWayPackRec::kMaxPacks));
  }
  m_Held = held;
  m_Shown = shown;
  m_Stored = stored;
  const uint32_t now = m_Clock.NowMs();
  const uint32_t elapsed = now - m_RateSince;
  if (elapsed >= kRateWindowMs) {
    // Example: 300 more stored over 1200 ms gives 300*1000/1200 = 250 a second, and the window
    // starts again from now.
    m_Rate = (stored - m_RateStored) * 1000 / elapsed;
    m_RateSince = now;
    m_RateStored = stored;
  }
}

void RecorderStatusLine::ShowNotice(const QString& notice) {
  m_Notice = notice;
  m_NoticeSince = m_Clock.NowMs();
}

QString RecorderStatusLine::Text() const {
  QString text = QStringLiteral("held %1, shown %2 | %3 recorded/s").arg(m_Held).arg(m_Shown).arg(m_Rate);
  if (!m_Notice.isEmpty() && m_Clock.NowMs() - m_NoticeSince < kNoticeMs) text += QStringLiteral(" | ") + m_Notice;
  return text;
}

}  // namespace maplink
