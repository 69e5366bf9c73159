// The two parsers that look keys up in INI text already in memory.
#include <gtest/gtest.h>

#include <string>

#include "launcher/modINI.h"

namespace {

template <class Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  // Uses each case's name as the test-name suffix, so names must be unique identifier text.
  return info.param.name;
}

struct SectionCase {
  std::string name;
  // sectionString is the body of one section with CRLF line ends and no header.
  std::string sectionString, key, defaultValue, expected;
};

void PrintTo(const SectionCase& c, std::ostream* out) { *out << c.name; }

class ParseSectionByTokenTest : public testing::TestWithParam<SectionCase> {};

TEST_P(ParseSectionByTokenTest, finds_the_value) {
  const SectionCase& c = GetParam();
  // The key is found by searching the text, so "Width" matches inside "MaxWidth=" first and gives
  // 900. Blanks are trimmed only when a "//" remark is cut off, so " 5 " stays as it is. An empty
  // value, or one that is all remark, gives the default.
  EXPECT_EQ(modINI::ParseSectionByToken(c.sectionString, c.key, c.defaultValue), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseSectionByTokenTest,
    testing::Values(SectionCase{"key_without_case", "Left=1\r\nWidth=300\r\n", "width", "d", "300"},
                    SectionCase{"longer_key_ending_alike_found_first", "MaxWidth=900\r\nWidth=300\r\n", "Width", "d",
                                "900"},
                    SectionCase{"value_runs_to_end_without_line_end", "a=1\r\nb=2", "b", "d", "2"},
                    SectionCase{"remark_dropped_and_trimmed", "a= 50 // remark\r\n", "a", "d", "50"},
                    SectionCase{"value_without_remark_not_trimmed", "a= 5 \r\nb=1", "a", "d", " 5 "},
                    SectionCase{"empty_value_gives_default", "a=\r\nb=1", "a", "d", "d"},
                    SectionCase{"missing_key_gives_default", "b=1", "a", "d", "d"},
                    SectionCase{"all_remark_gives_default", "a=// note\r\n", "a", "d", "d"}),
    CaseName<SectionCase>);

struct TokenCase {
  std::string name;
  // An empty section means the whole text is searched. fromStrAfter is the text the call must
  // leave in fromStr.
  std::string fromStr, token, section;
  bool found;
  std::string value, fromStrAfter;
};

void PrintTo(const TokenCase& c, std::ostream* out) { *out << c.name; }

class ParseByTokenTest : public testing::TestWithParam<TokenCase> {};

TEST_P(ParseByTokenTest, finds_the_value_and_cuts_to_the_section) {
  const TokenCase& c = GetParam();
  // A copy is needed because ParseByToken cuts its first argument down to the section.
  std::string fromStr = c.fromStr;
  // Starting from "stale" shows that a miss clears the value to empty text rather than leaving it.
  std::string value = "stale";
  EXPECT_EQ(modINI::ParseByToken(fromStr, c.token, value, c.section), c.found);
  EXPECT_EQ(value, c.value);
  // A section in the middle is cut from its header up to just before the next "\r\n[", so its last
  // CRLF goes ("[B]\r\nk=2"). The last section keeps its final CRLF, and a missing section leaves
  // the text whole.
  EXPECT_EQ(fromStr, c.fromStrAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseByTokenTest,
    testing::Values(TokenCase{"without_section_whole_text", "[S]\r\nk=v\r\n", "K", "", true, "v", "[S]\r\nk=v\r\n"},
                    TokenCase{"section_cut_out_of_the_middle", "[A]\r\nk=1\r\n[B]\r\nk=2\r\n[C]\r\nk=3", "k", "b", true,
                              "2", "[B]\r\nk=2"},
                    TokenCase{"text_cut_even_when_key_missing", "[A]\r\nk=1\r\n[B]\r\nj=2\r\n", "k", "B", false, "",
                              "[B]\r\nj=2\r\n"},
                    TokenCase{"key_of_a_later_section_not_seen", "[A]\r\nx=1\r\n[B]\r\nk=2\r\n", "k", "a", false, "",
                              "[A]\r\nx=1"},
                    TokenCase{"missing_section_leaves_text", "[A]\r\nk=1\r\n", "k", "Z", false, "", "[A]\r\nk=1\r\n"},
                    TokenCase{"remark_dropped", "[A]\r\nk= v // c\r\n", "k", "A", true, "v", "[A]\r\nk= v // c\r\n"}),
    CaseName<TokenCase>);

}  // namespace
