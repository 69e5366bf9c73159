// File and folder queries over a temporary tree, and the path text helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/mdFileApi.h"
#include "temp_folder.h"

namespace {

using launcher_test::TempFolder;
using launcher_test::WriteBytes;
using namespace std::string_literals;

// a.txt (10 bytes), b.ini (5), odd[1].txt (3), sub/c.bin (100), sub/deeper/d (7).
class FileTreeTest : public testing::Test {
 protected:
  // Each test starts from a fresh tree. The sizes are chosen so that every sum is unique. The
  // top-level files give 10 + 5 + 3 = 18 bytes, sub/c.bin adds 100, and sub/deeper/d adds 7, for
  // 125 in all.
  FileTreeTest() {
    WriteBytes(folder_ / "a.txt", std::string(10, 'a'));
    WriteBytes(folder_ / "b.ini", std::string(5, 'b'));
    // The brackets in this name are matched literally. "odd[1].txt" is found but "odd1.txt" is
    // not, so "[1]" does not act as a character class. The "?" wildcard still matches a bracket,
    // as in "odd?1?.txt".
    WriteBytes(folder_ / "odd[1].txt", std::string(3, 'o'));
    std::filesystem::create_directories(folder_ / "sub/deeper");
    WriteBytes(folder_ / "sub/c.bin", std::string(100, 'c'));
    WriteBytes(folder_ / "sub/deeper/d", std::string(7, 'd'));
  }

  TempFolder folder_;
};

TEST_F(FileTreeTest, FileExists_matches_files_folders_and_wildcards) {
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {"a.txt", true},      {"sub", true},       {"sub/", true},       {"*.ini", true},
      {"?.txt", true},      {"su?/c.*", true},   {"*.doc", false},     {"nope", false},
      {"odd[1].txt", true}, {"odd1.txt", false}, {"odd?1?.txt", true},
  };
  for (const auto& c : cases) {
    // The path is joined to the temporary folder. Streaming c.path names the failing case in the
    // output.
    EXPECT_EQ(mdFileApi::FileExists(folder_ / c.path), c.exists) << c.path;
  }
  // An empty path reports false rather than testing the current folder.
  EXPECT_FALSE(mdFileApi::FileExists(""));
}

// A trailing blank ("sub/deeper ") and a wildcard ("su*") still find a folder. A file is never
// reported as a folder, even with a final slash.
TEST_F(FileTreeTest, FolderExists_only_for_folders_with_or_without_final_slash) {
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {"sub", true},    {"sub/", true},    {"sub/deeper ", true}, {"su*", true},
      {"a.txt", false}, {"a.txt/", false}, {"nope/", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mdFileApi::FolderExists(folder_ / c.path), c.exists) << c.path;
  }
}

// "*.txt" must give "a.txt" ahead of "odd[1].txt". The result is the bare name without its folder,
// "sub/" gives "sub", and a miss gives empty text.
TEST_F(FileTreeTest, FoundFileName_gives_the_first_name_alone) {
  const struct {
    std::string path;
    std::string name;
  } cases[] = {
      {"*.ini", "b.ini"}, {"sub/c.*", "c.bin"}, {"*.txt", "a.txt"}, {"sub/", "sub"}, {"nope", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mdFileApi::FoundFileName(folder_ / c.path), c.name) << c.path;
  }
}

TEST_F(FileTreeTest, FolderSize_adds_files_of_all_subfolders_and_counts_entries) {
  // This link points back at the root and forms a cycle, so the totals below only hold if
  // symlinked folders are not descended into.
  std::filesystem::create_directory_symlink(folder_.Path(), folder_ / "sub/loop");
  int32_t count = 0;
  EXPECT_EQ(mdFileApi::FolderSize(folder_.Path(), count), 125);
  // ".", "..", a.txt, b.ini, odd[1].txt, sub, and one more for the subfolder.
  EXPECT_EQ(count, 7);

  // The count is added to, not reset. Starting from 5, it must end at 5 + 6.
  count = 5;
  // 107 = 100 (c.bin) + 7 (deeper/d).
  EXPECT_EQ(mdFileApi::FolderSize(folder_ / "sub", count), 107);
  // ".", "..", c.bin, deeper, loop, and one more for deeper; the linked loop is not entered.
  EXPECT_EQ(count, 5 + 6);
}

TEST(FolderSizeTest, pumps_pending_events_every_hundred_entries) {
  TempFolder folder;
  for (int i = 0; i < 250; ++i) WriteBytes(folder / ("f" + std::to_string(i)), "x");
  int pumps = 0;
  // The pump captures a local by reference. It has to be cleared before the test returns.
  mdFileApi::SetEventPump([&pumps] { ++pumps; });
  int32_t count = 0;
  EXPECT_EQ(mdFileApi::FolderSize(folder.Path(), count), 250);
  mdFileApi::SetEventPump({});
  // 250 files plus "." and ".." make 252 entries. At one pump per hundred entries, that gives
  // pumps at 100 and 200 only.
  EXPECT_EQ(count, 252);
  EXPECT_EQ(pumps, 2);
}

TEST(PathTextTest, AddBackslash_appends_one_slash_in_place) {
  std::string path = "/srv/maps";
  EXPECT_EQ(mdFileApi::AddBackslash(path), "/srv/maps/");
  EXPECT_EQ(path, "/srv/maps/");
  // The path already ends in a slash, so a second call leaves it unchanged.
  EXPECT_EQ(mdFileApi::AddBackslash(path), "/srv/maps/");
}

TEST(PathTextTest, RemoveBackslash_and_TextBeforeNull) {
  // Outer blanks are trimmed first. Then only one final slash is dropped, so "//" leaves one
  // behind.
  EXPECT_EQ(mdFileApi::RemoveBackslash("  /srv/maps/  "), "/srv/maps");
  EXPECT_EQ(mdFileApi::RemoveBackslash("/srv/maps//"), "/srv/maps/");
  EXPECT_EQ(mdFileApi::RemoveBackslash("/srv/maps"), "/srv/maps");
  // The s suffix keeps the embedded NUL. A plain literal would end at it, and the case would prove
  // nothing.
  EXPECT_EQ(mdFileApi::TextBeforeNull("name\0rest"s), "name");
  EXPECT_EQ(mdFileApi::TextBeforeNull("name"), "name");
  EXPECT_EQ(mdFileApi::TextBeforeNull("\0rest"s), "");
}

TEST(FreeSpaceTest, any_path_of_the_file_system_answers) {
  TempFolder folder;
  const double expected = static_cast<double>(std::filesystem::space(folder.Path()).available);
  constexpr double kSlack = 64.0 * 1024 * 1024;  // others write to the disk meanwhile
  EXPECT_NEAR(mdFileApi::GetFreeSpace(folder.Path()), expected, kSlack);
  // The same file system is expected to answer whether or not the path has a final slash.
  EXPECT_NEAR(mdFileApi::GetFreeSpace(mdFileApi::RemoveBackslash(folder.Path())), expected, kSlack);
  // A path that does not exist gives 0, not the free space of the folder that contains it.
  EXPECT_EQ(mdFileApi::GetFreeSpace(folder / "missing/"), 0);
}

}  // namespace
