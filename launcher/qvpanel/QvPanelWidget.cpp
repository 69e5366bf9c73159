#include "launcher/qvpanel/QvPanelWidget.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace qartoview {
namespace {

const QColor kSea(0xE6, 0xF0, 0xFA);
const QColor kGrid(0x7A, 0x9C, 0xC6);
const QColor kText(0x1F, 0x3A, 0x5F);
constexpr int kButtonWidth = 72;
constexpr int kButtonHeight = 26;
constexpr int kMargin = 8;

// A grid step that gives a handful of lines across the visible span.
double GridStep(double span) {
  constexpr std::array kSteps{0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 45.0};
  for (double step : kSteps) {
    if (span / step <= 8) return step;
  }
  return kSteps.back();
}

QString DegreeLabel(double value, char positive, char negative) {
  if (value == 0) return QStringLiteral("0\u00B0");
  const char hemisphere = value < 0 ? negative : positive;
  return QStringLiteral("%1\u00B0%2").arg(std::abs(value), 0, 'g', 6).arg(QLatin1Char(hemisphere));
}

}  // namespace

QvPanelWidget::QvPanelWidget(std::function<void()> onSetup, std::function<void()> onClose)
    : setup_(QStringLiteral("Setup"), this), close_(QStringLiteral("Close"), this) {
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, kSea);
  setPalette(colours);
  QObject::connect(&setup_, &QPushButton::clicked, this, [call = std::move(onSetup)] { call(); });
  QObject::connect(&close_, &QPushButton::clicked, this, [call = std::move(onClose)] { call(); });
}

void QvPanelWidget::Centre(double latitude, double longitude) {
  latitude_ = std::clamp(latitude, -90.0, 90.0);
  longitude_ = std::clamp(longitude, -180.0, 180.0);
  update();
}

void QvPanelWidget::Span(double degrees) {
  if (degrees > 0) span_ = std::min(degrees, 180.0);
  update();
}

void QvPanelWidget::Notes(QStringList lines) {
  notes_ = std::move(lines);
  update();
}

void QvPanelWidget::Features(bool buttons, bool labels, bool graticule) {
  setup_.setVisible(buttons);
  close_.setVisible(buttons);
  labels_ = labels;
  graticule_ = graticule;
  update();
}

double QvPanelWidget::DegreesPerPixel() const { return span_ / std::max(height(), 1); }

QPointF QvPanelWidget::ToScreen(double latitude, double longitude) const {
  const double perPixel = DegreesPerPixel();
  return {width() / 2.0 + (longitude - longitude_) / perPixel, height() / 2.0 - (latitude - latitude_) / perPixel};
}

void QvPanelWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (graticule_) DrawGraticule(painter);
  DrawNotes(painter);
}

void QvPanelWidget::DrawGraticule(QPainter& painter) const {
  const double perPixel = DegreesPerPixel();
  const double halfHeight = height() / 2.0 * perPixel;
  const double halfWidth = width() / 2.0 * perPixel;
  const double step = GridStep(span_);
  painter.setFont(QFont(painter.font().family(), 8));

  for (double lat = std::ceil((latitude_ - halfHeight) / step) * step; lat <= latitude_ + halfHeight; lat += step) {
    if (lat < -90 || lat > 90) continue;
    const double y = ToScreen(lat, longitude_).y();
    painter.setPen(QPen(kGrid, lat == 0 ? 2 : 1));
    painter.drawLine(QPointF(0, y), QPointF(width(), y));
    painter.setPen(kText);
    if (labels_) painter.drawText(QPointF(4, y - 3), DegreeLabel(lat, 'N', 'S'));
  }
  for (double lon = std::ceil((longitude_ - halfWidth) / step) * step; lon <= longitude_ + halfWidth; lon += step) {
    if (lon < -180 || lon > 180) continue;
    const double x = ToScreen(latitude_, lon).x();
    painter.setPen(QPen(kGrid, lon == 0 ? 2 : 1));
    painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    painter.setPen(kText);
    if (labels_) painter.drawText(QPointF(x + 3, height() - 4), DegreeLabel(lon, 'E', 'W'));
  }

  const QPointF centre = ToScreen(latitude_, longitude_);
  painter.setPen(QPen(Qt::red, 2));
  painter.drawLine(centre - QPointF(8, 0), centre + QPointF(8, 0));
  painter.drawLine(centre - QPointF(0, 8), centre + QPointF(0, 8));
}

void QvPanelWidget::DrawNotes(QPainter& painter) const {
  QStringList lines = notes_;
  lines.prepend(
      QStringLiteral("Centre: %1, %2").arg(DegreeLabel(latitude_, 'N', 'S'), DegreeLabel(longitude_, 'E', 'W')));
  const QFontMetrics metrics(painter.font());
  const int lineHeight = metrics.height();
  int boxWidth = 0;
  for (const QString& line : lines) boxWidth = std::max(boxWidth, metrics.horizontalAdvance(line));
  const QRect box(kMargin, kMargin, boxWidth + 2 * kMargin, lineHeight * int(lines.size()) + kMargin);
  painter.setPen(kGrid);
  painter.setBrush(QColor(255, 255, 255, 220));
  painter.drawRect(box);
  painter.setPen(kText);
  for (int i = 0; i < lines.size(); ++i) {
    painter.drawText(box.left() + kMargin, box.top() + kMargin / 2 + lineHeight * (i + 1) - metrics.descent(),
                     lines[i]);
  }
}

void QvPanelWidget::resizeEvent(QResizeEvent*) {
  const int top = kMargin;
  close_.setGeometry(width() - kMargin - kButtonWidth, top, kButtonWidth, kButtonHeight);
  setup_.setGeometry(width() - 2 * (kMargin + kButtonWidth), top, kButtonWidth, kButtonHeight);
}

}  // namespace qartoview
