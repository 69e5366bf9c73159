// INI access over real files: reading single keys, writing and removing keys and
// sections, enumerations, and how a file is replaced on disk.
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launcher/modINI.h"
#include "temp_folder.h"

namespace {

using launcher_test::ReadBytes;
using launcher_test::TempFolder;
using launcher_test::WriteBytes;
using namespace std::string_literals;

// A file with the given content (none: the file does not exist).
std::string MakeIni(const TempFolder& folder, const std::optional<std::string>& content) {
  // Every case uses the same file name. A null content leaves the file absent, so missing-file
  // behaviour can be checked.
  const std::string path = folder / "Qartodeck.ini";
  if (content) WriteBytes(path, *content);
  return path;
}

template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  // Uses each case's own name as the test-name suffix. The names must therefore be unique and made
  // only of letters, digits and underscores.
  return info.param.name;
}

struct ReadCase {
  std::string name;
  // A null content means no file is written.
  std::optional<std::string> content;
  std::string section, key, defaultValue, expected;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadIniTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadIniTest, reads_the_value_as_specified) {
  const ReadCase& c = GetParam();
  TempFolder folder;
  const std::string path = MakeIni(folder, c.content);
  EXPECT_EQ(modINI::ReadINI(path, c.section, c.key, c.defaultValue), c.expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadIniTest,
    testing::Values(
        ReadCase{"missing_file_gives_empty_text_not_default", std::nullopt, "S", "k", "dflt", ""},
        ReadCase{"empty_file_gives_default", "", "S", "k", "dflt", "dflt"},
        ReadCase{"absent_key_gives_default", "[S]\nother=1\n", "S", "k", "dflt", "dflt"},
        ReadCase{"names_match_without_case", "[Form]\nWidth=10\n", "fORM", "WIDTH", "", "10"},
        ReadCase{"value_is_trimmed", "[S]\nk =   spaced value   \n", "S", "k", "", "spaced value"},
        ReadCase{"remark_after_slashes_dropped", "[S]\nk=50 // remark\n", "S", "k", "d", "50"},
        ReadCase{"value_of_only_remark_reads_empty_not_default", "[S]\nk=// remark\n", "S", "k",
                 "d", ""},
        ReadCase{"address_cut_at_first_slashes", "[S]\nurl=http://host/x\n", "S", "url", "",
                 "http:"},
        ReadCase{"empty_value_gives_default", "[S]\nk=\n", "S", "k", "d", "d"},
        ReadCase{"enclosing_quotes_removed", "[S]\nk=\"a b\"\n", "S", "k", "", "a b"},
        ReadCase{"first_of_duplicate_keys_wins", "[S]\nk=1\nk=2\n", "S", "k", "", "1"},
        ReadCase{"key_of_another_section_not_seen", "[A]\nk=1\n[B]\nj=2\n", "B", "k", "d", "d"},
        ReadCase{"lines_before_first_section_belong_to_none", "k=1\n[S]\n", "S", "k", "d", "d"},
        ReadCase{"commented_entry_not_a_key", "[S]\n;k=1\n#k=2\n", "S", "k", "d", "d"},
        ReadCase{"crlf_lines", "[S]\r\nk=v\r\n", "S", "k", "", "v"},
        ReadCase{"header_with_blanks", "[ S ] trailing\nk=v\n", "s", "k", "", "v"}),
    CaseName<ReadCase>);
// clang-format on

struct WriteCase {
  std::string name;
  std::optional<std::string> before;
  std::string section, key;
  // A null value asks for the key to be removed. Empty text keeps the key with nothing after "=".
  std::optional<std::string> value;
  // The expected return value. Refused names or values return false and leave the file
  // byte-for-byte as before.
  bool written;
  std::optional<std::string> after;  // none: no file
};

void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class WriteIniTest : public testing::TestWithParam<WriteCase> {};

// A new key goes after the section's last non-blank line, ahead of the blank line before the next
// section. A replaced key keeps its stored spelling but loses the blanks around "=". The file's
// line ending (LF or CRLF) is reused for new lines, and a final line without an ending gains one.
TEST_P(WriteIniTest, edits_only_the_lines_concerned) {
  const WriteCase& c = GetParam();
  TempFolder folder;
  const std::string path = MakeIni(folder, c.before);
  EXPECT_EQ(modINI::WriteINI(path, c.section, c.key, c.value), c.written);
  // ReadBytes gives no value when the file does not exist. That is how cases expecting no file are
  // checked.
  EXPECT_EQ(ReadBytes(path), c.after);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteIniTest,
    testing::Values(
        WriteCase{"creates_file_and_section", std::nullopt, "FormPosition", "frmMain_Maximized",
                  "0", true, "[FormPosition]\nfrmMain_Maximized=0\n"},
        WriteCase{"adds_key_after_last_line_of_section", "; top\n[S]\na=1\n; note\n\n[T]\nb=2\n",
                  "s", "c", "3", true, "; top\n[S]\na=1\n; note\nc=3\n\n[T]\nb=2\n"},
        WriteCase{"replaces_value_keeping_key_spelling", "[S]\nMyKey = old\nz=9\n", "s", "mykey",
                  "new", true, "[S]\nMyKey=new\nz=9\n"},
        WriteCase{"absent_value_removes_key", "[S]\na=1\nb=2\n", "S", "A", std::nullopt, true,
                  "[S]\nb=2\n"},
        WriteCase{"empty_value_keeps_key", "[S]\na=1\n", "S", "a", "", true, "[S]\na=\n"},
        WriteCase{"new_section_appended", "[S]\na=1\n", "T", "b", "2", true,
                  "[S]\na=1\n\n[T]\nb=2\n"},
        WriteCase{"crlf_file_stays_crlf", "[S]\r\na=1\r\n", "S", "b", "2", true,
                  "[S]\r\na=1\r\nb=2\r\n"},
        WriteCase{"last_line_without_line_end", "[S]\na=1", "S", "b", "2", true,
                  "[S]\na=1\nb=2\n"},
        WriteCase{"removing_from_missing_file_creates_nothing", std::nullopt, "S", "a",
                  std::nullopt, true, std::nullopt},
        WriteCase{"line_break_in_value_refused", "[S]\na=1\n", "S", "a", "x\n[T]\ny=1", false,
                  "[S]\na=1\n"},
        WriteCase{"equals_in_key_refused", "[S]\na=1\n", "S", "b=c", "1", false, "[S]\na=1\n"},
        WriteCase{"bracket_in_section_refused", std::nullopt, "S]x", "a", "1", false,
                  std::nullopt}),
    CaseName<WriteCase>);
// clang-format on

TEST(IniSectionTest, remove_takes_header_and_body_and_keeps_the_rest) {
  TempFolder folder;
  const std::string path = MakeIni(folder, "; head\n[A]\na=1\n\n[B]\n; about b\nb=2\n\n[C]\nc=3\n");
  // The section name matches without regard to case. The header, its comment line and the blank
  // line after it all go, while the head comment and sections A and C stay.
  EXPECT_TRUE(modINI::removeINISection(path, "b"));
  EXPECT_EQ(ReadBytes(path), "; head\n[A]\na=1\n\n[C]\nc=3\n");
}

TEST(IniSectionTest, remove_on_missing_file_creates_nothing) {
  TempFolder folder;
  const std::string path = MakeIni(folder, std::nullopt);
  EXPECT_TRUE(modINI::removeINISection(path, "A"));
  // Removing from a missing file succeeds without creating the file.
  EXPECT_FALSE(ReadBytes(path));
}

TEST(IniSectionTest, read_gives_nul_separated_entries) {
  TempFolder folder;
  const std::string path = MakeIni(folder, "[S]\na = 1\n; note\nflag\n\nb=2\n[T]\nt=1\n");
  // Blanks around "=" are dropped, comment and blank lines are skipped, and a line without "="
  // ("flag") is kept. Each entry, the last one included, ends in a NUL. The s suffix keeps those
  // NULs in the expected text.
  EXPECT_EQ(modINI::ReadINISection(path, "s"), "a=1\0flag\0b=2\0"s);
  EXPECT_EQ(modINI::ReadINISection(path, "missing"), "");
  EXPECT_EQ(modINI::ReadINISection(folder / "none.ini", "S"), "");
}

TEST(IniSectionTest, write_replaces_entries_and_keeps_comments) {
  TempFolder folder;
  const std::string path = MakeIni(folder, "[S]\n; keep\na=1\n\n[T]\nt=1\n");
  // The new entries are NUL-separated like ReadINISection's result. They replace the old keys,
  // while the "; keep" comment line stays in place.
  EXPECT_TRUE(modINI::WriteINISection(path, "S", "x=1\0y=2\0"s));
  EXPECT_EQ(ReadBytes(path), "[S]\n; keep\nx=1\ny=2\n\n[T]\nt=1\n");
  EXPECT_EQ(modINI::ReadINISection(path, "S"), "x=1\0y=2\0"s);
}

TEST(IniEnumerationTest, lists_end_with_one_empty_entry) {
  TempFolder folder;
  const std::string path = MakeIni(folder, "[A]\na=1\nB = 2\n[Second]\n");
  std::vector<std::string> sections;
  ASSERT_TRUE(modINI::EnumerateAllSections(path, sections));
  // Each list ends with one empty entry after the real names.
  EXPECT_EQ(sections, (std::vector<std::string>{"A", "Second", ""}));
  std::vector<std::string> keys;
  // Section "a" matches "[A]" without regard to case, and the keys keep their stored spelling
  // ("B").
  ASSERT_TRUE(modINI::EnumerateAllKeys(path, "a", keys));
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "B", ""}));
}

