/*
 * Builds a record's hex and time-of-day texts when first read, and sets the block's flag so that
 * freeing the block runs the records' destructors.
 */
#include "recorder/tagOnePackData.h"

#include "platform/Process.h"
#include "support/CommFunc.h"

namespace maplink {

std::string HexTextOf(const tagOnePackData& record) { return HexString(record.m_Data); }

void NoteTextMade(const tagOnePackData& record) { record.m_TextsMade.store(true, std::memory_order_relaxed); }

std::string TimeTextOf(const tagOnePackData& record) { return platform::LocalTimeOfDayText(record.m_TimeUs); }

}  // namespace maplink
