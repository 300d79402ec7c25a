#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace maplink {

// The two questions the recorder window asks a person. The window's own are
// Qt's modal dialogs (QtRecorderDialogs); tests hand in answers of their own.
class RecorderDialogs {
 public:
  virtual ~RecorderDialogs() = default;

  // The watch string entered (caption and prompt "InputWatchHexStr", empty
  // at first), or nothing when cancelled.
  virtual std::optional<QString> AskWatchString(QWidget* parent) = 0;
  // The file to write the shown records to ("txt" added to a name typed
  // without an extension), or nothing when cancelled.
  virtual std::optional<QString> AskOutputFile(QWidget* parent) = 0;
};

// Qt's own modal dialogs: a QInputDialog and a QFileDialog (filter
// "txt (*.txt)"), both widgets, so a host's test can answer them through
// QApplication::activeModalWidget().
class QtRecorderDialogs final : public RecorderDialogs {
 public:
  std::optional<QString> AskWatchString(QWidget* parent) override;
  std::optional<QString> AskOutputFile(QWidget* parent) override;
};

}  // namespace maplink
