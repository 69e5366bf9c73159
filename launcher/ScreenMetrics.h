// The screen measures the placement routines read: the virtual screen (all monitors
// together) in pixels and the size of a pixel in twips. Any call may fail by raising.
#pragma once

#include <cstdint>

namespace qartodeck {

struct ScreenMetrics {
  virtual ~ScreenMetrics() = default;

  virtual int32_t VirtualScreenWidth() const = 0;   // SM_CXVIRTUALSCREEN
  virtual int32_t VirtualScreenHeight() const = 0;  // SM_CYVIRTUALSCREEN
  virtual float TwipsPerPixelX() const = 0;
  virtual float TwipsPerPixelY() const = 0;
};

}  // namespace qartodeck
