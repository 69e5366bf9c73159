/*
 * Reads screen measures from Qt for the window's screen, or for the primary screen without a
 * window, raising "no object" when there is no screen.
 */
#include "launcher/QtScreenMetrics.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

#include "platform/err/ErrObject.h"

namespace qartodeck {
namespace {

constexpr float kTwipsPerInch = 1440.0F;

QScreen& ScreenOf(const QWidget* window) {
  QScreen* screen = window != nullptr ? window->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) platform::Raise(platform::kErrNoObject, "Screen");
  return *screen;
}

}  // namespace

// Rounds to the nearest pixel, halves away from zero: 1507 twips at 15 per pixel gives 100.
int TwipsToPixels(float twips, float twipsPerPixel) { return static_cast<int>(std::lround(twips / twipsPerPixel)); }

// The virtual geometry spans all screens of the virtual desktop.
int32_t QtScreenMetrics::VirtualScreenWidth() const { return ScreenOf(window_).virtualGeometry().width(); }

int32_t QtScreenMetrics::VirtualScreenHeight() const { return ScreenOf(window_).virtualGeometry().height(); }

float QtScreenMetrics::TwipsPerPixelX() const {
  return kTwipsPerInch / static_cast<float>(ScreenOf(window_).logicalDotsPerInchX());
}

float QtScreenMetrics::TwipsPerPixelY() const {
  return kTwipsPerInch / static_cast<float>(ScreenOf(window_).logicalDotsPerInchY());
}

}  // namespace qartodeck
