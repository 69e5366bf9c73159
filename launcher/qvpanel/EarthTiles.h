// The picture of the earth at one scale, in square tiles on a grid fixed to the world: a pan
// scales only the tiles that come into view and copies the others as they are, so that a
// repaint during a drag costs about a copy of the panel's pixels. Positions are in pixels of
// the world at this scale, from its west edge at 180 W and its north edge at the pole; east
// of 180 E the world begins again.
#pragma once

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QSize>

namespace qartoview {

class EarthTiles {
 public:
  // Pixels a side: the column of tiles that a pan brings into a full-HD panel scales in a
  // millisecond or two, and few enough tiles cover a panel to be drawn at no cost.
  static constexpr int kSide = 256;

  // Tiles of `world`, an equirectangular image of the whole globe, at `pixelsPerDegree`.
  EarthTiles(const QImage& world, double pixelsPerDegree);

  double PixelsPerDegree() const { return perDegree_; }
  // Draws a panel of `size` whose top-left corner lies at `corner`. Keeps the tiles it drew
  // and those of the ring one tile wide around them, and no others: at most
  // (width / kSide + 4) x (height / kSide + 4) tiles of 256 KiB, 22 MiB for a full-HD panel.
  void Draw(QPainter& painter, QPoint corner, QSize size);
  // What the tiles kept take in memory.
  qsizetype Bytes() const;

 private:
  QImage Scaled(QPoint tile) const;

  QImage world_;
  double perDegree_;
  QHash<QPoint, QImage> tiles_;
};

}  // namespace qartoview
