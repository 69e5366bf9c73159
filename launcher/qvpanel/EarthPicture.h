// The picture of the earth under the map panel's graticule, from an equirectangular world
// image: NASA's Blue Marble as Debian's marble-data ships it. Only the part of the image on
// the panel is cut out and scaled smoothly, so that a repaint costs about the same at any
// zoom; the scaled parts are kept while the view stays the same.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

#include "launcher/qvpanel/MapView.h"

namespace qartoview {

// The world image: QARTOVIEW_EARTH_IMAGE when set (a missing file leaves the graticule
// alone), else the Blue Marble of marble-data.
QString EarthImagePath();

// The world image at that path, decoded once for the whole program; an empty image when
// the file is missing or unreadable.
QImage LoadEarthImage(const QString& path);

// Which pixels of a world image of `imageSize` the view shows, and where on the panel: one
// piece for each copy of the world the view reaches across the date line.
struct EarthPiece {
  QRect source;
  QRectF target;
  bool operator==(const EarthPiece&) const = default;
};
std::vector<EarthPiece> EarthPieces(const MapView& view, QSize imageSize);

class EarthPicture {
 public:
  explicit EarthPicture(QImage world) : world_(std::move(world)) {}

  bool IsEmpty() const { return world_.isNull(); }
  void Draw(QPainter& painter, const MapView& view);

 private:
  struct ScaledPiece {
    QPoint at;
    QImage image;
  };

  QImage world_;
  std::optional<MapView> scaledView_;
  std::vector<ScaledPiece> scaled_;
};

}  // namespace qartoview
