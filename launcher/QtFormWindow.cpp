/*
 * Presents a Qt top-level window to the placement routines in twips, converting each pixel value
 * with the twips-per-pixel of the window's screen, read anew at every call.
 */
#include "launcher/QtFormWindow.h"

namespace qartodeck {

std::string QtFormWindow::Name() const { return window_.objectName().toStdString(); }

// At 96 logical DPI a pixel is 15 twips, so x = 100 gives 1500.
float QtFormWindow::Left() const { return static_cast<float>(window_.x()) * screen_.TwipsPerPixelX(); }

float QtFormWindow::Top() const { return static_cast<float>(window_.y()) * screen_.TwipsPerPixelY(); }

float QtFormWindow::Width() const { return static_cast<float>(window_.width()) * screen_.TwipsPerPixelX(); }

float QtFormWindow::Height() const { return static_cast<float>(window_.height()) * screen_.TwipsPerPixelY(); }

WindowState QtFormWindow::WindowState() const {
  // A window flagged both maximized and minimized reports Maximized.
  if (window_.isMaximized()) return WindowState::Maximized;
  if (window_.isMinimized()) return WindowState::Minimized;
  return WindowState::Normal;
}

void QtFormWindow::WindowState(qartodeck::WindowState value) {
  switch (value) {
    case WindowState::Maximized: window_.setWindowState(Qt::WindowMaximized); break;
    case WindowState::Minimized: window_.setWindowState(Qt::WindowMinimized); break;
    case WindowState::Normal: window_.setWindowState(Qt::WindowNoState); break;
  }
}

BorderStyle QtFormWindow::BorderStyle() const {
  // Equal minimum and maximum sizes mean the user cannot resize the window.
  return window_.minimumSize() == window_.maximumSize() ? BorderStyle::Fixed : BorderStyle::Sizable;
}

void QtFormWindow::Move(float left, float top) {
  window_.move(TwipsToPixels(left, screen_.TwipsPerPixelX()), TwipsToPixels(top, screen_.TwipsPerPixelY()));
}

void QtFormWindow::Move(float left, float top, float width, float height) {
  // Position first, then the inner size, each rounded to whole pixels.
  Move(left, top);
  window_.resize(TwipsToPixels(width, screen_.TwipsPerPixelX()), TwipsToPixels(height, screen_.TwipsPerPixelY()));
}

}  // namespace qartodeck
