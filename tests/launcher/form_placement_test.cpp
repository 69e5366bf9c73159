// Saving and restoring a window's placement, with a fake window on a fake screen of
// 1920 x 1080 pixels at 15 twips per pixel (28800 x 16200 twips).
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/modFormSetting.h"
#include "launcher/modINI.h"
#include "temp_folder.h"

namespace {

using launcher_test::ReadBytes;
using launcher_test::TempFolder;
using launcher_test::WriteBytes;
using qartodeck::BorderStyle;
using qartodeck::WindowState;

// A recorded Move call. Width and height stay empty for the two-argument form, so a position-only
// move can be told apart from one that also resizes.
struct MoveCall {
  float left, top;
  std::optional<float> width, height;
  bool operator==(const MoveCall&) const = default;
};

// Lets gtest print MoveCall values in failure messages. A height of -1 is printed if only the
// width is present.
void PrintTo(const MoveCall& m, std::ostream* out) {
  *out << "Move(" << m.left << ", " << m.top;
  if (m.width) *out << ", " << *m.width << ", " << m.height.value_or(-1);
  *out << ")";
}

// Records what restoring asks of a window instead of moving anything. The field defaults are the
// placement a window has when nothing is applied.
class FakeWindow : public qartodeck::FormWindow {
 public:
  std::string name = "frmMain";
  float left = 60, top = 345, width = 10920, height = 7800;
  qartodeck::WindowState state = qartodeck::WindowState::Normal;
  qartodeck::BorderStyle border = qartodeck::BorderStyle::Sizable;
  // When set, each of the four position getters throws, imitating a window that can no longer be
  // read.
  bool failPositionReads = false;
  std::vector<MoveCall> moves;
  std::vector<qartodeck::WindowState> statesSet;

  std::string Name() const override { return name; }
  float Left() const override { return Read(left); }
  float Top() const override { return Read(top); }
  float Width() const override { return Read(width); }
  float Height() const override { return Read(height); }
  qartodeck::WindowState WindowState() const override { return state; }
  // The setter only records the request and never changes state. Assertions therefore look at
  // statesSet, not state.
  void WindowState(qartodeck::WindowState value) override { statesSet.push_back(value); }
  qartodeck::BorderStyle BorderStyle() const override { return border; }
  void Move(float l, float t) override { moves.push_back({l, t, std::nullopt, std::nullopt}); }
  void Move(float l, float t, float w, float h) override { moves.push_back({l, t, w, h}); }

 private:
  float Read(float value) const {
    if (failPositionReads) throw std::runtime_error("window gone");
    return value;
  }
};

class FakeScreen : public qartodeck::ScreenMetrics {
 public:
  bool fail = false;
  int32_t VirtualScreenWidth() const override { return Check(1920); }
  int32_t VirtualScreenHeight() const override { return Check(1080); }
  float TwipsPerPixelX() const override { return 15; }
  float TwipsPerPixelY() const override { return 15; }

