// A top-level Qt window as the placement routines see it, in twips: the position of
// its outer frame and the size of its inner area (the frame is known only once the
// window is shown, so an outer size saved at close would grow the window at each
// restore before it), its state, and its frame style.
#pragma once

#include <QWidget>

#include "launcher/FormWindow.h"
#include "launcher/QtScreenMetrics.h"

namespace qartodeck {

class QtFormWindow : public FormWindow {
 public:
  explicit QtFormWindow(QWidget& window) : window_(window), screen_(&window) {}

  std::string Name() const override;

  float Left() const override;
  float Top() const override;
  float Width() const override;
  float Height() const override;

  qartodeck::WindowState WindowState() const override;
  void WindowState(qartodeck::WindowState value) override;

  // Sizable unless the window's size is fixed.
  qartodeck::BorderStyle BorderStyle() const override;

  void Move(float left, float top) override;
  void Move(float left, float top, float width, float height) override;

 private:
  QWidget& window_;
  QtScreenMetrics screen_;
};

}  // namespace qartodeck
