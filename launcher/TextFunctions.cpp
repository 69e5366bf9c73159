/*
 * Case-insensitive text helpers that fold ASCII letters only; every other byte compares as it is.
 */
#include "launcher/TextFunctions.h"

#include <algorithm>

namespace qartodeck {
namespace {

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameLetter(char a, char b) { return FoldCase(a) == FoldCase(b); }

}  // namespace

std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  // "  ab c " gives "ab c"; only spaces count as blanks.
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string LCase(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), FoldCase);
  return lower;
}

std::size_t FindNoCase(std::string_view text, std::string_view what, std::size_t start) {
  // A start past the end finds nothing; a start equal to the size can still match an empty `what`.
  if (start > text.size()) return std::string_view::npos;
  const std::string_view rest = text.substr(start);
  const auto found = std::ranges::search(rest, what, SameLetter);
  // search returns an empty range when nothing matches; an empty `what` matches at `start` itself.
  if (found.empty() && !what.empty()) return std::string_view::npos;
  return start + static_cast<std::size_t>(found.begin() - rest.begin());
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, SameLetter);
}

}  // namespace qartodeck