TEST(IniEnumerationTest, nothing_found_leaves_the_list_alone) {
  TempFolder folder;
  const std::string path = MakeIni(folder, "; only a comment\n[Empty]\n");
  const std::vector<std::string> untouched{"kept"};
  std::vector<std::string> list = untouched;
  EXPECT_FALSE(modINI::EnumerateAllKeys(path, "Empty", list));
  EXPECT_FALSE(modINI::EnumerateAllKeys(path, "Missing", list));
  EXPECT_FALSE(modINI::EnumerateAllSections(folder / "none.ini", list));
  // A section with no keys, a missing section and a missing file each return false and leave the
  // caller's list unchanged.
  EXPECT_EQ(list, untouched);
}

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // Keeps the permission bits, including setuid, setgid and sticky, and drops the file-type bits.
  // A failed stat is reported but still returns a value.
  return info.st_mode & 07777;
}

std::vector<std::string> NamesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(IniReplaceTest, keeps_mode_and_leaves_no_other_file) {
  TempFolder folder;
  const std::string path = MakeIni(folder, "[S]\na=1\n");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  // Rewriting three times checks that replacing the file neither resets its 0640 mode nor leaves a
  // temporary or backup file in the folder.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(modINI::WriteINI(path, "S", "a", std::to_string(i)));
  EXPECT_EQ(ModeOf(path), 0640u);
  EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"Qartodeck.ini"});
}

