#pragma once

#include <cstdint>
#include <string>

namespace maplink::platform {

// Writes the caption and the text to standard error, then ends the whole
// process at once with exit code 1 (no static destructors, no atexit hooks).
[[noreturn]] void FatalErrorExit(const std::string& caption, const std::string& text);

// The OS id of the calling thread (gettid), as other tools show it.
uint32_t CurrentThreadId();

// Whether standard output is a terminal.
bool StandardOutputIsTerminal();

// The most memory the process has had resident at once, in KiB.
uint64_t PeakResidentKilobytes();
// The memory the process has resident now, in KiB; 0 when it cannot be read.
uint64_t ResidentKilobytes();
// Hands memory the allocator holds free back to the system.
void ReleaseFreeMemory();

// Local time of day "HH:MM:SS", and local date and time "YYYY-MM-DD HH:MM:SS".
std::string LocalTimeOfDayText();
std::string LocalDateTimeText();

// The system clock: microseconds since 1970-01-01 00:00:00 UTC. It may step
// (an operator or NTP setting the time), so it orders nothing by itself.
uint64_t SystemTimeMicroseconds();
// Local time of day "HH:MM:SS" of a SystemTimeMicroseconds reading.
std::string LocalTimeOfDayText(uint64_t microsecondsSince1970);

}  // namespace maplink::platform
