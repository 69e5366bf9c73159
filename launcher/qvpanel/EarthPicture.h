// The picture of the earth under the map panel's graticule, from an equirectangular world
// image: NASA's Blue Marble as Debian's marble-data ships it. The picture on the panel is
// scaled with Qt's smooth transformation, tile by tile, and the tiles are kept while the
// scale stays, so that a pan scales only what comes into view; the frames of a zoom draw
// the world image unfiltered instead, a scaled copy that costs a millisecond or so.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

#include "launcher/qvpanel/EarthTiles.h"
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
  // Smooth: scaled and filtered, kept in tiles for the pans that follow. Fast: the pixels of
  // the world image taken as they fall, nothing kept; at once, in the right place.
  enum class Quality { Smooth, Fast };

  explicit EarthPicture(QImage world) : world_(std::move(world)) {}

  bool IsEmpty() const { return world_.isNull(); }
  void Draw(QPainter& painter, const MapView& view, Quality quality = Quality::Smooth);
  // What the scaled picture takes in memory beside the world image (see EarthTiles::Draw
  // for its bound); a world image finer than the panel is kept once more, reduced.
  qsizetype ScaledBytes() const { return tiles_ ? tiles_->Bytes() : 0; }

 private:
  void DrawSmooth(QPainter& painter, const MapView& view);
  void DrawFast(QPainter& painter, const MapView& view) const;

  QImage world_;
  std::optional<EarthTiles> tiles_;
  // The centre's longitude as pans carry it across the date line, so that the tiles beyond
  // it go on from those before it; taken afresh with new tiles.
  double longitude_ = 0;
};

}  // namespace qartoview
