#pragma once

#include <memory>
#include <string>

class QTableView;

namespace maplink::demo {

// Reads the module's thread list as a host does: a list view of the host's
// own (hidden unless shown) handed to the thread-manager interface, refreshed and
// read cell by cell. Lives on the QApplication's thread.
class ThreadListReader {
 public:
  ThreadListReader();
  // Detaches the view before it goes.
  ~ThreadListReader();
  ThreadListReader(const ThreadListReader&) = delete;
  ThreadListReader& operator=(const ThreadListReader&) = delete;

  // " | <name> <state> cpu <n>% kernel <n>%" for every row, after a refresh.
  std::string Figures();
  // Shows the list view as a window of its own, as a host with a display
  // shows it; it goes on being refreshed by Figures.
  void Show();
  // False once the person has closed the shown view.
  bool IsOpen() const;

 private:
  std::unique_ptr<QTableView> m_View;
};

}  // namespace maplink::demo