 private:
  // With fail set, both screen-size getters throw, while the twips-per-pixel getters still answer.
  int32_t Check(int32_t value) const {
    if (fail) throw std::runtime_error("no screen");
    return value;
  }
};

// Builds the INI text that restoring reads. The position is "left,top,width,height" in twips, and
// the maximized flag is stored separately. Both keys carry the window's name as a prefix.
std::string IniWith(const std::string& position, const std::string& maximized) {
  return "[FormPosition]\nfrmMain_Position=" + position + "\nfrmMain_Maximized=" + maximized + "\n";
}

MoveCall Sized(float l, float t, float w, float h) { return {l, t, w, h}; }

// A null ini means no file is written at all. maximized expects exactly one WindowState(Maximized)
// request, and moves expects the exact Move calls in order.
struct RestoreCase {
  std::string name;
  std::optional<std::string> ini;
  BorderStyle border;
  std::vector<MoveCall> moves;
  bool maximized;
};

void PrintTo(const RestoreCase& c, std::ostream* out) { *out << c.name; }

class RestoreFormPlacementTest : public testing::TestWithParam<RestoreCase> {};

// Worked limits from the cases: a top of 16201 exceeds the 16200-twip screen height and becomes
// 100, while 16200 is kept. A left of -500 with width 300 puts the right edge at -200, so left
// becomes 100. With -100 the right edge is at +200, so it is kept. A width of 30000 exceeds 28800
// and becomes 14400, half the screen. A height of 17000 becomes 8100.
TEST_P(RestoreFormPlacementTest, applies_the_saved_placement_by_the_rules) {
  const RestoreCase& c = GetParam();
  TempFolder folder;
  const std::string path = folder / "Qartodeck.ini";
  if (c.ini) WriteBytes(path, *c.ini);
  FakeWindow window;
  window.border = c.border;
  // Both adjustments are zero here, so the stored width and height reach Move unchanged unless a
  // screen rule changes them.
  modFormSetting::RestoreFormPlacement(path, window, 0, 0, FakeScreen());
  EXPECT_EQ(window.moves, c.moves);
  // A Fixed border gets only the two-argument Move. The over-wide 30000 is then never applied or
  // halved.
  EXPECT_EQ(window.statesSet,
            c.maximized ? std::vector<WindowState>{WindowState::Maximized} : std::vector<WindowState>{});
}

constexpr BorderStyle kSizable = BorderStyle::Sizable;

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreFormPlacementTest,
    testing::Values(
        RestoreCase{"missing_file", std::nullopt, kSizable, {}, false},
        RestoreCase{"missing_key", "[FormPosition]\nfrmMain_Maximized=1\n", kSizable, {}, false},
        RestoreCase{"three_pieces", IniWith("1,2,3", "1"), kSizable, {}, false},
        RestoreCase{"five_pieces", IniWith("1,2,3,4,5", "1"), kSizable, {}, false},
        RestoreCase{"piece_not_a_number", IniWith("1,2,x,4", "1"), kSizable, {}, false},
        RestoreCase{"empty_piece", IniWith("1,,3,4", "0"), kSizable, {}, false},
        RestoreCase{"maximized_wins_over_position", IniWith("1440,720,6000,4000", "1"), kSizable,
                    {}, true},
        RestoreCase{"maximized_flag_trimmed", IniWith("1440,720,6000,4000", " 1 // saved"),
                    kSizable, {}, true},
        RestoreCase{"applied_as_stored", IniWith("1440,720,6000,4000", "0"), kSizable,
                    {Sized(1440, 720, 6000, 4000)}, false},
        RestoreCase{"fraction_of_a_twip_kept", IniWith("1440.5,720,6000,4000", "0"), kSizable,
                    {Sized(1440.5f, 720, 6000, 4000)}, false},
        RestoreCase{"top_below_screen_becomes_100", IniWith("1440,16201,6000,4000", "0"),
                    kSizable, {Sized(1440, 100, 6000, 4000)}, false},
        RestoreCase{"top_on_lower_edge_kept", IniWith("1440,16200,6000,4000", "0"), kSizable,
                    {Sized(1440, 16200, 6000, 4000)}, false},
        RestoreCase{"left_beyond_screen_becomes_100", IniWith("28801,720,6000,4000", "0"),
                    kSizable, {Sized(100, 720, 6000, 4000)}, false},
        RestoreCase{"left_minus_500_width_300_becomes_100", IniWith("-500,720,300,4000", "0"),
                    kSizable, {Sized(100, 720, 300, 4000)}, false},
        RestoreCase{"left_minus_100_width_300_kept", IniWith("-100,720,300,4000", "0"), kSizable,
                    {Sized(-100, 720, 300, 4000)}, false},
        RestoreCase{"negative_top_kept", IniWith("1440,-300,6000,4000", "0"), kSizable,
                    {Sized(1440, -300, 6000, 4000)}, false},
        RestoreCase{"too_wide_becomes_half_screen", IniWith("0,0,30000,4000", "0"), kSizable,
                    {Sized(0, 0, 14400, 4000)}, false},
        RestoreCase{"too_high_becomes_half_screen", IniWith("0,0,6000,17000", "0"), kSizable,
                    {Sized(0, 0, 6000, 8100)}, false},
        RestoreCase{"fixed_frame_moves_only", IniWith("1440,720,30000,4000", "0"),
                    BorderStyle::Fixed, {MoveCall{1440, 720, std::nullopt, std::nullopt}},
                    false}),
    [](const testing::TestParamInfo<RestoreCase>& info) { return info.param.name; });
// clang-format on

