/*
 * Routes every logging call into one process-wide list that tests inspect, exported through the C
 * functions GetLog and Log_Free. Each Log method formats its text, appends a level and text pair
 * under a mutex, then wakes waiters on a condition variable. LogCapture reads copies of that list
 * to filter by level or count matches, or WaitFor blocks until a matching line appears or the
 * timeout passes. Constructing a LogCapture clears the shared list, so a test sees only lines
 * logged after its capture was made. Every capture views the same list.
 */
#include <quillet/ILog.h>

#include <condition_variable>
#include <cstdarg>
#include <mutex>

#include "LogCapture.h"
#include "PrintfText.h"

namespace maplink::test {

namespace {

class CaptureLog final : public ILog {
 public:
  void LogDebug(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Store(LogLevel::Debug, format, args);
    va_end(args);
  }
  void LogInfo(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Store(LogLevel::Info, format, args);
    va_end(args);
  }
  void LogWarn(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Store(LogLevel::Warn, format, args);
    va_end(args);
  }
  void LogError(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Store(LogLevel::Error, format, args);
    va_end(args);
  }
  void LogCritical(const char* format, ...) override {
    va_list args;
    va_start(args, format);
    Store(LogLevel::Critical, format, args);
    va_end(args);
  }
  void Flush() override {}

  // Returns a copy so callers can iterate while other threads keep logging.
  std::vector<LogLine> Lines() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Lines;
  }

  void Clear() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Lines.clear();
  }

  template <typename Predicate>
  bool WaitUntil(std::chrono::milliseconds timeout, Predicate matches) {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The predicate is rechecked under the lock after each notify and on spurious wakeups. At
    // timeout the result is the predicate's last answer.
    return m_Added.wait_for(lock, timeout, [&] { return matches(m_Lines); });
  }

 private:
  // Formatting runs outside the lock, and notify_all comes after the lock is released, so woken
  // waiters don't block on it.
  void Store(LogLevel level, const char* format, va_list args) {
    std::string text = VFormatText(format, args);
    {
      std::lock_guard<std::mutex> lock(m_Mutex);
      m_Lines.push_back({level, std::move(text)});
    }
    m_Added.notify_all();
  }

  std::mutex m_Mutex;
  std::condition_variable m_Added;
  std::vector<LogLine> m_Lines;
};

CaptureLog& TheLog() {
  // Allocated once and never deleted, so the logger is still there for code that logs during
  // static destruction.
  static CaptureLog& log = *new CaptureLog();
  return log;
}

// A match needs the exact level and the fragment anywhere in the text.
bool Matches(const LogLine& line, LogLevel level, std::string_view fragment) {
  return line.level == level && line.text.find(fragment) != std::string::npos;
}

}  // namespace

// Clearing on construction gives each capture a fresh start in the shared list.
LogCapture::LogCapture() { Clear(); }

std::vector<LogLine> LogCapture::Lines() const { return TheLog().Lines(); }

std::vector<std::string> LogCapture::Texts(LogLevel level) const {
  std::vector<std::string> texts;
  for (const LogLine& line : Lines()) {
    if (line.level == level) texts.push_back(line.text);
  }
  return texts;
}

int LogCapture::Count(LogLevel level, std::string_view fragment) const {
  int count = 0;
  for (const LogLine& line : Lines()) count += Matches(line, level, fragment) ? 1 : 0;
  return count;
}

bool LogCapture::WaitFor(LogLevel level, std::string_view fragment, std::chrono::milliseconds timeout) const {
  return TheLog().WaitUntil(timeout, [&](const std::vector<LogLine>& lines) {
    for (const LogLine& line : lines) {
      if (Matches(line, level, fragment)) return true;
    }
    return false;
  });
}

void LogCapture::Clear() { TheLog().Clear(); }

}  // namespace maplink::test

extern "C" LOG_CAPTURE_API ILog* GetLog() { return &maplink::test::TheLog(); }

// Does nothing: the single logger lives for the whole process.
extern "C" LOG_CAPTURE_API void Log_Free() {}
