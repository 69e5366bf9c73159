// The picture of the earth: which part of the world image each view cuts out and where it
// goes on the panel, and what the panel shows from it, smooth and fast, across the date line
// and beyond a pole, with a world image of one pixel a degree in four colours; and the
// bound on the scaled picture kept in memory.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "launcher/qvpanel/EarthPicture.h"
#include "launcher/qvpanel/EarthTiles.h"
#include "launcher/qvpanel/MapView.h"
#include "map_test_view.h"
#include "temp_folder.h"

namespace qartoview {

void PrintTo(const EarthPiece& piece, std::ostream* out) {
  const QRect& s = piece.source;
  const QRectF& t = piece.target;
  *out << "image " << s.x() << "," << s.y() << " " << s.width() << "x" << s.height() << " to panel " << t.x() << ","
       << t.y() << " " << t.width() << "x" << t.height();
}

}  // namespace qartoview

namespace {

using launcher_test::ViewAt;
using qartoview::EarthPicture;
using qartoview::EarthPiece;
using qartoview::GeoPoint;
using qartoview::MapView;

const QColor kNorthWest(Qt::red);
const QColor kNorthEast(Qt::green);
const QColor kSouthWest(Qt::blue);
const QColor kSouthEast(Qt::yellow);
const QColor kOffTheMap(Qt::magenta);
const QSize kWorldSize(360, 180);

QImage QuarteredWorld() {
  QImage world(kWorldSize, QImage::Format_RGB32);
  QPainter painter(&world);
  painter.fillRect(0, 0, 180, 90, kNorthWest);
  painter.fillRect(180, 0, 180, 90, kNorthEast);
  painter.fillRect(0, 90, 180, 90, kSouthWest);
  painter.fillRect(180, 90, 180, 90, kSouthEast);
  return world;
}

QImage Drawn(EarthPicture& earth, const MapView& view, EarthPicture::Quality quality = EarthPicture::Quality::Smooth) {
  QImage panel(view.Size(), QImage::Format_RGB32);
  panel.fill(kOffTheMap);
  QPainter painter(&panel);
  earth.Draw(painter, view, quality);
  return panel;
}

TEST(EarthPieces, CutsOutOnlyWhatThePanelShows) {
  struct Case {
    const char* what;
    GeoPoint centre;
    std::vector<EarthPiece> pieces;
  };
  const std::vector<Case> cases{
      {"around 0, 0", {0, 0}, {{QRect(160, 80, 40, 20), QRectF(0, 0, 400, 200)}}},
      {"across the date line",
       {0, 180},
       {{QRect(340, 80, 20, 20), QRectF(0, 0, 200, 200)}, {QRect(0, 80, 20, 20), QRectF(200, 0, 200, 200)}}},
      {"beyond the north pole", {85, 0}, {{QRect(160, 0, 40, 15), QRectF(0, 50, 400, 150)}}},
      // Whole pixels of the image: the piece reaches half a pixel of the image past each edge.
      {"between pixels", {0, 0.05}, {{QRect(160, 80, 41, 20), QRectF(-0.5, 0, 410, 200)}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qartoview::EarthPieces(ViewAt(c.centre), kWorldSize), c.pieces) << c.what;
  }
  EXPECT_TRUE(qartoview::EarthPieces(MapView(), kWorldSize).empty()) << "a panel without size";
}

TEST(EarthPicture, ShowsThePlacesUnderThePanel) {
  struct Case {
    GeoPoint centre;
    QPoint point;
    QColor colour;
  };
  const std::vector<Case> cases{
      {{0, 0}, {100, 50}, kNorthWest},    {{0, 0}, {300, 150}, kSouthEast},    {{0, 180}, {100, 50}, kNorthEast},
      {{0, 180}, {300, 150}, kSouthWest}, {{85, 0}, {200, 20}, kOffTheMap},    {{85, 0}, {100, 150}, kNorthWest},
      {{-85, 0}, {300, 180}, kOffTheMap}, {{0, -180}, {390, 190}, kSouthWest},
  };
  // One picture for all views: what it keeps from one view must not show in the next.
  EarthPicture earth(QuarteredWorld());
  for (const auto quality : {EarthPicture::Quality::Smooth, EarthPicture::Quality::Fast}) {
    for (const Case& c : cases) {
      EXPECT_EQ(Drawn(earth, ViewAt(c.centre), quality).pixelColor(c.point), c.colour)
          << (quality == EarthPicture::Quality::Fast ? "fast" : "smooth") << ", centre " << c.centre.latitude << ","
          << c.centre.longitude << " at " << c.point.x() << "," << c.point.y();
    }
  }
}

// A world image of one pixel a degree whose green says east and blue says south, without
// red, which the panel's colour off the map has.
QImage AxesWorld() {
  QImage world(kWorldSize, QImage::Format_RGB32);
  for (int y = 0; y < world.height(); ++y) {
    for (int x = 0; x < world.width(); ++x) world.setPixel(x, y, qRgb(0, x < 180 ? 0 : 255, y < 90 ? 0 : 255));
  }
  return world;
}

// Every pixel shows the quarter of the world its place lies in, except within a pixel and a
// half of an edge between quarters, where pictures may round, and within three colour
// levels of the blend across an image pixel (a degree) that filtering gives.
TEST(EarthPicture, TheQuartersMeetWhereTheViewPutsTheirEdges) {
  struct Case {
    const char* what;
    GeoPoint centre;
    double span;
    QSize size;
  };
  const std::vector<Case> cases{
      {"between pixels", {0.05, 0.07}, 20, {400, 200}},
      {"across the date line", {3.33, 179.97}, 20, {400, 200}},
      {"beyond a pole", {85.1, -0.4}, 20, {400, 200}},
      {"zoomed in", {0.003, -0.004}, 1, {400, 200}},
      {"finer image than panel", {10.3, 100.7}, 180, {300, 100}},
  };
  const auto high = [](int level) { return level > 128; };
  for (const auto quality : {EarthPicture::Quality::Smooth, EarthPicture::Quality::Fast}) {
    EarthPicture earth(AxesWorld());
    for (const Case& c : cases) {
      MapView view = ViewAt(c.centre, c.span);
      view.Size(c.size);
      const QImage panel = Drawn(earth, view, quality);
      const double margin = 1.5 * view.DegreesPerPixel() + 3.0 / 255;
      int checked = 0;
      for (int y = 0; y < c.size.height(); ++y) {
        for (int x = 0; x < c.size.width(); ++x) {
          const GeoPoint place = view.ToGeo(QPointF(x + 0.5, y + 0.5));
          const double east = std::remainder(place.longitude, 360.0);
          const double north = place.latitude;
          if (std::abs(east) < margin || 180 - std::abs(east) < margin || std::abs(north) < margin ||
              std::abs(std::abs(north) - 90) < margin) {
            continue;
          }
          ++checked;
          const QColor shown = panel.pixelColor(x, y);
          const auto where = [&] {
            return std::string(quality == EarthPicture::Quality::Fast ? "fast, " : "smooth, ") + c.what + ", at " +
                   std::to_string(x) + "," + std::to_string(y);
          };
          ASSERT_EQ(high(shown.red()), std::abs(north) > 90) << "off the map? " << where();
          if (std::abs(north) > 90) continue;
          ASSERT_EQ(high(shown.green()), east > 0) << "east? " << where();
          ASSERT_EQ(high(shown.blue()), north < 0) << "south? " << where();
        }
      }
      EXPECT_GT(checked, c.size.width() * c.size.height() / 2) << c.what;
    }
  }
}

TEST(EarthPicture, KeepsTheTilesOfThePanelAndOfARingAroundIt) {
  using qartoview::EarthTiles;
  // A 400 x 200 panel lies on 3 x 2 tiles at most; with the ring, 5 x 4.
  const qsizetype bound = 5 * 4 * EarthTiles::kSide * EarthTiles::kSide * 4;
  struct Case {
    const char* what;
    double span;
    QPointF step;  // pixels a pan moves the map
  };
  const std::vector<Case> cases{
      {"east round the globe", 20, {-97, 0}},
      {"west round the globe, zoomed in", 2, {113, 0}},
      {"to and beyond the poles", 20, {-31, 57}},
  };
  for (const Case& c : cases) {
    EarthPicture earth(QuarteredWorld());
    MapView view = ViewAt({0, 0}, c.span);
    for (int pan = 0; pan < 60; ++pan) {
      Drawn(earth, view);
      EXPECT_GT(earth.ScaledBytes(), 0) << c.what << ", pan " << pan;
      ASSERT_LE(earth.ScaledBytes(), bound) << c.what << ", pan " << pan;
      view.Pan(c.step);
    }
  }
}

TEST(EarthPicture, AWideViewShowsTheWorldAgainBesideItself) {
  MapView view;
  view.Size({1000, 100});
  view.Span(180);  // 1.8 degrees a pixel: 1,800 degrees across
  EarthPicture earth(QuarteredWorld());
  const QImage panel = Drawn(earth, view);
  // Half-way between the meridians of 0 and 180 degrees, a hundred pixels apart.
  for (int x = 50; x < 1000; x += 100) {
    const bool west = std::remainder(view.ToGeo(QPointF(x + 0.5, 25)).longitude, 360.0) < 0;
    EXPECT_EQ(panel.pixelColor(x, 25), west ? kNorthWest : kNorthEast) << "at " << x;
  }
}

TEST(EarthPicture, MissingOrBrokenImageFilesGiveNoPicture) {
  launcher_test::TempFolder folder;
  launcher_test::WriteBytes(folder / "broken.jpg", "not a JPEG");
  for (const std::string& path : {folder / "missing.jpg", folder / "broken.jpg"}) {
    EarthPicture earth(qartoview::LoadEarthImage(QString::fromStdString(path)));
    EXPECT_TRUE(earth.IsEmpty()) << path;
    EXPECT_EQ(Drawn(earth, ViewAt({0, 0})).pixelColor(200, 100), kOffTheMap) << path;
  }
}

TEST(EarthPicture, TheOverrideNamesTheWorldImage) {
  qputenv("QARTOVIEW_EARTH_IMAGE", "/srv/maps/world.png");
  EXPECT_EQ(qartoview::EarthImagePath(), QStringLiteral("/srv/maps/world.png"));
  qunsetenv("QARTOVIEW_EARTH_IMAGE");
  EXPECT_EQ(qartoview::EarthImagePath(), QStringLiteral("/usr/share/marble/data/maps/earth/bluemarble/bluemarble.jpg"));
}

}  // namespace