TEST(IniReplaceTest, new_file_takes_the_default_mode) {
  TempFolder folder;
  // The umask is fixed for a predictable result and restored before the mode is checked. 0644
  // equals 0666 with the 022 bits cleared.
  const mode_t mask = ::umask(022);
  const std::string path = folder / "new.ini";
  EXPECT_TRUE(modINI::WriteINI(path, "S", "a", "1"));
  ::umask(mask);
  EXPECT_EQ(ModeOf(path), 0644u);
}

TEST(IniReplaceTest, link_keeps_pointing_at_the_updated_file) {
  TempFolder folder;
  const std::string real = MakeIni(folder, "[S]\na=1\n");
  const std::string link = folder / "link.ini";
  std::filesystem::create_symlink(real, link);
  // Writing through the link must update the target and keep the link a link, not replace it with
  // a plain file.
  EXPECT_TRUE(modINI::WriteINI(link, "S", "a", "2"));
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(ReadBytes(real), "[S]\na=2\n");
}

TEST(IniReplaceTest, unreadable_or_unreachable_path_is_not_written) {
  TempFolder folder;
  const std::string notAFile = folder / "folder.ini";
  std::filesystem::create_directory(notAFile);
  // A folder at the INI path is refused and survives as a folder.
  EXPECT_FALSE(modINI::WriteINI(notAFile, "S", "a", "1"));
  EXPECT_TRUE(std::filesystem::is_directory(notAFile));
  // A path whose parent folder is missing is refused, and that folder is not created. Afterwards
  // folder.ini is the only entry.
  EXPECT_FALSE(modINI::WriteINI(folder / "missing/x.ini", "S", "a", "1"));
  EXPECT_EQ(NamesIn(folder.Path()), std::vector<std::string>{"folder.ini"});
}

}  // namespace
