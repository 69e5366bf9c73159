#include "launcher/modFormSetting.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "launcher/modINI.h"
#include "platform/com/TextFunctions.h"
#include "platform/com/Variant.h"

namespace modFormSetting {
namespace {

using qartodeck::BorderStyle;
using qartodeck::WindowState;

constexpr const char* kSection = "FormPosition";
constexpr const char* kPositionSuffix = "_Position";
constexpr const char* kMaximizedSuffix = "_Maximized";
constexpr float kOffScreenCorrection = 100;  // twips from the screen's left or top edge

// Runs one step; a failure only skips that step.
template <class Step>
void Attempt(Step step) {
  try {
    step();
  } catch (...) {
  }
}

// The shortest decimal text that reads back as the same value, never in exponent form.
std::string TwipsText(float value) {
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  return std::string(text, written.ptr);
}

bool IsNumber(std::string_view piece) { return platform::com::Variant(std::string(piece)).IsNumeric(); }

float SingleOrZero(std::string_view piece) {
  float value = 0;
  Attempt([&] { value = platform::com::Variant(std::string(piece)).ToSingle(); });
  return value;
}

struct ScreenSize {
  double width = 0;
  double height = 0;
};

// The virtual screen in twips; a measure that cannot be read counts as 0.
ScreenSize VirtualScreenOf(const qartodeck::ScreenMetrics& screen) {
  ScreenSize size;
  Attempt([&] { size.width = screen.VirtualScreenWidth() * double{screen.TwipsPerPixelX()}; });
  Attempt([&] { size.height = screen.VirtualScreenHeight() * double{screen.TwipsPerPixelY()}; });
  return size;
}

// A sizable window gets the size too, at most half the screen when it would not fit.
void MoveWithinScreen(qartodeck::FormWindow& form, float left, float top, float width, float height,
                      const ScreenSize& screen) {
  // A frame style that cannot be read counts as fixed: the size stays.
  BorderStyle border = BorderStyle::Fixed;
  Attempt([&] { border = form.BorderStyle(); });
  if (border != BorderStyle::Sizable) {
    Attempt([&] { form.Move(left, top); });
    return;
  }
  const float newWidth = screen.width < width ? static_cast<float>(screen.width / 2) : width;
  const float newHeight = screen.height < height ? static_cast<float>(screen.height / 2) : height;
  Attempt([&] { form.Move(left, top, newWidth, newHeight); });
}

}  // namespace

void SaveFormPlacement(const std::string& iniFilePath, qartodeck::FormWindow& form) {
  std::string name;
  Attempt([&] { name = form.Name(); });
  std::optional<std::string> position;
  Attempt([&] {
    position = TwipsText(form.Left()) + "," + TwipsText(form.Top()) + "," + TwipsText(form.Width()) + "," +
               TwipsText(form.Height());
  });
  modINI::WriteINI(iniFilePath, kSection, name + kPositionSuffix, position);
  // A state that cannot be read is saved as not maximized.
  bool maximized = false;
  Attempt([&] { maximized = form.WindowState() == WindowState::Maximized; });
  modINI::WriteINI(iniFilePath, kSection, name + kMaximizedSuffix, std::string(maximized ? "1" : "0"));
}

void RestoreFormPlacement(const std::string& iniFilePath, qartodeck::FormWindow& form, int32_t widthAdjust,
                          int32_t heightAdjust, const qartodeck::ScreenMetrics& screen) {
  const ScreenSize virtualScreen = VirtualScreenOf(screen);
  std::string name;
  Attempt([&] { name = form.Name(); });
  const std::string position = modINI::ReadINI(iniFilePath, kSection, name + kPositionSuffix, "");
  const std::vector<std::string_view> pieces = platform::com::Split(position, ',');
  if (pieces.size() != 4 || !std::ranges::all_of(pieces, IsNumber)) return;

  if (modINI::ReadINI(iniFilePath, kSection, name + kMaximizedSuffix, "0") == "1") {
    Attempt([&] { form.WindowState(WindowState::Maximized); });
    return;
  }

  float left = SingleOrZero(pieces[0]);
  float top = SingleOrZero(pieces[1]);
  const float width = SingleOrZero(pieces[2]) - static_cast<float>(widthAdjust);
  const float height = SingleOrZero(pieces[3]) - static_cast<float>(heightAdjust);
  if (top > virtualScreen.height) top = kOffScreenCorrection;
  if (left > virtualScreen.width || left + width < 0) left = kOffScreenCorrection;
  MoveWithinScreen(form, left, top, width, height, virtualScreen);
}

}  // namespace modFormSetting
