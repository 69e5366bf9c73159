// Special folders by Windows identifier, read from the XDG user folders of a home of
// the test's own.
#include <stdlib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "launcher/mdFileApi.h"
#include "temp_folder.h"

namespace {

using launcher_test::TempFolder;
using launcher_test::WriteBytes;

// Saves HOME and three XDG variables and points them into the test's folder; the destructor
// restores each saved value, or unsets the variable again if it was unset.
class SpecialFolderTest : public testing::Test {
 protected:
  SpecialFolderTest() {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      const char* value = std::getenv(name);
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("XDG_CACHE_HOME", "relative/is/ignored", 1);
    // The file covers a comment line, spaces around '=', an absolute path, a relative path to
    // ignore, escaped quotes inside a value, and a key given twice, where the later value is
    // expected to win.
    std::filesystem::create_directories(config_);
    WriteBytes(config_ + "/user-dirs.dirs",
               "# written by xdg-user-dirs-update\n"
               "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
               "  XDG_PICTURES_DIR = \"/srv/pictures\"\n"
               "XDG_MUSIC_DIR=\"relative/ignored\"\n"
               "XDG_VIDEOS_DIR=\"$HOME/My \\\"Films\\\"\"\n"
               "XDG_TEMPLATES_DIR=\"$HOME/Old\"\n"
               "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n");
  }
  ~SpecialFolderTest() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

  TempFolder folder_;
  std::string home_ = folder_ / "home";
  std::string config_ = folder_ / "config";
  std::map<std::string, std::optional<std::string>> saved_;
};

// The expected values follow from the setup: 0x001A gives XDG_CONFIG_HOME, 0x0020 gives
// home_/.cache because the relative XDG_CACHE_HOME is ignored, and 0x001C gives home_/.local/share
// because XDG_DATA_HOME is unset.
TEST_F(SpecialFolderTest, identifiers_map_to_the_xdg_folders) {
  const struct {
    int32_t folderType;
    std::string path;
  } cases[] = {
      {0x0000, home_ + "/Desktop"},
      {0x0010, home_ + "/Desktop"},
      {0x0005, home_ + "/Docs"},
      {0x0027, "/srv/pictures"},
      {0x000D, home_},
      {0x000E, home_ + "/My \"Films\""},
      {0x0015, home_ + "/Templates"},
      {0x002E, home_},
      {0x0028, home_},
      {0x001A, config_},
      {0x001C, home_ + "/.local/share"},
      {0x0020, home_ + "/.cache"},
  };
  for (const auto& c : cases) {
    // Starting from a marker shows whether a call that returns true really wrote the path.
    std::string path = "unchanged";
    EXPECT_TRUE(mdFileApi::GetSpecialFolder(path, c.folderType)) << c.folderType;
    EXPECT_EQ(path, c.path) << c.folderType;
  }
}

// A failed lookup returns false and leaves the output string untouched, also for a negative
// identifier.
TEST_F(SpecialFolderTest, unknown_identifier_leaves_the_path_alone) {
  std::string path = "unchanged";
  EXPECT_FALSE(mdFileApi::GetSpecialFolder(path, 0x0024));  // the Windows folder
  EXPECT_FALSE(mdFileApi::GetSpecialFolder(path, -1));
  EXPECT_EQ(path, "unchanged");
}

// With no user-dirs.dirs file, 0x0005 falls back to home_ itself while 0x0000 still gets
// home_/Desktop, and an absolute XDG_DATA_HOME set now is used as it is.
TEST_F(SpecialFolderTest, without_user_dirs_file_the_defaults_apply) {
  std::filesystem::remove(config_ + "/user-dirs.dirs");
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  std::string path;
  ASSERT_TRUE(mdFileApi::GetSpecialFolder(path, 0x0005));
  EXPECT_EQ(path, home_);
  ASSERT_TRUE(mdFileApi::GetSpecialFolder(path, 0x0000));
  EXPECT_EQ(path, home_ + "/Desktop");
  ASSERT_TRUE(mdFileApi::GetSpecialFolder(path, 0x001C));
  EXPECT_EQ(path, "/srv/data");
}

}  // namespace
