/*
 * Decides whether widgets may be used by checking that the application object is a QApplication
 * and that the current thread is its thread. MayUseWidgets also logs which check failed.
 */
#include "ui/QtAccess.h"

#include <QApplication>
#include <QThread>

#include "support/LogBinding.h"

namespace maplink {

namespace {

const QCoreApplication* WidgetApplication() {
  // qobject_cast gives null for a plain QCoreApplication, so a process without widgets counts as
  // having none.
  return qobject_cast<QApplication*>(QCoreApplication::instance());
}

}  // namespace

bool MayUseWidgets(const char* operation, const char* leftAlone) {
  const QCoreApplication* application = WidgetApplication();
  if (application == nullptr) {
    GetLogger()->LogWarn("%s: no QApplication in this process, %s", operation, leftAlone);
    return false;
  }
  if (QThread::currentThread() != application->thread()) {
    GetLogger()->LogWarn("%s: called off the QApplication's thread, %s", operation, leftAlone);
    return false;
  }
  return true;
}

bool IsWidgetThread() {
  const QCoreApplication* application = WidgetApplication();
  return application != nullptr && QThread::currentThread() == application->thread();
}

}  // namespace maplink
