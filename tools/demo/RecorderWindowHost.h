#pragma once

#include <chrono>
#include <memory>

class QApplication;

namespace maplink::demo {

// The demo as a host with a display: a QApplication on the main thread and
// the module's recorder window on the link's recorder (3), recording on.
// While the window is open the demo's waits run the application's events.
class RecorderWindowHost {
 public:
  RecorderWindowHost();
  // Destroys the window, then the application.
  ~RecorderWindowHost();
  RecorderWindowHost(const RecorderWindowHost&) = delete;
  RecorderWindowHost& operator=(const RecorderWindowHost&) = delete;

  // Adds the link's recorder with a tab, switches recording on and shows
  // the window; false when there is no display to show it on.
  bool Open();
  // Runs the application's events for this span.
  void RunEventsFor(std::chrono::steady_clock::duration span);
  // False once the person has closed the window.
  bool IsOpen() const;

 private:
  // QApplication keeps references to both for its whole life.
  char m_Name[16] = "maplink-demo";
  char* m_Argv[2] = {m_Name, nullptr};
  int m_Argc = 1;
  std::unique_ptr<QApplication> m_Application;
};

}  // namespace maplink::demo
