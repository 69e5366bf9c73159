// The stand-in map control on its own: its settings file, its Action event and its
// kiosk close.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QPushButton>

#include <sys/stat.h>

#include <span>
#include <vector>

#include "launcher/HostedControl.h"
#include "launcher/qvpanel/QvPanel.h"
#include "qt_test_support.h"
#include "support/OrdinaryUser.h"
#include "temp_folder.h"

namespace {

using launcher_test::RunEventsUntil;
using launcher_test::TempFolder;
using launcher_test::WriteBytes;
using platform::com::Variant;
using qartoview::QvPanel;

// Each test gets a new QvPanel and a fresh folder, and records the action code of every Action
// event in order, so tests can compare whole sequences of codes.
class StandInControl : public testing::Test {
 protected:
  void SetUp() override {
    // Events other than the Action dispid are ignored, and args[0] is read as a long, so an Action
    // event is expected to carry at least one argument.
    control_->Events().Attach([this](int32_t dispid, std::span<Variant> args) {
      if (dispid == qartodeck::kDispidAction) actions_.push_back(args[0].ToLong());
    });
  }

  // Clicks every push button among the control widget's descendants whose text matches exactly; a
  // text that matches none clicks nothing, and two matching buttons would both be clicked.
  void Click(const QString& text) {
    for (auto* button : control_->ControlWidget()->findChildren<QPushButton*>()) {
      if (button->text() == text) button->click();
    }
  }

  TempFolder folder_;
  std::shared_ptr<QvPanel> control_ = std::make_shared<QvPanel>();
  std::vector<int32_t> actions_;
};

TEST_F(StandInControl, AppliesItsSettingsFileWhenAsked) {
  const std::string settings = folder_ / "Qartoview.ini";
  WriteBytes(settings, "[QvPanel]\nLatitude=51.5\nLongitude=-0.125\n");
  auto* map = static_cast<qartoview::QvPanelWidget*>(control_->ControlWidget());

  // Passing false only records the path: the map centre stays at 0 until the file is applied.
  control_->LoadSettings(settings, false);
  EXPECT_EQ(control_->SettingsFile(), settings);
  EXPECT_EQ(map->CentreLatitude(), 0);

  // Passing true applies the file, setting both the latitude and the longitude.
  control_->LoadSettings(settings, true);
  EXPECT_EQ(map->CentreLatitude(), 51.5);
  EXPECT_EQ(map->CentreLongitude(), -0.125);

  // A missing file clears the remembered path but keeps the centre that was last applied, 51.5.
  control_->LoadSettings(folder_ / "absent.ini", true);
  EXPECT_EQ(control_->SettingsFile(), "");
  EXPECT_EQ(map->CentreLatitude(), 51.5);
}

// A bare file name resolves into the program's own folder, while an absolute path comes back
// unchanged.
TEST_F(StandInControl, LooksForABareSettingsNameBesideTheProgram) {
  EXPECT_EQ(qartoview::SettingsPath("Qartoview.ini"),
            QDir(QCoreApplication::applicationDirPath()).filePath("Qartoview.ini").toStdString());
  EXPECT_EQ(qartoview::SettingsPath("/etc/x/Qartoview.ini"), "/etc/x/Qartoview.ini");
}

// The launcher's base folder named by QARTODECK_HOME, read-only as installed, with the
// user's store for settings beside it.
TEST_F(StandInControl, ReadsTheUsersCopyOfItsSettingsFirstAndNeverMakesOne) {
  const std::string base = folder_ / "installed";
  const std::string shipped = base + "/Qartoview.ini";
  const std::string configHome = folder_ / "config";
  const std::string userCopy = configHome + "/qartodeck/Qartoview.ini";
  ::chmod(folder_.Path().c_str(), 0755);
  QDir().mkpath(QString::fromStdString(base));
  QDir().mkpath(QString::fromStdString(configHome));
  // The config home belongs to the ordinary user, so that user could create the qartodeck folder
  // there; the check below shows the lookup does not.
  test_support::GiveToOrdinaryUser(configHome);
  WriteBytes(shipped, "[QvPanel]\nLatitude=10\n");
  test_support::MakeReadOnlyFolder(base);
  qputenv("QARTODECK_HOME", QByteArray::fromStdString(base));
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(configHome));
  auto* map = static_cast<qartoview::QvPanelWidget*>(control_->ControlWidget());

  // Run as the ordinary user with no user copy present, the lookup falls back to the shipped file
  // under QARTODECK_HOME.
  EXPECT_TRUE(test_support::AsOrdinaryUser([&] { return qartoview::SettingsPath("Qartoview.ini") == shipped; }));
  EXPECT_FALSE(QDir(QString::fromStdString(configHome + "/qartodeck")).exists());
  control_->LoadSettings("Qartoview.ini", true);
  EXPECT_EQ(control_->SettingsFile(), shipped);
  EXPECT_EQ(map->CentreLatitude(), 10);

  // Once a copy exists under XDG_CONFIG_HOME/qartodeck it wins over the shipped file, so latitude
  // 20 replaces 10.
  QDir().mkpath(QString::fromStdString(configHome + "/qartodeck"));
  WriteBytes(userCopy, "[QvPanel]\nLatitude=20\n");
  control_->LoadSettings("Qartoview.ini", true);
  EXPECT_EQ(control_->SettingsFile(), userCopy);
  EXPECT_EQ(map->CentreLatitude(), 20);

  // The environment is cleared and the base folder made writable again, so later tests and the
  // temp folder's removal are not affected.
  qunsetenv("QARTODECK_HOME");
  qunsetenv("XDG_CONFIG_HOME");
  ::chmod(base.c_str(), 0755);
}

// Clicks raise nothing until EnableActions(true); then each click adds its code in order; after
// Shutdown clicks raise nothing, so the count stays at two.
TEST_F(StandInControl, ButtonsRaiseActionsOnlyWhileEnabled) {
  Click("Close");
  EXPECT_TRUE(actions_.empty());

  control_->EnableActions(true);
  Click("Close");
  Click("Setup");
  EXPECT_EQ(actions_, (std::vector<int32_t>{qartodeck::kActionClose, qartodeck::kActionSetup}));

  control_->Shutdown();
  Click("Close");
  EXPECT_EQ(actions_.size(), 2U);
}

// CloseAfterMs=30 makes the control raise the close action by itself once actions are enabled; the
// loop must run for that to happen, and the five-second bound turns a missing close into a
// failure.
TEST_F(StandInControl, KioskSettingRequestsTheCloseAfterItsDelay) {
  const std::string settings = folder_ / "Qartoview.ini";
  WriteBytes(settings, "[QvPanel]\nCloseAfterMs=30\n");
  control_->LoadSettings(settings, true);
  control_->EnableActions(true);

  ASSERT_TRUE(RunEventsUntil([this] { return !actions_.empty(); }));
  EXPECT_EQ(actions_, std::vector<int32_t>{qartodeck::kActionClose});
}

}  // namespace
