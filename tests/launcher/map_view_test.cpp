// The map panel's geometry: where places lie on the panel and back, how the centre and
// the span are held within their limits, and how panning and zooming move the view.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "launcher/qvpanel/MapView.h"
#include "map_test_view.h"

namespace {

using launcher_test::ViewAt;
using qartoview::GeoPoint;
using qartoview::MapView;

// Tolerance for both degrees and pixels; the expected values below are exact up to floating-point
// rounding.
constexpr double kNear = 1e-9;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Longitudes are compared directly, so 180 and -180 count as different places here.
void ExpectPlace(GeoPoint actual, GeoPoint expected) {
  EXPECT_NEAR(actual.latitude, expected.latitude, kNear);
  EXPECT_NEAR(actual.longitude, expected.longitude, kNear);
}

// A view from ViewAt has 0.1 degree per pixel with the centre at pixel (200, 100). From centre
// 0,0, the place 5,10 maps to x = 200 + 10/0.1 = 300 and y = 100 - 5/0.1 = 50. Each case also
// checks the way back through ToGeo.
TEST(MapView, PlacesAndPanelPointsCorrespond) {
  struct Case {
    GeoPoint centre;
    GeoPoint place;
    QPointF point;
  };
  const std::vector<Case> cases{
      {{0, 0}, {0, 0}, {200, 100}},
      {{0, 0}, {10, 0}, {200, 0}},
      {{0, 0}, {-10, -20}, {0, 200}},
      {{0, 0}, {5, 10}, {300, 50}},
      {{51.5, -0.125}, {51.5, -0.125}, {200, 100}},
      {{-30, 100}, {-32, 105}, {250, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "centre " << c.centre.latitude << "," << c.centre.longitude);
    const MapView view = ViewAt(c.centre);
    const QPointF point = view.ToScreen(c.place);
    EXPECT_NEAR(point.x(), c.point.x(), kNear);
    EXPECT_NEAR(point.y(), c.point.y(), kNear);
    ExpectPlace(view.ToGeo(c.point), c.place);
  }
}

// From a centre of 175, x = 300 is 10 degrees east, or 185, and reads back as -175. Latitude is
// not wrapped, so y = 0 seen from 85 gives 95.
TEST(MapView, PointsBeyondTheDateLineNameTheirPlaceRoundTheGlobe) {
  const MapView view = ViewAt({0, 175});
  ExpectPlace(view.ToGeo({300, 100}), {0, -175});
  ExpectPlace(view.ToGeo({100, 100}), {0, 165});
  // Off the map above the north pole, the latitude says so.
  ExpectPlace(ViewAt({85, 0}).ToGeo({200, 0}), {95, 0});
}

// Latitude is clamped to ±90, and longitude is wrapped by whole turns while 180 and -180 are kept
// as given, so 725 becomes 5 and -359 becomes 1. A NaN or infinite component becomes 0.
TEST(MapView, HoldsTheCentreOnTheGlobe) {
  struct Case {
    GeoPoint asked;
    GeoPoint held;
  };
  const std::vector<Case> cases{
      {{45, 90}, {45, 90}},
      {{95, 0}, {90, 0}},
      {{-100, 10}, {-90, 10}},
      {{0, 180}, {0, 180}},
      {{0, -180}, {0, -180}},
      {{0, 190}, {0, -170}},
      {{0, -190}, {0, 170}},
      {{0, 725}, {0, 5}},
      {{-90, -359}, {-90, 1}},
      // What a settings file may spell "nan" or "inf" is not taken.
      {{kNaN, 30}, {0, 30}},
      {{20, kNaN}, {20, 0}},
      {{kInf, -kInf}, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "asked " << c.asked.latitude << "," << c.asked.longitude);
    ExpectPlace(ViewAt(c.asked).Centre(), c.held);
  }
}

// A span of zero, a negative span, NaN or infinity leaves the view at 20. Positive values outside
// the range are clamped to kMinSpan or kMaxSpan.
TEST(MapView, HoldsTheSpanWithinItsLimits) {
  struct Case {
    double asked;
    double held;
  };
  const std::vector<Case> cases{{45, 45},   {0, 20},   {-5, 20}, {0.5, MapView::kMinSpan}, {200, MapView::kMaxSpan},
                                {kNaN, 20}, {kInf, 20}};
  for (const Case& c : cases) {
    EXPECT_EQ(ViewAt({0, 0}, c.asked).Span(), c.held) << "asked " << c.asked;
  }
}

// The centre moves against the drag at 0.1 degree per pixel, so dragging by (-30, -40) takes the
// longitude to +3 and the latitude to -4. Dragging 2000 pixels from 80 would go 200 degrees north,
// but the centre stops at the pole.
TEST(MapView, PanningMovesTheMapWithThePointer) {
  struct Case {
    GeoPoint centre;
    QPointF by;
    GeoPoint after;
  };
  const std::vector<Case> cases{
      {{0, 0}, {100, 0}, {0, -10}},                                     // dragged right: what lies west comes into view
      {{0, 0}, {0, 50}, {5, 0}},                                        // dragged down: what lies north
      {{0, 0}, {-30, -40}, {-4, 3}}, {{0, 175}, {-100, 0}, {0, -175}},  // across the date line
      {{80, 0}, {0, 2000}, {90, 0}},                                    // no further than the pole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "by " << c.by.x() << "," << c.by.y());
    MapView view = ViewAt(c.centre);
    view.Pan(c.by);
    ExpectPlace(view.Centre(), c.after);
  }
}

// The new span is the factor times 20, for example 1.25 x 20 = 25. The centre shifts so that the
// place under the anchor is the same before and after.
TEST(MapView, ZoomingKeepsThePlaceUnderThePointer) {
  struct Case {
    double factor;
    QPointF anchor;
    double span;
  };
  const std::vector<Case> cases{
      {0.5, {200, 100}, 10},
      {0.5, {350, 30}, 10},
      {2, {10, 190}, 40},
      {1.25, {300, 150}, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "factor " << c.factor << " at " << c.anchor.x() << "," << c.anchor.y());
    MapView view = ViewAt({10, 20});
    const GeoPoint under = view.ToGeo(c.anchor);
    view.Zoom(c.factor, c.anchor);
    EXPECT_NEAR(view.Span(), c.span, kNear);
    ExpectPlace(view.ToGeo(c.anchor), under);
  }
}

TEST(MapView, ZoomStopsAtItsLimits) {
  MapView view = ViewAt({0, 0});
  // A factor of 1000 would give a span of 20000, which is clamped to kMaxSpan; the later factor of
  // 1e-6 is clamped to kMinSpan.
  view.Zoom(1000, {200, 100});
  EXPECT_EQ(view.Span(), MapView::kMaxSpan);
  view.Zoom(1e-6, {200, 100});
  EXPECT_EQ(view.Span(), MapView::kMinSpan);
}

}  // namespace
