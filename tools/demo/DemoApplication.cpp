/*
 * Creates the demo's one QApplication, choosing Qt's offscreen platform when no display is found
 * and no window is wanted, and lets the caller run its events for a set span.
 */
#include "DemoApplication.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

namespace maplink::demo {

namespace {

// Any one of the three variables counts, so a Qt platform chosen by hand passes as a display.
bool HasDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

std::unique_ptr<DemoApplication> DemoApplication::Create(bool window) {
  if (!HasDisplay()) {
    // Without a display QApplication ends the process; say why first.
    if (window) {
      std::fprintf(stderr, "maplink-demo: --recorder and --threads need a display (DISPLAY is not set)\n");
      return nullptr;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  return std::unique_ptr<DemoApplication>(new DemoApplication());
}

DemoApplication::DemoApplication() : m_Application(std::make_unique<QApplication>(m_Argc, m_Argv)) {}

DemoApplication::~DemoApplication() = default;

void DemoApplication::RunEventsFor(std::chrono::steady_clock::duration span) {
  QEventLoop loop;
  // The span is cut to whole milliseconds, and the timer quits this nested loop, so the call
  // returns after about that long.
  QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(span), &loop, &QEventLoop::quit);
  loop.exec();
}

}  // namespace maplink::demo
