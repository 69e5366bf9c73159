// frmMain with the stand-in control in it: what the window does with the control
// when it loads, resizes, and closes on the control's request or the user's.
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "launcher/HostedControl.h"
#include "launcher/QtScreenMetrics.h"
#include "launcher/frmMain.h"
#include "launcher/modAppglobal.h"
#include "launcher/qvpanel/QvPanel.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComErrors.h"
#include "platform/profile/PrivateProfile.h"
#include "qt_test_support.h"
#include "temp_folder.h"

namespace {

using launcher_test::ReadBytes;
using launcher_test::RunEventsUntil;
using launcher_test::TempFolder;
using launcher_test::WriteBytes;
using platform::com::InvokeKind;
using platform::com::Variant;
using qartoview::QvPanel;
using qartoview::ReceivedCall;
using namespace qartodeck;

// Short names for the invoke kinds that the expected call records in the tests below are written
// with.
constexpr auto kPut = InvokeKind::PropertyPut;
constexpr auto kMethod = InvokeKind::Method;

// The stand-in, failing the one member a test names.
class FailingPanel : public QvPanel {
 public:
  explicit FailingPanel(int32_t failingDispid) : failingDispid_(failingDispid) {}
  // Raising before delegating means the failing call never reaches QvPanel::Invoke, so it is
  // missing from ReceivedCalls; the load-failure cases count only the calls answered before it.
  Variant Invoke(int32_t dispid, InvokeKind kind, std::span<Variant> args) override {
    if (dispid == failingDispid_) platform::com::RaiseComError(platform::com::kErrNoSuchMember, "QvPanel");
    return QvPanel::Invoke(dispid, kind, args);
  }

 private:
  int32_t failingDispid_;
};

// A window in a program folder named Launcher, so that the base folder is its parent.
class MainWindow : public testing::Test {
 protected:
  // errors.txt is then read from base_ itself, the parent of that program folder.
  void SetUp() override { modAppglobal::SetAppValues(base_.Path() + "Launcher"); }
  // The window may already have destroyed itself after a close, in which case the QPointer is null
  // and this delete does nothing.
  void TearDown() override { delete window_.data(); }

  // The setup flag is set before Show, which is where the load's calls to the control happen, as
  // the call-list tests expect. The window is kept in a QPointer so tests can watch it destroy
  // itself.
  frmMain& ShowWindow(bool setupMode = false) {
    auto* window = new frmMain();
    window->LoadSetup(setupMode);
    window->Show();
    window_ = window;
    return *window;
  }

  // Counts recorded calls of any invoke kind to one member.
  size_t CallsTo(int32_t dispid) const {
    return std::ranges::count_if(control_->ReceivedCalls(),
                                 [dispid](const auto& call) { return call.dispid == dispid; });
  }

  // Matches buttons by their visible text and takes the first one found. It throws if there is
  // none, so a test fails instead of clicking through a null pointer.
  QPushButton& PanelButton(const QString& text) const {
    for (auto* button : control_->ControlWidget()->findChildren<QPushButton*>()) {
      if (button->text() == text) return *button;
    }
    throw std::logic_error("no such button");
  }

  // True once the window object has been destroyed. The close tests need this because unloading
  // happens later from the event loop, not inside the click or close call.
  bool WindowUnloaded() {
    return RunEventsUntil([this] { return window_.isNull(); });
  }

  // Runs the event loop past the window's close delay.
  void RunPastCloseDelay() {
    // The predicate is never true, so this only pumps events for 250 ms and ignores the result.
    RunEventsUntil([] { return false; }, std::chrono::milliseconds(250));
  }

  // The X-axis ratio is used for both axes in the placement and design-size checks.
  float TwipsPerPixel() const { return QtScreenMetrics().TwipsPerPixelX(); }

