// What the map panel shows: an equirectangular view of the earth around a centre, `span`
// degrees of latitude from the top edge to the bottom edge, on a panel of a given size in
// pixels. Pure geometry, so that drawing, panning and zooming agree on it.
#pragma once

#include <QPointF>
#include <QSize>

namespace qartoview {

struct GeoPoint {
  double latitude = 0;
  double longitude = 0;
  bool operator==(const GeoPoint&) const = default;
};

class MapView {
 public:
  // Zoomed in to a degree from top to bottom at most, out to pole to pole.
  static constexpr double kMinSpan = 1;
  static constexpr double kMaxSpan = 180;

  // The latitude is clamped to the poles; the longitude is taken round the globe into
  // -180..180, so that a pan across the date line carries on. A coordinate that is not a
  // finite number ("nan" or "inf" in the settings) is not taken: the centre keeps its own.
  void Centre(GeoPoint centre);
  GeoPoint Centre() const { return centre_; }
  // A span of 0 or less, or not finite, keeps the current one; others are held within
  // kMinSpan..kMaxSpan.
  void Span(double degrees);
  double Span() const { return span_; }
  void Size(QSize pixels) { size_ = pixels; }
  QSize Size() const { return size_; }

  double DegreesPerPixel() const;
  // Where a place lies on the panel; a longitude is taken as given, not round the globe.
  QPointF ToScreen(GeoPoint place) const;
  // The place under a point of the panel: the longitude round the globe into -180..180,
  // the latitude as it falls, beyond a pole when the point lies off the map.
  GeoPoint ToGeo(QPointF point) const;

  // Moves the map with the pointer: what lay under one point now lies `by` pixels away.
  void Pan(QPointF by);
  // Multiplies the span by `factor` (within its limits), keeping the place under `anchor`
  // where it is as far as the limits of the centre allow.
  void Zoom(double factor, QPointF anchor);

  bool operator==(const MapView&) const = default;

 private:
  QPointF Middle() const { return {size_.width() / 2.0, size_.height() / 2.0}; }

  GeoPoint centre_;
  double span_ = 20;
  QSize size_;
};

}  // namespace qartoview
