// A repaint of the stand-in control's map panel at the size of a full-HD screen and of a 4K one, on Qt's off-screen
// platform (rendered into an image of the screen's format, as a backing store is), with the Blue Marble under the
// graticule: of a view that did not change; after a pan of a pixel, as a slow drag gives, and of 64 pixels, as a fast
// one does, at a span of the whole globe, of 40 degrees and of one degree; right after a notch of the wheel; and at a
// new scale, as when the wheel stops or the settings change the span, from the whole globe to 5 degrees. A frame at
// 60 Hz lasts 16.7 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWheelEvent>

#include "launcher/qvpanel/EarthPicture.h"
#include "launcher/qvpanel/QvPanelWidget.h"

namespace {

qartoview::QvPanelWidget* panel = nullptr;
QImage* frame = nullptr;

void Repaint() { panel->render(frame); }

// The screen's size from the first two arguments, around 0, 0.
void Prepare(benchmark::State& state, double span) {
  if (qartoview::LoadEarthImage(qartoview::EarthImagePath()).isNull()) {
    state.SkipWithError("no world image: install marble-data or set QARTOVIEW_EARTH_IMAGE");
  }
  const QSize screen(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  panel->resize(screen);
  *frame = QImage(screen, QImage::Format_RGB32);
  panel->Centre(0, 0);
  panel->Span(span);
  Repaint();
}

void Screens(benchmark::internal::Benchmark* bench) {
  bench->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
}

void RepaintUnchanged(benchmark::State& state) {
  Prepare(state, 40);
  for (auto _ : state) Repaint();
}
BENCHMARK(RepaintUnchanged)->Args({1920, 1080})->Args({3840, 2160})->Apply(Screens);

void RepaintAfterPan(benchmark::State& state) {
  const double span = static_cast<double>(state.range(2));
  Prepare(state, span);
  const double step = static_cast<double>(state.range(3)) * span / static_cast<double>(state.range(1));
  double longitude = 0;
  for (auto _ : state) {
    longitude += step;  // to the east
    panel->Centre(0, longitude);
    Repaint();
  }
}
BENCHMARK(RepaintAfterPan)
    ->ArgsProduct({{1920}, {1080}, {180, 40, 1}, {1, 64}})
    ->ArgsProduct({{3840}, {2160}, {40}, {1, 64}})
    ->Apply(Screens);

// A notch in and out in turn.
void RepaintAtNewScale(benchmark::State& state) {
  const double span = static_cast<double>(state.range(2));
  Prepare(state, span);
  bool in = false;
  for (auto _ : state) {
    in = !in;
    panel->Span(in ? span / 1.25 : span);
    Repaint();
  }
}
BENCHMARK(RepaintAtNewScale)->ArgsProduct({{1920}, {1080}, {180, 40, 5}})->Args({3840, 2160, 40})->Apply(Screens);

// Notches in and out in turn, around a point that moves a pixel each time, so that no view comes back.
void RepaintAfterZoomStep(benchmark::State& state) {
  Prepare(state, 40);
  int notch = 120;
  QPointF at(state.range(0) / 3.0, state.range(1) / 3.0);
  for (auto _ : state) {
    notch = -notch;
    at += QPointF(1, 1);
    QWheelEvent wheel(at, panel->mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(panel, &wheel);
    Repaint();
  }
  // The wheel's pause passes before the next benchmark.
  QElapsedTimer pause;
  pause.start();
  while (pause.elapsed() < 500) QApplication::processEvents(QEventLoop::AllEvents, 50);
}
BENCHMARK(RepaintAfterZoomStep)->Args({1920, 1080})->Args({3840, 2160})->Apply(Screens);

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  qartoview::QvPanelWidget widget([] {}, [] {});
  widget.Features(true, true, true);
  widget.show();
  QImage screen;
  panel = &widget;
  frame = &screen;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
