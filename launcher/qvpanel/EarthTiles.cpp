#include "launcher/qvpanel/EarthTiles.h"

#include <QRect>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace qartoview {

namespace {

// A world image finer than the panel is first reduced with Qt's smooth scaling, which
// averages the pixels that fall together; the filtering of a tile alone would skip some.
QImage AtMost(const QImage& world, double perDegree) {
  const QSize panelPixels(std::max(1, static_cast<int>(std::ceil(360 * perDegree))),
                          std::max(1, static_cast<int>(std::ceil(180 * perDegree))));
  const QSize reduced = world.size().boundedTo(panelPixels);
  if (reduced == world.size()) return world;
  return world.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Rows of a tile filtered at a time: QPainter hands a fill of more rows to its thread pool,
// whose hand-over costs more than the filtering of a tile on a busy machine.
constexpr int kBand = 64;

int TileOf(int pixel) { return static_cast<int>(std::floor(pixel / double(EarthTiles::kSide))); }

}  // namespace

EarthTiles::EarthTiles(const QImage& world, double pixelsPerDegree)
    : world_(AtMost(world, pixelsPerDegree)), perDegree_(pixelsPerDegree) {}

void EarthTiles::Draw(QPainter& painter, QPoint corner, QSize size) {
  const int lastRow = static_cast<int>(std::ceil(180 * perDegree_ / kSide)) - 1;
  const QPoint first(TileOf(corner.x()), std::max(0, TileOf(corner.y())));
  const QPoint last(TileOf(corner.x() + size.width() - 1), std::min(lastRow, TileOf(corner.y() + size.height() - 1)));
  for (int row = first.y(); row <= last.y(); ++row) {
    for (int column = first.x(); column <= last.x(); ++column) {
      const QPoint tile(column, row);
      auto found = tiles_.find(tile);
      if (found == tiles_.end()) found = tiles_.insert(tile, Scaled(tile));
      painter.drawImage(tile * kSide - corner, *found);
    }
  }
  const QRect kept = QRect(first, last).adjusted(-1, -1, 1, 1);
  tiles_.removeIf([&kept](const std::pair<const QPoint&, QImage&>& tile) { return !kept.contains(tile.first); });
}

qsizetype EarthTiles::Bytes() const {
  qsizetype bytes = 0;
  for (const QImage& tile : tiles_) bytes += tile.sizeInBytes();
  return bytes;
}

// Each tile is filtered from the whole world image, so that the tiles meet without a seam.
QImage EarthTiles::Scaled(QPoint tile) const {
  const QPoint origin = tile * kSide;
  const double width = 360 * perDegree_;
  const double height = 180 * perDegree_;
  // A tile that reaches beyond the south pole leaves the panel's own colour there.
  const bool opaque = origin.y() + kSide + 0.5 <= height;
  QImage image(kSide, kSide, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (int band = 0; band < kSide; band += kBand) {
    painter.resetTransform();
    painter.setClipRect(0, band, kSide, kBand);
    for (double west = std::floor(origin.x() / width) * width; west < origin.x() + kSide; west += width) {
      painter.setTransform(QTransform::fromTranslate(west - origin.x(), -origin.y())
                               .scale(width / world_.width(), height / world_.height()));
      painter.drawImage(0, 0, world_);
    }
  }
  return image;
}

}  // namespace qartoview
