#include "launcher/qvpanel/EarthPicture.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qartoview {

namespace {

// Debian's marble-data; named here only.
constexpr char kBlueMarble[] = "/usr/share/marble/data/maps/earth/bluemarble/bluemarble.jpg";

// Pixels of the world image between two longitudes or latitudes, widened to whole pixels
// and kept within the image.
std::pair<int, int> PixelSpan(double from, double to, double pixelsPerDegree, int pixels) {
  const int first = std::clamp(static_cast<int>(std::floor(from * pixelsPerDegree)), 0, pixels);
  const int last = std::clamp(static_cast<int>(std::ceil(to * pixelsPerDegree)), 0, pixels);
  return {first, last};
}

// Turns round the globe that a pan carries the tiles' longitude on for.
constexpr double kTurnsCarried = 8;

}  // namespace

QString EarthImagePath() {
  const QString chosen = qEnvironmentVariable("QARTOVIEW_EARTH_IMAGE");
  return chosen.isEmpty() ? QString::fromLatin1(kBlueMarble) : chosen;
}

QImage LoadEarthImage(const QString& path) {
  static QHash<QString, QImage> decoded;
  if (const auto found = decoded.constFind(path); found != decoded.cend()) return *found;
  QImage image(path);
  // One format for every source, the one the smooth scaling and the window take fastest.
  if (!image.isNull()) image = image.convertToFormat(QImage::Format_RGB32);
  decoded.insert(path, image);
  return image;
}

std::vector<EarthPiece> EarthPieces(const MapView& view, QSize imageSize) {
  std::vector<EarthPiece> pieces;
  if (view.Size().isEmpty() || imageSize.isEmpty()) return pieces;
  const double xPerDegree = imageSize.width() / 360.0;
  const double yPerDegree = imageSize.height() / 180.0;
  const GeoPoint topLeft = view.ToGeo({0, 0});
  const GeoPoint bottomRight = view.ToGeo(QPointF(view.Size().width(), view.Size().height()));
  // Longitudes as they run across the panel, without going round the globe.
  const double west = view.Centre().longitude - view.Size().width() / 2.0 * view.DegreesPerPixel();
  const double east = west + view.Size().width() * view.DegreesPerPixel();

  const auto [top, bottom] =
      PixelSpan(90 - topLeft.latitude, 90 - bottomRight.latitude, yPerDegree, imageSize.height());
  if (bottom <= top) return pieces;
  for (double copyWest = std::floor((west + 180) / 360) * 360 - 180; copyWest < east; copyWest += 360) {
    const auto [left, right] = PixelSpan(west - copyWest, east - copyWest, xPerDegree, imageSize.width());
    if (right <= left) continue;
    const QPointF targetTopLeft = view.ToScreen({90 - top / yPerDegree, copyWest + left / xPerDegree});
    const QPointF targetBottomRight = view.ToScreen({90 - bottom / yPerDegree, copyWest + right / xPerDegree});
    pieces.push_back(
        {QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), QRectF(targetTopLeft, targetBottomRight)});
  }
  return pieces;
}

void EarthPicture::Draw(QPainter& painter, const MapView& view, Quality quality) {
  if (IsEmpty() || view.Size().isEmpty()) return;
  if (quality == Quality::Fast) return DrawFast(painter, view);
  DrawSmooth(painter, view);
}

void EarthPicture::DrawSmooth(QPainter& painter, const MapView& view) {
  const double perDegree = 1 / view.DegreesPerPixel();
  const GeoPoint centre = view.Centre();
  // After some turns round the globe the longitude is taken afresh, to keep positions small.
  if (!tiles_ || tiles_->PixelsPerDegree() != perDegree || std::abs(longitude_) > kTurnsCarried * 360) {
    tiles_.emplace(world_, perDegree);
    longitude_ = centre.longitude;
  }
  longitude_ += std::remainder(centre.longitude - longitude_, 360.0);
  const QPointF middle(view.Size().width() / 2.0, view.Size().height() / 2.0);
  const QPointF corner = QPointF(longitude_ + 180, 90 - centre.latitude) * perDegree - middle;
  // Whole pixels: the tiles are copied, not filtered again; the picture lies within half a
  // pixel of its place.
  tiles_->Draw(painter, corner.toPoint(), view.Size());
}

void EarthPicture::DrawFast(QPainter& painter, const MapView& view) const {
  for (const EarthPiece& piece : EarthPieces(view, world_.size()))
    painter.drawImage(piece.target, world_, piece.source);
}

}  // namespace qartoview
