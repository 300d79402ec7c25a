#pragma once

#include <cstdint>
#include <string>

namespace maplink::demo {

// The module's recorder window on the link's recorder, shown on the demo's
// QApplication (which must outlive this object) as a host with a display
// shows it.
class RecorderWindowHost {
 public:
  RecorderWindowHost() = default;
  // Destroys the window.
  ~RecorderWindowHost();
  RecorderWindowHost(const RecorderWindowHost&) = delete;
  RecorderWindowHost& operator=(const RecorderWindowHost&) = delete;

  // Adds the recorder with this index with a tab, switches recording on and
  // shows the window; false when it did not appear.
  bool Open(int32_t recorderIndex);
  // Gives the window this size.
  void Resize(int width, int height);
  // Adds the watch string through "AddFilter", answering its dialog as a
  // person would, and switches "EnableFilter" on: the records holding it
  // are hidden.
  void HideRecordsHolding(const std::string& watch);
  // False once the person has closed the window.
  bool IsOpen() const;

 private:
  bool m_Opened = false;
};

}  // namespace maplink::demo
