// What the stand-in map control shows: a plain map panel with a labelled graticule
// around its centre, the control's settings, and its Setup and Close buttons.
#pragma once

#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace qartoview {

class QvPanelWidget : public QWidget {
 public:
  QvPanelWidget(std::function<void()> onSetup, std::function<void()> onClose);

  void Centre(double latitude, double longitude);
  double CentreLatitude() const { return latitude_; }
  double CentreLongitude() const { return longitude_; }
  // Degrees of latitude from the top edge to the bottom edge.
  void Span(double degrees);
  void Notes(QStringList lines);
  void Features(bool buttons, bool labels, bool graticule);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void DrawGraticule(QPainter& painter) const;
  void DrawNotes(QPainter& painter) const;
  QPointF ToScreen(double latitude, double longitude) const;
  double DegreesPerPixel() const;

  QPushButton setup_;
  QPushButton close_;
  double latitude_ = 0;
  double longitude_ = 0;
  double span_ = 20;
  QStringList notes_;
  bool labels_ = true;
  bool graticule_ = true;
};

}  // namespace qartoview
