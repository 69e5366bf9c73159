// Whole-file writes over what a path already holds: a longer file, an empty one, none.
#include <stdlib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/fs/TempFiles.h"

namespace {

namespace fs = std::filesystem;

std::string Content(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(FileWriterTest, a_whole_file_write_leaves_exactly_its_bytes_whatever_was_there) {
  // mkdtemp replaces the trailing XXXXXX in place, so pattern then names the new directory, and
  // each case gets its own file inside it.
  std::string pattern = (fs::temp_directory_path() / "fswriteXXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  const struct {
    const char* name;
    const char* before;  // null: no file
  } cases[] = {{"longer", "a longer content than the new one"}, {"empty", ""}, {"missing", nullptr}};
  for (const auto& c : cases) {
    const fs::path path = folder / c.name;
    // Only cases with prior content create the file first; the "missing" case leaves the path
    // absent, so the write has to create it.
    if (c.before) std::ofstream(path, std::ios::binary) << c.before;
    EXPECT_EQ(platform::WriteFileBytes(path.string(), "new"), 0) << c.name;
    // In the "longer" case the old bytes past the three new ones must be gone, not merely
    // overwritten at the front.
    EXPECT_EQ(Content(path), "new") << c.name;
  }
  fs::remove_all(folder);
}

}  // namespace
