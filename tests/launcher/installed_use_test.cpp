// The launcher installed in a folder the user cannot write: settings and the error log
// go to the user's own stores, and QARTODECK_HOME names the base folder.
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "errors/HuntERR31.h"
#include "launcher/AppPaths.h"
#include "launcher/modINI.h"
#include "platform/err/ErrObject.h"
#include "support/OrdinaryUser.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using launcher_test::ReadBytes;
using launcher_test::TempFolder;
using launcher_test::WriteBytes;

// The same section and key that window placement uses, so these cases store a real placement
// value.
constexpr const char* kSection = "FormPosition";
constexpr const char* kKey = "frmMain_Position";

class InstalledUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The temporary root gets execute-only access for group and others, so the ordinary user can
    // reach the subfolders without listing the root.
    fs::permissions(folder_.Path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const fs::path& home : {ConfigHome(), StateHome()}) {
      fs::create_directory(home);
      // Both homes belong to the ordinary user, so it can create its qartodeck subfolders there.
      test_support::GiveToOrdinaryUser(home);
    }
    fs::create_directory(Installed());
    ::setenv("XDG_CONFIG_HOME", ConfigHome().c_str(), 1);
    ::setenv("XDG_STATE_HOME", StateHome().c_str(), 1);
    // The base folder is given with a final slash.
    qartodeck::AppBasePath(Installed().string() + "/");
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("XDG_STATE_HOME");
    // After MakeReadOnlyFolder, the owner needs full rights back on Installed so TempFolder can
    // delete it.
    fs::permissions(Installed(), fs::perms::owner_all);
  }

  fs::path ConfigHome() const { return fs::path(folder_ / "config"); }
  fs::path StateHome() const { return fs::path(folder_ / "state"); }
  fs::path Installed() const { return fs::path(folder_ / "installed"); }
  // The user's settings file lives in a qartodeck subfolder of XDG_CONFIG_HOME.
  std::string UserIni() const { return (ConfigHome() / "qartodeck" / "Qartodeck.ini").string(); }
  std::string BaseIni() const { return (Installed() / "Qartodeck.ini").string(); }

  TempFolder folder_;
};

TEST_F(InstalledUseTest, read_only_base_folder_keeps_the_placement_in_the_user_store) {
  test_support::MakeReadOnlyFolder(Installed());
  const std::string userIni = UserIni();
  // All checks run inside the lambda and are joined into one bool, which AsOrdinaryUser is
  // expected to pass back.
  EXPECT_TRUE(test_support::AsOrdinaryUser([&] {
    const std::string saved = qartodeck::SettingsFilePath("Qartodeck.ini");
    const bool written = modINI::WriteINI(saved, kSection, kKey, std::string("120,240,9000,6000"));
    // The next start finds the user's copy first.
    const std::string restored = qartodeck::SettingsFilePath("Qartodeck.ini");
    return saved == userIni && written && restored == userIni &&
           modINI::ReadINI(restored, kSection, kKey, "") == "120,240,9000,6000";
  }));
  // Nothing may be created in the read-only base folder.
  EXPECT_FALSE(fs::exists(BaseIni()));
}

TEST_F(InstalledUseTest, user_copy_is_read_before_the_base_folder_file) {
  WriteBytes(BaseIni(), "[FormPosition]\r\nfrmMain_Position=1,1,1,1\r\n");
  // With no user copy, the base folder's file is chosen.
  EXPECT_EQ(qartodeck::SettingsFilePath("Qartodeck.ini"), BaseIni());
  fs::create_directories(fs::path(UserIni()).parent_path());
  WriteBytes(UserIni(), "[FormPosition]\r\nfrmMain_Position=2,2,2,2\r\n");
  // Once a user copy exists, it is preferred even though the base file is still there.
  EXPECT_EQ(qartodeck::SettingsFilePath("Qartodeck.ini"), UserIni());
}

