#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "recorder/RecordText.h"

namespace maplink {

// The texts a record shows, made from its bytes and its time.
std::string HexTextOf(const tagOnePackData& record);
std::string TimeTextOf(const tagOnePackData& record);

// One recorded packet. Its bytes, time and serial are set when it is made
// and never changed afterwards, so readers share it without a lock; its hex
// and time-of-day texts are made when first read (see RecordText). Records
// are made by RecordMaker, which keeps the bytes beside the record, and are
// shared through pointers, never copied.
struct tagOnePackData {
  // "bytes" are not copied: they must stay as they are for the record's life.
  // "textsMade" is set once a text of the record is made (see NoteTextMade).
  tagOnePackData(std::string_view bytes, uint64_t timeUs, uint32_t serial, std::atomic<bool>& textsMade)
      : m_Data(bytes), m_Serial(serial), m_TimeUs(timeUs), m_TextsMade(textsMade) {}
  tagOnePackData(const tagOnePackData&) = delete;
  tagOnePackData& operator=(const tagOnePackData&) = delete;

  RecordText<&HexTextOf> m_HexText{*this};  // two upper-case hex digits and a blank per byte of m_Data
  std::string_view m_Data;                  // the packet bytes as recorded
  RecordText<&TimeTextOf> m_Time{*this};    // local time of day at recording, "HH:MM:SS"
  uint32_t m_Serial = 0;  // the direction's packet count after counting this packet
  uint32_t m_SessionID = 0;
  int32_t m_PackOrder = 0;
  // The system clock at recording, in microseconds since 1970-01-01 00:00:00
  // UTC; m_Time is the same instant as local time of day.
  uint64_t m_TimeUs = 0;
  // Set once either text is made: until then the record owns no memory of
  // its own, and its maker frees it without visiting it.
  std::atomic<bool>& m_TextsMade;
};

}  // namespace maplink
