#include "launcher/qvpanel/QvPanelWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>
#include <cmath>

#include "launcher/qvpanel/GridLine.h"

namespace qartoview {
namespace {

const QColor kSea(0xE6, 0xF0, 0xFA);
const QColor kGrid(0x7A, 0x9C, 0xC6);
const QColor kText(0x1F, 0x3A, 0x5F);
// Over the picture of the earth, mostly dark, the graticule is drawn light.
const QColor kGridOnEarth(0xFF, 0xFF, 0xFF, 0x70);
const QColor kTextOnEarth(Qt::white);
constexpr int kButtonWidth = 72;
constexpr int kButtonHeight = 26;
constexpr int kMargin = 8;
// A notch of the wheel shows this many times less or more of the map.
constexpr double kZoomPerNotch = 1.25;
constexpr double kWheelNotch = 120;
// The wheel counts as stopped when no notch has come for this long; the notches of a turn
// come some tens of milliseconds apart.
constexpr int kWheelPauseMs = 200;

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
    : setup_(QStringLiteral("Setup"), this),
      close_(QStringLiteral("Close"), this),
      earth_(LoadEarthImage(EarthImagePath())) {
  setCursor(Qt::OpenHandCursor);
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, kSea);
  setPalette(colours);
  QObject::connect(&setup_, &QPushButton::clicked, this, [call = std::move(onSetup)] { call(); });
  QObject::connect(&close_, &QPushButton::clicked, this, [call = std::move(onClose)] { call(); });
  wheelPause_.setSingleShot(true);
  wheelPause_.setInterval(kWheelPauseMs);
  QObject::connect(&wheelPause_, &QTimer::timeout, this, [this] { update(); });
}

void QvPanelWidget::Centre(double latitude, double longitude) {
  view_.Centre({latitude, longitude});
  update();
}

void QvPanelWidget::Span(double degrees) {
  view_.Span(degrees);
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

void QvPanelWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // While the wheel turns, each notch shows the world image at once, unfiltered; the smooth
  // picture, scaled anew at each notch, would take about a frame. It comes when the wheel stops.
  earth_.Draw(painter, view_, wheelPause_.isActive() ? EarthPicture::Quality::Fast : EarthPicture::Quality::Smooth);
  // The grid lines run along the pixels: drawn without antialiasing, a full-screen
  // graticule costs a fraction of a millisecond instead of several.
  if (graticule_) DrawGraticule(painter);
  DrawNotes(painter);
}

void QvPanelWidget::DrawGraticule(QPainter& painter) const {
  const QColor grid = earth_.IsEmpty() ? kGrid : kGridOnEarth;
  const QColor text = earth_.IsEmpty() ? kText : kTextOnEarth;
  const double step = GridStep(view_.Span());
  const GeoPoint centre = view_.Centre();
  const double halfHeight = height() / 2.0 * view_.DegreesPerPixel();
  const double halfWidth = width() / 2.0 * view_.DegreesPerPixel();
  painter.setFont(QFont(painter.font().family(), 8));

  for (double lat = std::ceil((centre.latitude - halfHeight) / step) * step; lat <= centre.latitude + halfHeight;
       lat += step) {
    if (lat < -90 || lat > 90) continue;
    const double y = view_.ToScreen({lat, centre.longitude}).y();
    DrawGridLine(painter, Qt::Horizontal, y, lat == 0 ? 2 : 1, grid, size());
    painter.setPen(text);
    if (labels_) painter.drawText(QPointF(4, y - 3), DegreeLabel(lat, 'N', 'S'));
  }
  // Meridians beyond the date line carry the longitude they have round the globe.
  for (double lon = std::ceil((centre.longitude - halfWidth) / step) * step; lon <= centre.longitude + halfWidth;
       lon += step) {
    const double x = view_.ToScreen({centre.latitude, lon}).x();
    const double label = std::remainder(lon, 360.0);
    DrawGridLine(painter, Qt::Vertical, x, label == 0 ? 2 : 1, grid, size());
    painter.setPen(text);
    if (labels_) painter.drawText(QPointF(x + 3, height() - 4), DegreeLabel(label, 'E', 'W'));
  }

  const QPointF middle = view_.ToScreen(centre);
  painter.setPen(QPen(Qt::red, 2));
  painter.drawLine(middle - QPointF(8, 0), middle + QPointF(8, 0));
  painter.drawLine(middle - QPointF(0, 8), middle + QPointF(0, 8));
}

void QvPanelWidget::DrawNotes(QPainter& painter) const {
  QStringList lines = notes_;
  lines.prepend(QStringLiteral("Centre: %1, %2")
                    .arg(DegreeLabel(CentreLatitude(), 'N', 'S'), DegreeLabel(CentreLongitude(), 'E', 'W')));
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
  view_.Size(size());
  const int top = kMargin;
  close_.setGeometry(width() - kMargin - kButtonWidth, top, kButtonWidth, kButtonHeight);
  setup_.setGeometry(width() - 2 * (kMargin + kButtonWidth), top, kButtonWidth, kButtonHeight);
}

void QvPanelWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  dragFrom_ = event->position();
  setCursor(Qt::ClosedHandCursor);
}

void QvPanelWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!dragFrom_) return QWidget::mouseMoveEvent(event);
  view_.Pan(event->position() - *dragFrom_);
  dragFrom_ = event->position();
  update();
}

void QvPanelWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !dragFrom_) return QWidget::mouseReleaseEvent(event);
  dragFrom_.reset();
  setCursor(Qt::OpenHandCursor);
}

void QvPanelWidget::wheelEvent(QWheelEvent* event) {
  const double notches = event->angleDelta().y() / kWheelNotch;
  if (notches == 0) return QWidget::wheelEvent(event);
  view_.Zoom(std::pow(kZoomPerNotch, -notches), event->position());
  wheelPause_.start();
  update();
}

}  // namespace qartoview
