// The screen measures of the window system, for the placement routines.
#pragma once

#include <QPointer>
#include <QWidget>

#include "launcher/ScreenMetrics.h"

namespace qartodeck {

// The virtual screen of all monitors, and the pixel size in twips of the screen the
// window is on (of the primary screen without a window): 1440 / logical DPI.
class QtScreenMetrics : public ScreenMetrics {
 public:
  explicit QtScreenMetrics(const QWidget* window = nullptr) : window_(window) {}

  int32_t VirtualScreenWidth() const override;
  int32_t VirtualScreenHeight() const override;
  float TwipsPerPixelX() const override;
  float TwipsPerPixelY() const override;

 private:
  QPointer<const QWidget> window_;
};

// A length in twips as whole pixels.
int TwipsToPixels(float twips, float twipsPerPixel);

}  // namespace qartodeck
