#pragma once

#include <chrono>
#include <memory>

class QApplication;

namespace maplink::demo {

// The demo's QApplication on the main thread, as a map server with a
// display has one: the recorder window and the thread list view live on it.
// Without a display (and without the window) it runs on Qt's offscreen
// platform, so the thread list can still be read.
class DemoApplication {
 public:
  // Null, with the reason on standard error, when a window is wanted and
  // there is no display to show it on.
  static std::unique_ptr<DemoApplication> Create(bool window);
  ~DemoApplication();
  DemoApplication(const DemoApplication&) = delete;
  DemoApplication& operator=(const DemoApplication&) = delete;

  // Runs the application's events for this span.
  void RunEventsFor(std::chrono::steady_clock::duration span);

 private:
  DemoApplication();

  // QApplication keeps references to both for its whole life.
  char m_Name[16] = "maplink-demo";
  char* m_Argv[2] = {m_Name, nullptr};
  int m_Argc = 1;
  std::unique_ptr<QApplication> m_Application;
};

}  // namespace maplink::demo
