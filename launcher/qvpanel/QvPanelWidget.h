// What the stand-in map control shows: a picture of the earth with a labelled graticule
// around its centre, the control's settings, and its Setup and Close buttons. Dragging
// with the mouse pans the map; the wheel zooms it around the pointer.
#pragma once

#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "launcher/qvpanel/EarthPicture.h"
#include "launcher/qvpanel/MapView.h"

namespace qartoview {

class QvPanelWidget : public QWidget {
 public:
  QvPanelWidget(std::function<void()> onSetup, std::function<void()> onClose);

  void Centre(double latitude, double longitude);
  double CentreLatitude() const { return view_.Centre().latitude; }
  double CentreLongitude() const { return view_.Centre().longitude; }
  // Degrees of latitude from the top edge to the bottom edge.
  void Span(double degrees);
  double Span() const { return view_.Span(); }
  void Notes(QStringList lines);
  void Features(bool buttons, bool labels, bool graticule);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void DrawGraticule(QPainter& painter) const;
  void DrawNotes(QPainter& painter) const;

  QPushButton setup_;
  QPushButton close_;
  MapView view_;
  EarthPicture earth_;
  // Runs from each notch of the wheel until the wheel stops.
  QTimer wheelPause_;
  // Where the pointer was while the left button drags the map.
  std::optional<QPointF> dragFrom_;
  QStringList notes_;
  bool labels_ = true;
  bool graticule_ = true;
};

}  // namespace qartoview
