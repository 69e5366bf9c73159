/*
 * ReplaceAll copies the text once, appending each stretch before a match and then the replacement,
 * and never rescans what it inserted. Split cuts at every separator.
 */
#include "errors/TextEdit.h"

namespace HuntERR31 {

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string result;
  result.reserve(text.size());
  size_t start = 0;
  for (size_t found = text.find(from); found != std::string_view::npos;
       found = text.find(from, start)) {
    result.append(text, start, found - start);
    result += to;
    start = found + from.size();
  }
  result.append(text, start);
  return result;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (size_t found = text.find(separator); found != std::string_view::npos;
       found = text.find(separator, start)) {
    pieces.push_back(text.substr(start, found - start));
    start = found + 1;
  }
  // The last piece is always added, so "a,,b" gives "a", "", "b" and empty text gives one empty
  // piece.
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace HuntERR31
