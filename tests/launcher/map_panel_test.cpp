// The stand-in control's map panel as the user meets it: the world image under it, found
// through QARTOVIEW_EARTH_IMAGE here, a drag that pans, a wheel that zooms, what they show
// against a panel opened where they lead, and a panel without the image that still shows
// its sea.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "launcher/qvpanel/QvPanelWidget.h"
#include "qt_test_support.h"
#include "temp_folder.h"

namespace {

using qartoview::GeoPoint;
using qartoview::QvPanelWidget;

const QColor kWest(Qt::red);
const QColor kEast(Qt::blue);
const QColor kSea(0xE6, 0xF0, 0xFA);  // the panel's own background

class MapPanel : public testing::Test {
 protected:
  // A panel 400 x 200 pixels showing 40 degrees from top to bottom around 0, 0 (a fifth of
  // a degree a pixel), on a world image of `image`: west red, east blue.
  void Open(const std::string& image) {
    image_ = image;
    panel_ = Panel(0, 0, 40);
  }

  std::unique_ptr<QvPanelWidget> Panel(double latitude, double longitude, double span) const {
    qputenv("QARTOVIEW_EARTH_IMAGE", QByteArray::fromStdString(image_));
    auto panel = std::make_unique<QvPanelWidget>([] {}, [] {});
    qunsetenv("QARTOVIEW_EARTH_IMAGE");
    panel->Features(false, false, false);
    panel->Centre(latitude, longitude);
    panel->Span(span);
    panel->resize(400, 200);
    panel->show();
    return panel;
  }

  // What a panel opened where the one under test is now shows.
  QImage FreshThere() const {
    return Panel(panel_->CentreLatitude(), panel_->CentreLongitude(), panel_->Span())->grab().toImage();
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

  // Waves of colour a few pixels of the image long, different along each axis and across.
  std::string DetailedWorld() {
    QImage world(720, 360, QImage::Format_RGB32);
    const auto wave = [](double phase) { return static_cast<int>(std::lround(127.5 + 127.5 * std::sin(phase))); };
    constexpr double kTurn = 2 * std::numbers::pi;
    for (int y = 0; y < world.height(); ++y) {
      for (int x = 0; x < world.width(); ++x) {
        world.setPixel(x, y, qRgb(wave(kTurn * x / 24), wave(kTurn * y / 18), wave(kTurn * (x + y) / 40)));
      }
    }
    const std::string path = folder_ / "detailed.png";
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
  std::string image_;
  std::unique_ptr<QvPanelWidget> panel_;
};

// Where `shown` is not `expected`: a pixel further than `levels` in a colour from each pixel
// around its place in `expected`, which may lie a pixel away (two panels round the place of
// the picture each to within half a pixel); empty when there is none.
std::string Unlike(const QImage& shown, const QImage& expected, int levels) {
  if (shown.size() != expected.size()) return "another size";
  const auto near = [levels](QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= levels && std::abs(qGreen(a) - qGreen(b)) <= levels &&
           std::abs(qBlue(a) - qBlue(b)) <= levels;
  };
  for (int y = 0; y < shown.height(); ++y) {
    for (int x = 0; x < shown.width(); ++x) {
      bool found = false;
      for (int dy = std::max(0, y - 1); dy <= std::min(shown.height() - 1, y + 1) && !found; ++dy) {
        for (int dx = std::max(0, x - 1); dx <= std::min(shown.width() - 1, x + 1) && !found; ++dx) {
          found = near(shown.pixel(x, y), expected.pixel(dx, dy));
        }
      }
      if (!found) {
        return QStringLiteral("at %1,%2: %3 where %4 was expected")
            .arg(x)
            .arg(y)
            .arg(QColor(shown.pixel(x, y)).name(), QColor(expected.pixel(x, y)).name())
            .toStdString();
      }
    }
  }
  return {};
}

// Colour levels within which two panels agree, where their filtering falls on other points.
constexpr int kLevels = 4;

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

TEST_F(MapPanel, APanShowsWhatAPanelOpenedThereShows) {
  struct Case {
    const char* what;
    GeoPoint from;
    double span;
    std::vector<QPointF> pointer;  // pressed at the first, moved through the others, released at the last
  };
  const std::vector<Case> cases{
      {"a few pixels", {0, 0}, 40, {{200, 100}, {201, 99}, {203, 98}}},
      {"across tiles", {10, 20}, 40, {{30, 20}, {130, 60}, {370, 180}}},
      {"across the date line", {0, 170}, 40, {{390, 100}, {250, 100}, {10, 110}}},
      {"to the north pole", {70, 0}, 40, {{200, 10}, {200, 100}, {210, 190}}},
      {"zoomed in", {-33.9, 18.4}, 1, {{100, 100}, {200, 150}, {300, 190}, {390, 150}}},
      {"the whole globe, reduced", {0, 0}, 180, {{300, 100}, {200, 100}, {100, 120}}},
  };
  Open(DetailedWorld());
  for (const Case& c : cases) {
    panel_ = Panel(c.from.latitude, c.from.longitude, c.span);
    const QImage before = panel_->grab().toImage();
    Mouse(QEvent::MouseButtonPress, c.pointer.front(), Qt::LeftButton);
    for (const QPointF& at : c.pointer) {
      Mouse(QEvent::MouseMove, at, Qt::LeftButton);
      panel_->grab();  // a repaint on the way, as a drag gives
    }
    Mouse(QEvent::MouseButtonRelease, c.pointer.back(), Qt::LeftButton);
    const QImage fresh = FreshThere();
    EXPECT_EQ(Unlike(panel_->grab().toImage(), fresh, kLevels), "") << c.what;
    EXPECT_NE(Unlike(before, fresh, kLevels), "") << c.what << ": the pan shows somewhere else";
  }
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

TEST_F(MapPanel, TheWheelShowsThePlaceAtOnceAndTheSmoothPictureWhenItStops) {
  Open(HalvedWorld());
  const QPoint watched(190, 150);  // 2 W, 10 S
  ASSERT_EQ(Shown(watched), kWest);
  Wheel({300, 100}, 1);  // around 20 E: the centre goes to 4 E, the point to 2.4 E
  EXPECT_EQ(Shown(watched), kEast) << "right after the notch";
  EXPECT_EQ(Shown({170, 150}), kWest) << "right after the notch";

  Open(DetailedWorld());
  ASSERT_EQ(Unlike(panel_->grab().toImage(), FreshThere(), kLevels), "");
  Wheel({300, 60}, 2);
  Wheel({100, 160}, -1);
  EXPECT_TRUE(launcher_test::RunEventsUntil([&] {
    return Unlike(panel_->grab().toImage(), FreshThere(), kLevels).empty();
  })) << Unlike(panel_->grab().toImage(), FreshThere(), kLevels);
}

TEST_F(MapPanel, WithoutTheWorldImageShowsItsSea) {
  Open(folder_ / "no-such-world.jpg");
  EXPECT_EQ(Shown({150, 150}), kSea);
  EXPECT_EQ(Shown({250, 150}), kSea);
  Drag({250, 150}, {350, 150});
  EXPECT_DOUBLE_EQ(panel_->CentreLongitude(), -20);
}

}  // namespace
