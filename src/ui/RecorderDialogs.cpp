#include "ui/RecorderDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QStringList>

namespace maplink {

std::optional<QString> QtRecorderDialogs::AskWatchString(QWidget* parent) {
  QInputDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("InputWatchHexStr"));
  dialog.setWindowTitle(QStringLiteral("InputWatchHexStr"));
  dialog.setLabelText(QStringLiteral("InputWatchHexStr"));
  dialog.setTextValue(QString());
  dialog.setModal(true);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

std::optional<QString> QtRecorderDialogs::AskOutputFile(QWidget* parent) {
  QFileDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("sdSave"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.setNameFilter(QStringLiteral("txt (*.txt)"));
  // Qt's own widget, also where the desktop offers a native one: a native
  // dialog is no widget a host's test could find and answer.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setModal(true);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.first();
}

}  // namespace maplink
