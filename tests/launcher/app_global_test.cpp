// The launcher's start: the setup switch, the base folder, and the refusal of a
// second instance.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>

#include <string>

#include "launcher/AppPaths.h"
#include "launcher/PrevInstance.h"
#include "launcher/modAppglobal.h"
#include "temp_folder.h"

namespace {

struct CommandLineCase {
  std::string line;
  bool setup;
};

// Failure output shows the command line in quotes, so leading and trailing blanks can be seen.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << "'" << c.line << "'"; }

class SetupSwitch : public testing::TestWithParam<CommandLineCase> {};

// The cases show the switch is on when the line, with spaces removed anywhere, equals "-setup" in
// any case. A tab is not removed, and any other word or prefix turns it off.
TEST_P(SetupSwitch, IsOnOnlyForTheWordInAnyCaseAndSpacing) {
  EXPECT_EQ(modAppglobal::IsSetupCommandLine(GetParam().line), GetParam().setup) << "'" << GetParam().line << "'";
}

INSTANTIATE_TEST_SUITE_P(CommandLines, SetupSwitch,
                         testing::Values(CommandLineCase{"-setup", true}, CommandLineCase{"-SETUP", true},
                                         CommandLineCase{"-SetUp", true}, CommandLineCase{"   -setup  ", true},
                                         CommandLineCase{"- set up", true}, CommandLineCase{" - S e T u P ", true},
                                         CommandLineCase{"", false}, CommandLineCase{"   ", false},
                                         CommandLineCase{"-setup now", false}, CommandLineCase{"/setup", false},
                                         CommandLineCase{"--setup", false}, CommandLineCase{"-setupx", false},
                                         CommandLineCase{"-setup\t", false}, CommandLineCase{"setup", false}));

struct FolderCase {
  std::string programFolder;
  std::string basePath;
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.programFolder; }

class BaseFolder : public testing::TestWithParam<FolderCase> {};

// The cases show that every path part named exactly "Launcher", with case, is dropped wherever it
// stands, and that a single trailing slash is added. Names that only contain the word, or differ
// in case, are kept.
TEST_P(BaseFolder, EndsInSlashWithoutLauncherFolders) {
  EXPECT_EQ(modAppglobal::BasePathFromFolder(GetParam().programFolder), GetParam().basePath);
}

INSTANTIATE_TEST_SUITE_P(ProgramFolders, BaseFolder,
                         testing::Values(FolderCase{"/apps/map/Launcher", "/apps/map/"},
                                         FolderCase{"/apps/map/Launcher/", "/apps/map/"},
                                         FolderCase{"/apps/map", "/apps/map/"}, FolderCase{"/apps/map/", "/apps/map/"},
                                         FolderCase{"/apps/Launcher/map/Launcher", "/apps/map/"},
                                         FolderCase{"/apps/Launcher/Launcher", "/apps/"}, FolderCase{"/Launcher", "/"},
                                         FolderCase{"/apps/launcher", "/apps/launcher/"},
                                         FolderCase{"/apps/Launchers", "/apps/Launchers/"},
                                         FolderCase{"/apps/OldLauncher", "/apps/OldLauncher/"}));

// The program folder is "Launcher" inside the temporary folder, so the base is the temporary
// folder itself. The ini file and errors.txt lie directly in it, and the version text must be
// three dot-separated numbers.
TEST(AppValues, IniFileAndErrorLogLieInAWritableBaseFolder) {
  const launcher_test::TempFolder folder;
  modAppglobal::SetAppValues(folder.Path() + "Launcher");
  EXPECT_EQ(qartodeck::AppBasePath(), folder.Path());
  EXPECT_EQ(modAppglobal::AppIniPath(), folder.Path() + "Qartodeck.ini");
  EXPECT_EQ(qartodeck::LauncherLogFile(), folder.Path() + "errors.txt");
  const QString version = QString::fromStdString(modAppglobal::AppVersionText());
  EXPECT_TRUE(QRegularExpression(R"(^\d+\.\d+\.\d+$)").match(version).hasMatch()) << version.toStdString();
}

// The lock file depends on the program folder. While first is held, a second lock on the same file
// reports another instance, and once first is destroyed the file is free again.
TEST(InstanceLock, IsRefusedWhileHeldAndFreeAgainAfterwards) {
  const std::string lockFile = qartodeck::InstanceLockFile("/apps/map/Launcher");
  EXPECT_NE(lockFile, qartodeck::InstanceLockFile("/apps/other/Launcher"));
  {
    const qartodeck::InstanceLock first(lockFile);
    ASSERT_FALSE(first.AnotherInstanceRunning());
    EXPECT_TRUE(qartodeck::InstanceLock(lockFile).AnotherInstanceRunning());
  }
  EXPECT_FALSE(qartodeck::InstanceLock(lockFile).AnotherInstanceRunning());
}

// The ini file must be absent beforehand, so its absence afterwards shows Main wrote none. The
// lock is held on the test program's own folder so Main finds it taken, shows exactly one advisory
// box, opens no window and returns false.
TEST(SecondInstance, ShowsTheAdvisoryAndEndsWithoutWindowOrIniFile) {
  const std::string programFolder = QCoreApplication::applicationDirPath().toStdString();
  const QString iniFile = QString::fromStdString(modAppglobal::BasePathFromFolder(programFolder) + "Qartodeck.ini");
  ASSERT_FALSE(QFile::exists(iniFile));
  const qartodeck::InstanceLock running(qartodeck::InstanceLockFile(programFolder));
  ASSERT_FALSE(running.AnotherInstanceRunning());

  std::vector<std::pair<std::string, std::string>> boxes;
  modAppglobal::SetMessageBoxHandler(
      [&boxes](const std::string& text, const std::string& title) { boxes.emplace_back(text, title); });

  EXPECT_FALSE(modAppglobal::Main());
  ASSERT_EQ(boxes.size(), 1U);
  EXPECT_EQ(boxes[0].first, "An instance of this Launcher is already running.");
  EXPECT_EQ(boxes[0].second, "User Advisory");
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
  EXPECT_FALSE(QFile::exists(iniFile));
}

}  // namespace