  TempFolder base_;
  int32_t failingDispid_ = 0;
  // Filled by the registrar's factory each time the window creates the control, so it is empty
  // until ShowWindow runs.
  std::shared_ptr<QvPanel> control_;
  // The factory reads failingDispid_ when the control is created, so a test must set it before
  // ShowWindow. control_ and failingDispid_ are declared above this member so they exist before
  // the lambda can run.
  const platform::com::ClassRegistrar registrar_{std::string(kQvPanelProgId), "", [this] {
                                                   control_ = std::make_shared<FailingPanel>(failingDispid_);
                                                   return control_;
                                                 }};
  QPointer<frmMain> window_;
};

// Vector equality checks the whole sequence, so any extra, missing or reordered call to the
// control fails the test, not only a wrong value.
TEST_F(MainWindow, LoadConfiguresTheControlWithExactlyItsCallSites) {
  frmMain& window = ShowWindow();

  const std::vector<ReceivedCall> expected = {
      {kDispidHostKey, kPut, {Variant("QartoInternal")}},
      {kDispidNotifyMode, kPut, {Variant("SendMessage")}},
      {kDispidVersion, InvokeKind::PropertyGet, {}},
      {kDispidShowButtons, kPut, {Variant(true)}},
      {kDispidShowLabels, kPut, {Variant(true)}},
      {kDispidShowGraticule, kPut, {Variant(true)}},
      {kDispidLoadSettings, kMethod, {Variant("Qartoview.ini"), Variant(true)}},
      {kDispidEnableActions, kMethod, {Variant(true)}},
  };
  EXPECT_EQ(control_->ReceivedCalls(), expected);
  EXPECT_EQ(window.windowTitle().toStdString(), "Qartoview Launcher v" + std::string(qartoview::kQvPanelVersion));
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.findChild<QPushButton*>("cmdTest")->isHidden());
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor(Qt::white));
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_FALSE(ReadBytes(base_ / "errors.txt"));
}

TEST_F(MainWindow, OpensInItsDesignSizeWithoutSavedPlacement) {
  const frmMain& window = ShowWindow();
  // The design size is held in twips; at 15 twips per pixel, for example, it comes to 728 x 520
  // pixels.
  EXPECT_EQ(window.size(), QSize(TwipsToPixels(10920, TwipsPerPixel()), TwipsToPixels(7800, TwipsPerPixel())));
}

TEST_F(MainWindow, LoadRestoresTheSavedPlacement) {
  const float twips = TwipsPerPixel();
  // The placement is stored as "left,top,width,height" in twips, truncated with int; at 15 twips
  // per pixel, 120 pixels is written as 1800 and must load back as 120.
  const std::string position = std::to_string(int(120 * twips)) + "," + std::to_string(int(80 * twips)) + "," +
                               std::to_string(int(500 * twips)) + "," + std::to_string(int(320 * twips));
  WriteBytes(modAppglobal::AppIniPath(), "[FormPosition]\nfrmMain_Position=" + position + "\nfrmMain_Maximized=0\n");

  const frmMain& window = ShowWindow();
  EXPECT_EQ(window.pos(), QPoint(120, 80));
  EXPECT_EQ(window.size(), QSize(500, 320));
}

TEST_F(MainWindow, LoadRestoresTheMaximizedState) {
  // Only the maximized flag is checked here; the position values just have to be readable.
  WriteBytes(modAppglobal::AppIniPath(), "[FormPosition]\nfrmMain_Position=1500,1500,6000,4500\nfrmMain_Maximized=1\n");
  const frmMain& window = ShowWindow();
  EXPECT_TRUE(window.isMaximized());
}

TEST_F(MainWindow, ControlFillsTheInnerAreaOnEveryResize) {
  frmMain& window = ShowWindow();
  // The sizes first shrink and then grow, so the control must follow in both directions, always
  // anchored at the origin.
  for (const QSize size : {QSize(640, 480), QSize(300, 200), QSize(1000, 700)}) {
    window.resize(size);
    EXPECT_EQ(control_->ControlWidget()->geometry(), QRect(QPoint(0, 0), window.size()));
  }
}

