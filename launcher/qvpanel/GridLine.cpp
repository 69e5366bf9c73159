#include "launcher/qvpanel/GridLine.h"

#include <QImage>

#include <cmath>

namespace qartoview {

void DrawGridLine(QPainter& painter, Qt::Orientation orientation, double at, int width, const QColor& colour,
                  QSize size) {
  // QPainter's rule: the pen's pixels centred on the line, a tie taken to the far side.
  const int first = static_cast<int>(std::floor(at - width / 2.0 + 0.5));
  const bool across = orientation == Qt::Horizontal;
  QImage strip(across ? size.width() : width, across ? width : size.height(), QImage::Format_ARGB32_Premultiplied);
  strip.fill(colour);
  painter.drawImage(across ? QPoint(0, first) : QPoint(first, 0), strip);
}

}  // namespace qartoview
