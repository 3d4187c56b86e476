#pragma once
// WindowAside: the main window stepping aside while a job or the restore
// window runs -- hidden, then shown again where it was. A window that is
// hidden and shown again is placed anew by many window managers (often
// partly off screen) unless its geometry is set again, so Show restores the
// geometry Hide saw. Only a window this object hid is shown again.
// GUI thread only.

#include <QByteArray>

class QWidget;

namespace qtui {

class WindowAside {
 public:
  // Hides `window` when it is visible (nothing for a null or hidden one).
  void Hide(QWidget* window);
  // Shows the window Hide hid, at its old place; nothing otherwise.
  void Show();
  bool Hidden() const { return window_ != nullptr; }

 private:
  QWidget* window_ = nullptr;  // set while hidden by this object
  QByteArray geometry_;
};

}  // namespace qtui
