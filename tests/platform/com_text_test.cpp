/*
 * Tests the ASCII-only text helpers: letter-case conversion, caseless comparison and search,
 * splitting, replacement and trimming. Each test walks a table of cases, and the sv literals keep
 * embedded NUL characters, so the helpers are shown to work on full lengths instead of stopping at
 * the first zero byte.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"

namespace {

using namespace std::string_view_literals;
using platform::com::FindNoCase;
using platform::com::LowerCase;
using platform::com::ReplaceAll;
using platform::com::SameNoCase;
using platform::com::Split;
using platform::com::Trim;
using platform::com::TrimBlanks;
using platform::com::UpperCase;

constexpr std::size_t npos = std::string_view::npos;

TEST(LetterCase, OnlyTheAsciiLettersChange) {
  // Builds every byte value 0..255 once so both conversions are checked on the whole range.
  const std::string everyByte = [] {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
  }();
  const std::string lower = LowerCase(everyByte);
  ASSERT_EQ(lower.size(), 256u);
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool upperLetter = c >= 'A' && c <= 'Z';
    const bool lowerLetter = c >= 'a' && c <= 'z';
    // Only A..Z and a..z move, by 32; every other byte, including those above 0x7F, stays as it
    // is.
    EXPECT_EQ(lower[b], upperLetter ? static_cast<char>(c + 32) : c) << b;
    EXPECT_EQ(UpperCase(c), lowerLetter ? static_cast<char>(c - 32) : c) << b;
  }
}

TEST(LetterCase, SameNoCaseComparesWholeTexts) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
  // Lengths must match; bytes beyond ASCII compare exactly, and an inner NUL is compared like any
  // other byte.
  const Case cases[] = {
      {"Netcourier.Object", "NETCOURIER.object", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"\xC9t\xE9", "\xE9T\xE9", false},  // bytes beyond ASCII keep their case
      {"a\0b"sv, "A\0B"sv, true},
  };
  for (const Case& c : cases) EXPECT_EQ(SameNoCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(LetterCase, FindNoCaseFindsTheFirstPlaceAtOrAfterTheStart) {
  struct Case {
    std::string_view text, what;
    std::size_t start, found;
  };
  // Starting at 1 skips the match at 0 and finds "[main]" at 15, after "[Main]" (6), CRLF (2),
  // "Key=1" (5) and CRLF (2). A start past the end gives npos, even for empty text.
  const Case cases[] = {
      {"[Main]\r\nKey=1\r\n[main]", "[MAIN]", 0, 0},
      {"[Main]\r\nKey=1\r\n[main]", "[MAIN]", 1, 15},
      {"C:/\0D:/\0"sv, "d:/", 0, 4},
      {"abc", "x", 0, npos},
      {"abc", "", 3, 3},  // empty text stands everywhere, even at the end
      {"abc", "", 4, npos},
      {"abc", "c", 4, npos},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindNoCase(c.text, c.what, c.start), c.found) << c.text << " / " << c.what << " @" << c.start;
  }
}

TEST(TextFunctions, SplitKeepsEveryPieceBetweenTheSeparators) {
  struct Case {
    std::string_view text;
    char separator;
    std::vector<std::string_view> pieces;
  };
  // n separators give n + 1 pieces, so a trailing separator yields a final empty piece and empty
  // text yields one empty piece.
  const Case cases[] = {
      {"a,b,c", ',', {"a", "b", "c"}},
      {"", ',', {""}},
      {",", ',', {"", ""}},
      {"C:/\0D:/\0"sv, '\0', {"C:/", "D:/", ""}},
      {"no separator", ',', {"no separator"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.text, c.separator), c.pieces) << c.text;
}

TEST(TextFunctions, ReplaceAllScansLeftToRightOverWhatItPutIn) {
  struct Case {
    std::string_view text, from, to, result;
  };
  // Scanning resumes after each match: in "aaa" the match at 0 becomes "b" and the single "a" left
  // does not match "aa", giving "ba".
  const Case cases[] = {
      {"a\r\nb\r\n", "\r\n", "\r\n  ", "a\r\n  b\r\n  "},
      {"aaa", "aa", "b", "ba"},
      {"%%", "%", "%%", "%%%%"},  // what goes in is not scanned again
      {"abc", "x", "y", "abc"},
      {"", "x", "y", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReplaceAll(c.text, c.from, c.to), c.result) << c.text;
}

TEST(TextFunctions, TrimTakesSpacesAndTrimBlanksAlsoTabs) {
  // Trim removes spaces only, so the tab and the space before it stay; TrimBlanks removes both.
  EXPECT_EQ(Trim("  a b \t "), "a b \t");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(TrimBlanks(" \t a b \t "), "a b");
  EXPECT_EQ(TrimBlanks("\t"), "");
}

}  // namespace