TEST_F(InstalledUseTest, writable_file_in_an_unwritable_folder_is_written_in_place) {
  WriteBytes(BaseIni(), "[FormPosition]\r\n");
  // The file is writable by everyone but its folder is not. Writing must update the file itself,
  // and no user copy may be made.
  fs::permissions(BaseIni(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                 fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
  test_support::MakeReadOnlyFolder(Installed());
  const std::string baseIni = BaseIni();
  EXPECT_TRUE(test_support::AsOrdinaryUser([&] {
    return qartodeck::SettingsFilePath("Qartodeck.ini") == baseIni &&
           modINI::WriteINI(baseIni, kSection, kKey, std::string("3,3,3,3"));
  }));
  EXPECT_NE(ReadBytes(BaseIni()).value_or("").find("frmMain_Position=3,3,3,3"), std::string::npos);
  EXPECT_FALSE(fs::exists(UserIni()));
}

TEST_F(InstalledUseTest, read_only_ini_in_a_writable_folder_is_left_as_it_is) {
  const std::string content = "[FormPosition]\r\nfrmMain_Position=4,4,4,4\r\n";
  WriteBytes(BaseIni(), content);
  // The file is read-only while the folder becomes the user's. The write must be refused, even
  // though the folder would allow replacing the file.
  fs::permissions(BaseIni(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  test_support::GiveToOrdinaryUser(Installed());
  const std::string baseIni = BaseIni();
  EXPECT_TRUE(test_support::AsOrdinaryUser([&] {
    return qartodeck::SettingsFilePath("Qartodeck.ini") == baseIni &&
           !modINI::WriteINI(baseIni, kSection, kKey, std::string("5,5,5,5"));
  }));
  EXPECT_EQ(ReadBytes(BaseIni()), content);
}

// A Qartodeck.ini shipped read-only in a read-only folder holds the defaults; the user's
// settings start from a copy of all of it.
TEST_F(InstalledUseTest, read_only_shipped_ini_is_copied_to_the_user_store_and_its_keys_kept) {
  // Holds a second section ([Map]) so the user copy can be shown to hold all of the shipped file,
  // not just the keys written.
  const std::string shipped = "[FormPosition]\r\nfrmMain_Position=1,1,1,1\r\n[Map]\r\nTheme=night\r\n";
  WriteBytes(BaseIni(), shipped);
  fs::permissions(BaseIni(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  test_support::MakeReadOnlyFolder(Installed());
  const std::string userIni = UserIni();
  EXPECT_TRUE(test_support::AsOrdinaryUser([&] {
    const std::string saved = qartodeck::SettingsFilePath("Qartodeck.ini");
    const bool defaults = modINI::ReadINI(saved, kSection, kKey, "") == "1,1,1,1";
    const bool written = modINI::WriteINI(saved, kSection, kKey, std::string("6,6,6,6"));
    const std::string restored = qartodeck::SettingsFilePath("Qartodeck.ini");
    return saved == userIni && defaults && written && restored == userIni &&
           modINI::ReadINI(restored, kSection, kKey, "") == "6,6,6,6" &&
           modINI::ReadINI(restored, "Map", "Theme", "") == "night";
  }));
  // The shipped defaults file is left untouched.
  EXPECT_EQ(ReadBytes(BaseIni()), shipped);
}

TEST_F(InstalledUseTest, shipped_ini_is_still_read_when_the_user_store_cannot_be_made) {
  WriteBytes(BaseIni(), "[FormPosition]\r\nfrmMain_Position=1,1,1,1\r\n");
  fs::permissions(BaseIni(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  test_support::MakeReadOnlyFolder(Installed());
  // XDG_CONFIG_HOME names a plain file, so the user store folder cannot be made there. Reading
  // then falls back to the shipped file.
  WriteBytes((folder_ / "not-a-folder"), "");
  ::setenv("XDG_CONFIG_HOME", (folder_ / "not-a-folder").c_str(), 1);
  const std::string baseIni = BaseIni();
  EXPECT_TRUE(test_support::AsOrdinaryUser([&] {
    const std::string path = qartodeck::SettingsFilePath("Qartodeck.ini");
    return path == baseIni && modINI::ReadINI(path, kSection, kKey, "") == "1,1,1,1";
  }));
}

TEST_F(InstalledUseTest, launcher_log_lands_in_the_user_store_at_once) {
  HuntERR31::SetAppIdentity("Qartodeck", "1.2.3");
  HuntERR31::ErrClear();
  try {
    // Raises an error and records it with ErrorIn, so ErrorExit has an entry to write.
    platform::Raise(5, "frmMain", "Test failure");
  } catch (...) {
    HuntERR31::ErrorIn("frmMain.Form_Load");
  }
  test_support::MakeReadOnlyFolder(Installed());
  EXPECT_TRUE(test_support::AsOrdinaryUser([] {
    const auto start = std::chrono::steady_clock::now();
    // The log is written to the launcher log file under the ordinary user. The 150 ms bound
    // requires the write to finish without a noticeable wait.
    HuntERR31::ErrorExit(qartodeck::LauncherLogFile());
    return std::chrono::steady_clock::now() - start < std::chrono::milliseconds(150);
  }));
  // The log lands as errors.txt in a qartodeck subfolder of XDG_STATE_HOME and carries the
  // identity set above.
  EXPECT_NE(ReadBytes((StateHome() / "qartodeck" / "errors.txt").string()).value_or("").find("App='Qartodeck:1.2.3'"),
            std::string::npos);
}

TEST(BaseFolderSetting, variable_names_the_base_folder) {
  EXPECT_EQ(qartodeck::BaseFolder("/opt/qartodeck/"), "/opt/qartodeck/");
  ::setenv("QARTODECK_HOME", "/srv/maps", 1);
  // QARTODECK_HOME replaces the given folder, and a final slash is added.
  EXPECT_EQ(qartodeck::BaseFolder("/opt/qartodeck/"), "/srv/maps/");
  ::setenv("QARTODECK_HOME", "", 1);
  // An empty QARTODECK_HOME is ignored. The variable is unset afterwards so later tests see the
  // default again.
  EXPECT_EQ(qartodeck::BaseFolder("/opt/qartodeck/"), "/opt/qartodeck/");
  ::unsetenv("QARTODECK_HOME");
}

}  // namespace
