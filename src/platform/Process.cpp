/*
 * Thin wrappers over Linux and C library calls for the process: a fatal exit, the calling thread's
 * id, terminal detection, resident memory figures, returning free heap to the system, and
 * wall-clock readings with their local-time text. Every time text goes through FormatLocalTime,
 * whose default argument reads SystemTimeMicroseconds anew at each call.
 */
#include "platform/Process.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

namespace maplink::platform {

namespace {

// Every time text is taken from the precise clock: time() reads a coarser
// one that may still show the previous second when a record is stamped.
std::string FormatLocalTime(const char* format,
                            time_t when = static_cast<time_t>(SystemTimeMicroseconds() / 1000000u)) {
  // localtime_r fills a tm owned by this call, so threads formatting at once do not share the C
  // library's static result.
  tm local{};
  localtime_r(&when, &local);
  char text[64];
  // strftime returns 0 when the text would not fit in 64 bytes; the formats used here produce at
  // most 19 characters.
  const size_t length = strftime(text, sizeof text, format, &local);
  return std::string(text, length);
}

}  // namespace

void FatalErrorExit(const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s\n%s\n", caption.c_str(), text.c_str());
  std::fflush(stderr);
  // _exit skips stdio flushing, which is why stderr is flushed explicitly just before.
  _exit(1);
}

uint32_t CurrentThreadId() { return static_cast<uint32_t>(syscall(SYS_gettid)); }

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

uint64_t PeakResidentKilobytes() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  // On Linux ru_maxrss is already counted in kilobytes, so it is returned unconverted.
  return static_cast<uint64_t>(usage.ru_maxrss);
}

uint64_t ResidentKilobytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long long sizePages = 0;
  unsigned long long residentPages = 0;
  const int read = std::fscanf(statm, "%llu %llu", &sizePages, &residentPages);
  std::fclose(statm);
  if (read != 2) return 0;
  // Example: 2,500 resident pages of 4,096 bytes give 2,500 × 4,096 / 1,024 = 10,000 KiB.
  return residentPages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

void ReleaseFreeMemory() { malloc_trim(0); }

std::string LocalTimeOfDayText() { return FormatLocalTime("%H:%M:%S"); }

std::string LocalDateTimeText() { return FormatLocalTime("%Y-%m-%d %H:%M:%S"); }

uint64_t SystemTimeMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Example: tv_sec 5 and tv_nsec 250,000,999 give 5,250,000; the part below a microsecond is
  // dropped.
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

std::string LocalTimeOfDayText(uint64_t microsecondsSince1970) {
  // Integer division truncates to whole seconds, so 1,999,999 microseconds reads as second 1.
  return FormatLocalTime("%H:%M:%S", static_cast<time_t>(microsecondsSince1970 / 1000000u));
}

}  // namespace maplink::platform
