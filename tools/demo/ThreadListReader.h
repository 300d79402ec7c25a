#pragma once

#include <memory>
#include <string>

class QTableView;

namespace maplink::demo {

// Reads the module's thread list as a host does: a list view of the host's
// own (never shown) handed to the thread-manager interface, refreshed and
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

 private:
  std::unique_ptr<QTableView> m_View;
};

}  // namespace maplink::demo
