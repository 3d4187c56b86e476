/*
 * Remembers one hidden window and its geometry so Show puts it back where Hide found it.
 */
#include "ui/qt/window_aside.h"

#include <QWidget>

namespace qtui {

void WindowAside::Hide(QWidget* window) {
  if (!window || !window->isVisible()) return;
  geometry_ = window->saveGeometry();
  window->hide();
  window_ = window;
}

void WindowAside::Show() {
  if (!window_) return;
  window_->restoreGeometry(geometry_);
  window_->show();
  // Cleared, so a second Show does nothing.
  window_ = nullptr;
}

}  // namespace qtui
