// A repaint of the stand-in control's map panel at the size of a full-HD screen, on Qt's
// off-screen platform (rendered into an image of the screen's format, as a backing store is), with the Blue Marble
// under the graticule: after a pan, when the world image is cut out and scaled again, at a span of the whole globe, of
// 40 degrees and of one degree; and of a view that did not change, which reuses the scaled picture. A frame at 60 Hz
// lasts 16.7 ms.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include "launcher/qvpanel/EarthPicture.h"
#include "launcher/qvpanel/QvPanelWidget.h"

namespace {

qartoview::QvPanelWidget* panel = nullptr;
QImage* frame = nullptr;

void Repaint() { panel->render(frame); }

void Prepare(benchmark::State& state, double span) {
  if (qartoview::LoadEarthImage(qartoview::EarthImagePath()).isNull()) {
    state.SkipWithError("no world image: install marble-data or set QARTOVIEW_EARTH_IMAGE");
  }
  panel->Centre(0, 0);
  panel->Span(span);
  Repaint();
}

void RepaintAfterPan(benchmark::State& state) {
  const double span = static_cast<double>(state.range(0));
  Prepare(state, span);
  double longitude = 0;
  for (auto _ : state) {
    longitude += span / 1080;  // a pixel to the east
    panel->Centre(0, longitude);
    Repaint();
  }
}
BENCHMARK(RepaintAfterPan)
    ->Arg(180)
    ->Arg(40)
    ->Arg(10)
    ->Arg(1)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void RepaintUnchanged(benchmark::State& state) {
  Prepare(state, 40);
  for (auto _ : state) Repaint();
}
BENCHMARK(RepaintUnchanged)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  qartoview::QvPanelWidget widget([] {}, [] {});
  widget.Features(true, true, true);
  widget.resize(1920, 1080);
  widget.show();
  QImage screen(widget.size(), QImage::Format_RGB32);
  panel = &widget;
  frame = &screen;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
