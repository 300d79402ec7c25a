#pragma once

#include <QApplication>
#include <QString>
#include <QWidget>

namespace maplink::qthost {

// The recorder window, found the way any Qt host finds it: among its
// QApplication's top-level widgets, by its object name. Null when none is open.
inline QWidget* FindRecorderWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->objectName() == QLatin1String("PackRecoderFrm")) return widget;
  }
  return nullptr;
}

// A control of the recorder window by its object name; null when the window
// or the control is missing.
template <typename Control>
Control* FindRecorderControl(const char* name) {
  QWidget* window = FindRecorderWindow();
  return window == nullptr ? nullptr : window->findChild<Control*>(QString::fromLatin1(name));
}

}  // namespace maplink::qthost
