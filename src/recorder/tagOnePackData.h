#pragma once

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
// are shared through pointers, never copied.
struct tagOnePackData {
  tagOnePackData() = default;
  tagOnePackData(std::string_view bytes, uint64_t timeUs, uint32_t serial)
      : m_Data(bytes), m_Serial(serial), m_TimeUs(timeUs) {}
  tagOnePackData(const tagOnePackData&) = delete;
  tagOnePackData& operator=(const tagOnePackData&) = delete;

  RecordText<&HexTextOf> m_HexText{*this};  // two upper-case hex digits and a blank per byte of m_Data
  std::string m_Data;                       // the packet bytes as recorded
  RecordText<&TimeTextOf> m_Time{*this};    // local time of day at recording, "HH:MM:SS"
  uint32_t m_Serial = 0;  // the direction's packet count after counting this packet
  uint32_t m_SessionID = 0;
  int32_t m_PackOrder = 0;
  // The system clock at recording, in microseconds since 1970-01-01 00:00:00
  // UTC; m_Time is the same instant as local time of day.
  uint64_t m_TimeUs = 0;
};

}  // namespace maplink