TEST_F(MainWindow, CloseButtonPressedTwiceUnloadsOnceLaterWithoutSaving) {
  const std::string saved = "[FormPosition]\nfrmMain_Position=1500,1500,6000,4500\nfrmMain_Maximized=0\n";
  WriteBytes(modAppglobal::AppIniPath(), saved);
  ShowWindow();

  // The second press comes before any unload has run. The test then checks that the close is
  // deferred out of the control's event and that it still shuts the control down exactly once.
  PanelButton("Close").click();
  PanelButton("Close").click();
  ASSERT_FALSE(window_.isNull()) << "closed inside the control's event";
  EXPECT_EQ(CallsTo(kDispidShutdown), 0U);

  ASSERT_TRUE(WindowUnloaded());
  EXPECT_EQ(CallsTo(kDispidShutdown), 1U);
  // The file is byte-identical afterwards, so a close the control asks for does not write the
  // placement.
  EXPECT_EQ(ReadBytes(modAppglobal::AppIniPath()), saved);
}

TEST_F(MainWindow, UserCloseSavesThePlacement) {
  frmMain& window = ShowWindow();
  window.move(40, 30);
  window.resize(600, 400);
  const QRect placement(window.pos(), window.size());

  window.close();
  ASSERT_TRUE(WindowUnloaded());
  EXPECT_EQ(CallsTo(kDispidShutdown), 1U);

  const float twips = TwipsPerPixel();
  const std::string ini = modAppglobal::AppIniPath();
  std::vector<float> numbers;
  const std::string position = platform::GetPrivateProfileString("FormPosition", "frmMain_Position", "", ini);
  // The saved position is parsed back with toFloat and compared exactly with pixel times twips, so
  // the window must write these products without rounding them to whole twips.
  for (const QString& piece : QString::fromStdString(position).split(',')) numbers.push_back(piece.toFloat());
  const std::vector<float> expected = {placement.x() * twips, placement.y() * twips, placement.width() * twips,
                                       placement.height() * twips};
  EXPECT_EQ(numbers, expected) << position;
  EXPECT_EQ(platform::GetPrivateProfileString("FormPosition", "frmMain_Maximized", "", ini), "0");
}

struct LoadFailureCase {
  int32_t dispid;
  int step;
  // Each value follows from the expected load order: HostKey is the first call (0 before it),
  // Version the third (2), LoadSettings the seventh (6) and EnableActions the eighth (7).
  size_t callsBefore;  // the calls the control answered before the failing one
};

// Lets GoogleTest name each parameter by its step instead of dumping raw bytes.
void PrintTo(const LoadFailureCase& c, std::ostream* out) { *out << "step " << c.step; }

class MainWindowLoadFailure : public MainWindow, public testing::WithParamInterface<LoadFailureCase> {};

// The steps after the failing one are skipped, the report names the step, and the
// window still opens with what the steps before had set.
TEST_P(MainWindowLoadFailure, IsLoggedWithItsStepAndTheWindowStillOpens) {
  // The file asks for a maximized window. Because the window must come up not maximized, restoring
  // the placement is one of the steps the failure skips.
  WriteBytes(modAppglobal::AppIniPath(), "[FormPosition]\nfrmMain_Position=1500,1500,6000,4500\nfrmMain_Maximized=1\n");
  failingDispid_ = GetParam().dispid;
  const frmMain& window = ShowWindow();

  EXPECT_EQ(control_->ReceivedCalls().size(), GetParam().callsBefore);
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isMaximized()) << "the placement was restored after the failure";
  EXPECT_EQ(window.windowTitle().startsWith("Qartoview Launcher v"), GetParam().step > 60);

  const auto log = ReadBytes(base_ / "errors.txt");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("Number: 438 "), std::string::npos) << *log;
  EXPECT_NE(log->find("  Call Stack: frmMain.Form_Load()  at Line " + std::to_string(GetParam().step) + " -"),
            std::string::npos)
      << *log;
}

INSTANTIATE_TEST_SUITE_P(Steps, MainWindowLoadFailure,
                         testing::Values(LoadFailureCase{kDispidHostKey, 40, 0}, LoadFailureCase{kDispidVersion, 60, 2},
                                         LoadFailureCase{kDispidLoadSettings, 100, 6},
                                         LoadFailureCase{kDispidEnableActions, 110, 7}));

struct ActionCase {
  bool setupMode;
  int32_t action;
  size_t setupCalls;
};

