// The picture of the earth: which part of the world image each view cuts out and where it
// goes on the panel, and what the panel shows from it, across the date line and beyond a
// pole, with a world image of one pixel a degree in four colours.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <ostream>
#include <vector>

#include "launcher/qvpanel/EarthPicture.h"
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

QImage Drawn(EarthPicture& earth, const MapView& view) {
  QImage panel(view.Size(), QImage::Format_RGB32);
  panel.fill(kOffTheMap);
  QPainter painter(&panel);
  earth.Draw(painter, view);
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
  for (const Case& c : cases) {
    EXPECT_EQ(Drawn(earth, ViewAt(c.centre)).pixelColor(c.point), c.colour)
        << "centre " << c.centre.latitude << "," << c.centre.longitude << " at " << c.point.x() << "," << c.point.y();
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
