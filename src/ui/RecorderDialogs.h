#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace maplink {

// The questions the recorder window asks a person. The window's own are
// Qt's modal dialogs (QtRecorderDialogs); tests hand in answers of their own.
class RecorderDialogs {
 public:
  virtual ~RecorderDialogs() = default;

  // The watch string entered (caption and prompt "InputWatchHexStr", empty
  // at first), or nothing when cancelled.
  virtual std::optional<QString> AskWatchString(QWidget* parent) = 0;
  // The file to write the shown records to ("txt" added to a name typed
  // without an extension), or nothing when cancelled. The dialog offers
  // suggestedName (a name without a folder) to start from.
  virtual std::optional<QString> AskOutputFile(QWidget* parent, const QString& suggestedName) = 0;
  // The file to write the shown records to as a pcapng capture ("pcapng"
  // added to a name typed without an extension), or nothing when cancelled.
  virtual std::optional<QString> AskCaptureFile(QWidget* parent, const QString& suggestedName) = 0;
  // Tells the person that a save failed, and why; returns once they have
  // read it.
  virtual void ShowSaveFailed(QWidget* parent, const QString& text) = 0;
};

// Qt's own modal dialogs: a QInputDialog, QFileDialogs (filters
// "txt (*.txt)" and "pcapng (*.pcapng)") and a QMessageBox, all widgets, so
// a host's test can answer them through QApplication::activeModalWidget().
class QtRecorderDialogs final : public RecorderDialogs {
 public:
  std::optional<QString> AskWatchString(QWidget* parent) override;
  std::optional<QString> AskOutputFile(QWidget* parent, const QString& suggestedName) override;
  std::optional<QString> AskCaptureFile(QWidget* parent, const QString& suggestedName) override;
  void ShowSaveFailed(QWidget* parent, const QString& text) override;
};

}  // namespace maplink
