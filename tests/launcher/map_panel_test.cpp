// The stand-in control's map panel as the user meets it: the world image under it, found
// through QARTOVIEW_EARTH_IMAGE here, a drag that pans, a wheel that zooms, and a panel
// without the image that still shows its sea.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <memory>
#include <string>

#include "launcher/qvpanel/QvPanelWidget.h"
#include "temp_folder.h"

namespace {

using qartoview::QvPanelWidget;

const QColor kWest(Qt::red);
const QColor kEast(Qt::blue);
const QColor kSea(0xE6, 0xF0, 0xFA);  // the panel's own background

class MapPanel : public testing::Test {
 protected:
  // A panel 400 x 200 pixels showing 40 degrees from top to bottom around 0, 0 (a fifth of
  // a degree a pixel), on a world image of `image`: west red, east blue.
  void Open(const std::string& image) {
    qputenv("QARTOVIEW_EARTH_IMAGE", QByteArray::fromStdString(image));
    panel_ = std::make_unique<QvPanelWidget>([] {}, [] {});
    qunsetenv("QARTOVIEW_EARTH_IMAGE");
    panel_->Features(false, false, false);
    panel_->Centre(0, 0);
    panel_->Span(40);
    panel_->resize(400, 200);
    panel_->show();
  }

  std::string HalvedWorld() {
    QImage world(360, 180, QImage::Format_RGB32);
    QPainter painter(&world);
    painter.fillRect(0, 0, 180, 180, kWest);
    painter.fillRect(180, 0, 180, 180, kEast);
    const std::string path = folder_ / "world.png";
    EXPECT_TRUE(world.save(QString::fromStdString(path)));
    return path;
  }

  QColor Shown(QPoint point) const { return panel_->grab().toImage().pixelColor(point); }

  void Mouse(QEvent::Type type, QPointF at, Qt::MouseButton button) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, panel_->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(panel_.get(), &event);
  }

  void Drag(QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton) {
    Mouse(QEvent::MouseButtonPress, from, button);
    Mouse(QEvent::MouseMove, (from + to) / 2, button);
    Mouse(QEvent::MouseMove, to, button);
    Mouse(QEvent::MouseButtonRelease, to, button);
  }

  void Wheel(QPointF at, int notches) {
    QWheelEvent event(at, panel_->mapToGlobal(at), QPoint(), QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(panel_.get(), &event);
  }

  launcher_test::TempFolder folder_;
  std::unique_ptr<QvPanelWidget> panel_;
};

TEST_F(MapPanel, DrawsTheWorldImageUnderItsCentre) {
  Open(HalvedWorld());
  EXPECT_EQ(Shown({150, 150}), kWest);
  EXPECT_EQ(Shown({250, 150}), kEast);
}

TEST_F(MapPanel, DraggingPansTheMapAndTheCentreFollows) {
  Open(HalvedWorld());
  const QPoint watched(250, 150);  // 10 E, 10 S
  ASSERT_EQ(Shown(watched), kEast);

  Drag({250, 150}, {350, 100});  // the map follows the pointer: the view goes 20 degrees west, 10 south
  EXPECT_DOUBLE_EQ(panel_->CentreLongitude(), -20);
  EXPECT_DOUBLE_EQ(panel_->CentreLatitude(), -10);
  EXPECT_EQ(Shown(watched), kWest) << "the same point of the panel shows 10 W now";

  // Other buttons leave the map where it is.
  Drag({250, 150}, {50, 150}, Qt::RightButton);
  EXPECT_DOUBLE_EQ(panel_->CentreLongitude(), -20);
}

TEST_F(MapPanel, TheWheelZoomsAroundThePointerWithinLimits) {
  Open(HalvedWorld());
  Wheel({200, 100}, 1);
  EXPECT_DOUBLE_EQ(panel_->Span(), 32);
  EXPECT_DOUBLE_EQ(panel_->CentreLongitude(), 0);

  // Out again around 16 E, a hundred pixels right of the centre, which stays under the pointer.
  Wheel({300, 100}, -1);
  EXPECT_DOUBLE_EQ(panel_->Span(), 40);
  EXPECT_NEAR(panel_->CentreLongitude(), 16 - 100 * 0.2, 1e-9);

  Wheel({200, 100}, -30);
  EXPECT_DOUBLE_EQ(panel_->Span(), qartoview::MapView::kMaxSpan);
  Wheel({200, 100}, 60);
  EXPECT_DOUBLE_EQ(panel_->Span(), qartoview::MapView::kMinSpan);
}

TEST_F(MapPanel, WithoutTheWorldImageShowsItsSea) {
  Open(folder_ / "no-such-world.jpg");
  EXPECT_EQ(Shown({150, 150}), kSea);
  EXPECT_EQ(Shown({250, 150}), kSea);
  Drag({250, 150}, {350, 150});
  EXPECT_DOUBLE_EQ(panel_->CentreLongitude(), -20);
}

}  // namespace
