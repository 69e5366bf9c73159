/*
 * Implements the view's geometry: setters that clamp or refuse values, and conversions between
 * panel pixels and degrees at one scale, the span over the panel's height. Pan and Zoom both end
 * in Centre, so each centre they give is clamped and taken round the globe.
 */
#include "launcher/qvpanel/MapView.h"

#include <algorithm>
#include <cmath>

namespace qartoview {

namespace {

// Into -180..180; a longitude already there is kept as it is.
double RoundTheGlobe(double longitude) { return std::remainder(longitude, 360.0); }

}  // namespace

void MapView::Centre(GeoPoint centre) {
  if (std::isfinite(centre.latitude)) centre_.latitude = std::clamp(centre.latitude, -90.0, 90.0);
  if (std::isfinite(centre.longitude)) centre_.longitude = RoundTheGlobe(centre.longitude);
}

void MapView::Span(double degrees) {
  if (degrees > 0 && std::isfinite(degrees)) span_ = std::clamp(degrees, kMinSpan, kMaxSpan);
}

// At least one pixel, so a panel of no height gives no division by zero; a span of 20 on a
// 400-pixel panel gives 0.05 degrees a pixel.
double MapView::DegreesPerPixel() const { return span_ / std::max(size_.height(), 1); }

QPointF MapView::ToScreen(GeoPoint place) const {
  const double perPixel = DegreesPerPixel();
  return Middle() +
         QPointF((place.longitude - centre_.longitude) / perPixel, (centre_.latitude - place.latitude) / perPixel);
}

GeoPoint MapView::ToGeo(QPointF point) const {
  const QPointF offset = (point - Middle()) * DegreesPerPixel();
  return {centre_.latitude - offset.y(), RoundTheGlobe(centre_.longitude + offset.x())};
}

void MapView::Pan(QPointF by) {
  const QPointF offset = by * DegreesPerPixel();
  Centre({centre_.latitude + offset.y(), centre_.longitude - offset.x()});
}

// The place is taken before the span changes and the centre set from it at the new scale; for an
// anchor 100 px right of the middle, span 20 to 10 on 400 px: held is centre + 5, the new centre
// is held - 2.5.
void MapView::Zoom(double factor, QPointF anchor) {
  const GeoPoint held = ToGeo(anchor);
  Span(span_ * factor);
  const QPointF offset = (anchor - Middle()) * DegreesPerPixel();
  Centre({held.latitude + offset.y(), held.longitude - offset.x()});
}

}  // namespace qartoview
