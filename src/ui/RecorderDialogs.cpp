/*
 * Each question builds a modal Qt dialog on the stack, runs it in its own event loop with exec()
 * and turns anything but acceptance into an empty optional. The two save questions differ only in
 * the suffix they hand to one shared file-dialog helper.
 */
#include "ui/RecorderDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QStringList>

namespace maplink {

std::optional<QString> QtRecorderDialogs::AskWatchString(QWidget* parent) {
  QInputDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("InputWatchHexStr"));
  dialog.setWindowTitle(QStringLiteral("InputWatchHexStr"));
  dialog.setLabelText(QStringLiteral("InputWatchHexStr"));
  dialog.setTextValue(QString());
  dialog.setModal(true);
  // Escape or closing the dialog returns Rejected, which counts as cancelled.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

namespace {

std::optional<QString> AskSaveFile(QWidget* parent, const QString& suffix, const QString& suggestedName) {
  QFileDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("sdSave"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(suffix);
  // With suffix "txt", %1 fills both places and gives "txt (*.txt)".
  dialog.setNameFilter(QStringLiteral("%1 (*.%1)").arg(suffix));
  // Qt's own widget, also where the desktop offers a native one: a native
  // dialog is no widget a host's test could find and answer.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.selectFile(suggestedName);
  dialog.setModal(true);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  // Checked before first(), which must not be called on an empty list; an empty selection counts
  // as cancelled.
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

}  // namespace

std::optional<QString> QtRecorderDialogs::AskOutputFile(QWidget* parent, const QString& suggestedName) {
  return AskSaveFile(parent, QStringLiteral("txt"), suggestedName);
}

std::optional<QString> QtRecorderDialogs::AskCaptureFile(QWidget* parent, const QString& suggestedName) {
  return AskSaveFile(parent, QStringLiteral("pcapng"), suggestedName);
}

void QtRecorderDialogs::ShowSaveFailed(QWidget* parent, const QString& text) {
  // Without a parent the box has an empty caption; otherwise it takes the parent's window title.
  QMessageBox box(QMessageBox::Warning, parent != nullptr ? parent->windowTitle() : QString(), text,
                  QMessageBox::Ok, parent);
  box.setObjectName(QStringLiteral("SaveFailed"));
  box.exec();
}

}  // namespace maplink
