/*
 * Blank trimming, splitting and replacement. TrimBlanks and Split return views into the caller's
 * text, so that text must outlive them.
 */
#include "platform/com/TextFunctions.h"

namespace platform::com {
namespace {

std::string_view TrimAny(std::string_view text, std::string_view blanks) {
  const std::size_t first = text.find_first_not_of(blanks);
  // Empty or all-blank text has no first non-blank and gives an empty view.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string Trim(std::string_view text) { return std::string(TrimAny(text, " ")); }

std::string_view TrimBlanks(std::string_view text) { return TrimAny(text, " \t"); }

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // Empty pieces are kept: "a,,b" gives "a", "" and "b", and a trailing separator adds a trailing
  // empty piece.
  for (size_t found = text.find(separator); found != std::string_view::npos; found = text.find(separator, start)) {
    pieces.push_back(text.substr(start, found - start));
    start = found + 1;
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  size_t start = 0;
  for (size_t found = text.find(from); found != std::string_view::npos; found = text.find(from, start)) {
    result.append(text, start, found - start);
    result += to;
    // The search resumes after each match, so matches never overlap: replacing "aa" with "x" in
    // "aaa" gives "xa".
    start = found + from.size();
  }
  result.append(text, start);
  return result;
}

}  // namespace platform::com
