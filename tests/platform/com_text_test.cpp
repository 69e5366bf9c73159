#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/com/TextForms.h"

namespace {

using namespace std::string_view_literals;
using platform::com::FindNoCase;
using platform::com::LowerCase;
using platform::com::SameNoCase;
using platform::com::UpperCase;

constexpr std::size_t npos = std::string_view::npos;

TEST(LetterCase, OnlyTheAsciiLettersChange) {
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
    EXPECT_EQ(lower[b], upperLetter ? static_cast<char>(c + 32) : c) << b;
    EXPECT_EQ(UpperCase(c), lowerLetter ? static_cast<char>(c - 32) : c) << b;
  }
}

TEST(LetterCase, SameNoCaseComparesWholeTexts) {
  struct Case {
    std::string_view a, b;
    bool same;
  };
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

}  // namespace
