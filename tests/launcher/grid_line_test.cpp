// A line of the graticule is the same pixels as QPainter's line in the same colour, at
// whole and fractional positions, a pixel and two wide, translucent over the earth and
// opaque over the sea.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "launcher/qvpanel/GridLine.h"

namespace {

const QSize kPanel(64, 48);

// Every pixel a different colour, so that a line blended anywhere else shows.
QImage Ground() {
  QImage ground(kPanel, QImage::Format_RGB32);
  for (int y = 0; y < kPanel.height(); ++y) {
    for (int x = 0; x < kPanel.width(); ++x) ground.setPixel(x, y, qRgb(x * 4, y * 5, (x * 7 + y * 3) % 256));
  }
  return ground;
}

TEST(GridLine, TheSamePixelsAsQPaintersLine) {
  const QColor colours[] = {QColor(0xFF, 0xFF, 0xFF, 0x70), QColor(0x7A, 0x9C, 0xC6), QColor(0x20, 0x80, 0x40, 0x30)};
  for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
    for (const double at : {20.0, 20.25, 20.5, 20.75, 0.0, 0.5, -0.5, 47.5}) {
      for (const int width : {1, 2}) {
        for (const QColor& colour : colours) {
          QImage drawn = Ground();
          QImage expected = Ground();
          {
            QPainter painter(&drawn);
            qartoview::DrawGridLine(painter, orientation, at, width, colour, kPanel);
            QPainter reference(&expected);
            reference.setPen(QPen(colour, width));
            const bool across = orientation == Qt::Horizontal;
            reference.drawLine(across ? QPointF(0, at) : QPointF(at, 0),
                               across ? QPointF(kPanel.width(), at) : QPointF(at, kPanel.height()));
          }
          EXPECT_EQ(drawn, expected) << (orientation == Qt::Horizontal ? "across" : "down") << " at " << at
                                     << ", width " << width << ", colour "
                                     << colour.name(QColor::HexArgb).toStdString();
        }
      }
    }
  }
}

}  // namespace