void PrintTo(const ActionCase& c, std::ostream* out) {
  *out << "action " << c.action << (c.setupMode ? " in setup mode" : "");
}

class MainWindowAction : public MainWindow, public testing::WithParamInterface<ActionCase> {};

// Any action other than kActionSetup, or any action outside setup mode, must neither open setup
// nor log an error. Running past the close delay shows that no deferred close was queued either.
TEST_P(MainWindowAction, OpensTheControlSetupOnlyForActionZeroInSetupMode) {
  ShowWindow(GetParam().setupMode);
  control_->RaiseAction(GetParam().action);
  RunPastCloseDelay();
  EXPECT_EQ(CallsTo(kDispidShowSetup), GetParam().setupCalls);
  EXPECT_FALSE(window_.isNull());
  EXPECT_FALSE(ReadBytes(base_ / "errors.txt"));
}

INSTANTIATE_TEST_SUITE_P(Actions, MainWindowAction,
                         testing::Values(ActionCase{true, kActionSetup, 1}, ActionCase{false, kActionSetup, 0},
                                         ActionCase{true, 1, 0}, ActionCase{true, 254, 0}, ActionCase{false, -1, 0}));

// The log names the action handler with actionNum=0, the same action kActionSetup raises, and the
// window survives the failed call.
TEST_F(MainWindow, FailedSetupIsLoggedWithTheAction) {
  failingDispid_ = kDispidShowSetup;
  ShowWindow(true);
  control_->RaiseAction(kActionSetup);

  const auto log = ReadBytes(base_ / "errors.txt");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("  Call Stack: frmMain.QvPanel1_Action(actionNum=0)  at Line 90 -"), std::string::npos) << *log;
  EXPECT_FALSE(window_.isNull());
}

TEST_F(MainWindow, SetupButtonInSetupModeOpensTheControlSetup) {
  ShowWindow(true);
  PanelButton("Setup").click();
  EXPECT_EQ(CallsTo(kDispidShowSetup), 1U);
}

TEST_F(MainWindow, HiddenTestButtonCentresTheMap) {
  frmMain& window = ShowWindow();
  // The button is hidden but can still be clicked from code. Only the last recorded call is
  // compared, so the load's earlier calls do not matter here.
  window.findChild<QPushButton*>("cmdTest")->click();
  const ReceivedCall expected{
      kDispidCentreOn, kMethod, {Variant(51.4833333333333), Variant(-0.491666666666667), Variant(0.0)}};
  EXPECT_EQ(control_->ReceivedCalls().back(), expected);
}

// Without the control library the window still opens, and the load's failure is
// reported at the step that needed the control.
TEST(MainWindowWithoutControl, OpensAndLogsTheFailedLoad) {
  const TempFolder base;
  // Without the fixture's program-folder suffix, errors.txt and Qartodeck.ini land directly in
  // base. The variable below points the control lookup at a library that does not exist.
  modAppglobal::SetAppValues(base.Path());
  qputenv("QARTODECK_CONTROL", QByteArray::fromStdString(base / "missing/Qartoview.so"));

  const QPointer<frmMain> window = new frmMain();
  // LoadSetup is not called, so this path loads with the window's own default mode.
  window->Show();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Qartoview Container"));
  EXPECT_TRUE(window->findChild<QPushButton*>("cmdTest")->isHidden());

  const auto log = ReadBytes(base / "errors.txt");
  ASSERT_TRUE(log);
  // The log entries end lines with "\r\n", so the search includes it.
  EXPECT_NE(log->find("Method: frmMain.Form_Load \r\n"), std::string::npos) << *log;
  EXPECT_NE(log->find("Number: 48 "), std::string::npos) << *log;
  EXPECT_NE(log->find("  Call Stack: frmMain.Form_Load()  at Line 30 -"), std::string::npos) << *log;

  window->close();
  EXPECT_TRUE(RunEventsUntil([&window] { return window.isNull(); }));
  // The file's existence shows that a user close still writes the placement even though the
  // control never loaded.
  EXPECT_TRUE(ReadBytes(base / "Qartodeck.ini"));
  qunsetenv("QARTODECK_CONTROL");
}

}  // namespace
