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

// The whole pixels a piece covers on the panel, edges rounded to the nearest.
QRect Rounded(const QRectF& area) {
  return QRect(QPoint(qRound(area.left()), qRound(area.top())),
               QPoint(qRound(area.right()), qRound(area.bottom())) - QPoint(1, 1));
}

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

void EarthPicture::Draw(QPainter& painter, const MapView& view) {
  if (IsEmpty()) return;
  if (scaledView_ != view) {
    scaled_.clear();
    for (const EarthPiece& piece : EarthPieces(view, world_.size())) {
      const QRect target = Rounded(piece.target);
      if (target.isEmpty()) continue;
      scaled_.push_back(
          {target.topLeft(),
           world_.copy(piece.source).scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)});
    }
    scaledView_ = view;
  }
  for (const ScaledPiece& piece : scaled_) painter.drawImage(piece.at, piece.image);
}

}  // namespace qartoview