// The moves a window is given when restored from a valid, not maximized placement.
std::vector<MoveCall> MovesRestoring(const std::string& position, int32_t widthAdjust, int32_t heightAdjust,
                                     const FakeScreen& screen) {
  // Writes a not-maximized placement, restores it with the given adjustments and screen, and
  // returns the recorded Move calls.
  TempFolder folder;
  const std::string path = folder / "Qartodeck.ini";
  WriteBytes(path, IniWith(position, "0"));
  FakeWindow window;
  modFormSetting::RestoreFormPlacement(path, window, widthAdjust, heightAdjust, screen);
  return window.moves;
}

// The adjustments are subtracted from the stored size: 6000 - 120 = 5880 and 4000 - (-60) = 4060.
TEST(RestoreFormPlacementRulesTest, adjustments_come_off_the_stored_size) {
  EXPECT_EQ(MovesRestoring("1440,720,6000,4000", 120, -60, FakeScreen()),
            std::vector<MoveCall>{Sized(1440, 720, 5880, 4060)});
}

// A screen that throws counts as 0 x 0 twips. Left and top then lie beyond it and become 100, and
// width and height, being over half of zero, become 0.
TEST(RestoreFormPlacementRulesTest, unreadable_screen_counts_as_zero_size) {
  FakeScreen screen;
  screen.fail = true;
  EXPECT_EQ(MovesRestoring("1440,720,6000,4000", 0, 0, screen), std::vector<MoveCall>{Sized(100, 100, 0, 0)});
}

// The file holds only frmMain keys. A window with another name finds none, so it is neither moved
// nor maximized.
TEST(RestoreFormPlacementRulesTest, keys_belong_to_the_window_name) {
  TempFolder folder;
  const std::string path = folder / "Qartodeck.ini";
  WriteBytes(path, IniWith("1440,720,6000,4000", "1"));
  FakeWindow other;
  other.name = "frmOther";
  modFormSetting::RestoreFormPlacement(path, other, 0, 0, FakeScreen());
  EXPECT_TRUE(other.moves.empty());
  EXPECT_TRUE(other.statesSet.empty());
}

// Saving clamps nothing: a left beyond the screen, a negative top and a fractional width are
// stored as read. The new section follows the existing one after a blank line, and the other
// section's keys are kept.
TEST(SaveFormPlacementTest, writes_position_in_twips_and_the_maximized_flag) {
  TempFolder folder;
  const std::string path = folder / "Qartodeck.ini";
  WriteBytes(path, "[Other]\nkept=1\n");
  FakeWindow window;
  window.left = 100000;
  window.top = -345;
  window.width = 6000.5f;
  window.height = 4000;
  modFormSetting::SaveFormPlacement(path, window);
  EXPECT_EQ(ReadBytes(path),
            "[Other]\nkept=1\n\n[FormPosition]\nfrmMain_Position=100000,-345,6000.5,4000\n"
            "frmMain_Maximized=0\n");

  // A maximized window stores the flag as "1".
  window.state = WindowState::Maximized;
  modFormSetting::SaveFormPlacement(path, window);
  EXPECT_EQ(modINI::ReadINI(path, "FormPosition", "frmMain_Maximized", ""), "1");
}

// When the position cannot be read, the old Position key is removed rather than left stale. The
// maximized flag is still written from the Normal state.
TEST(SaveFormPlacementTest, unreadable_position_removes_the_key) {
  TempFolder folder;
  const std::string path = folder / "Qartodeck.ini";
  WriteBytes(path, IniWith("1,2,3,4", "1"));
  FakeWindow window;
  window.failPositionReads = true;
  modFormSetting::SaveFormPlacement(path, window);
  EXPECT_EQ(ReadBytes(path), "[FormPosition]\nfrmMain_Maximized=0\n");
}

// A full save-then-restore cycle. The fractional top of 1500.25 has to survive the text form.
TEST(SaveFormPlacementTest, saved_placement_restores_the_same_window) {
  TempFolder folder;
  const std::string path = folder / "Qartodeck.ini";
  FakeWindow saved;
  saved.left = 2000;
  saved.top = 1500.25f;
  saved.width = 9000;
  saved.height = 6000;
  modFormSetting::SaveFormPlacement(path, saved);
  FakeWindow restored;
  modFormSetting::RestoreFormPlacement(path, restored, 0, 0, FakeScreen());
  EXPECT_EQ(restored.moves, std::vector<MoveCall>{Sized(2000, 1500.25f, 9000, 6000)});
}

}  // namespace
