// A line of the map panel's graticule, straight across the panel. QPainter draws a line in a
// translucent colour a few hundred pixels at a time, each batch handed to its thread pool and
// waited for: some milliseconds for the lines of a full-screen graticule. A strip of the
// line's colour blended in as an image is the same pixels in a single pass.
#pragma once

#include <QColor>
#include <QPainter>
#include <QSize>

namespace qartoview {

// The pixels that QPainter::drawLine gives without antialiasing, with a pen of `width` 1 or
// 2, for a line at `at` along `orientation` from one edge of a panel of `size` to the other.
void DrawGridLine(QPainter& painter, Qt::Orientation orientation, double at, int width, const QColor& colour,
                  QSize size);

}  // namespace qartoview
