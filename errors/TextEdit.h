// Small text edits the report builders share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace HuntERR31 {

// Every occurrence of `from` (not empty) replaced by `to`, scanning left to right.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// The pieces between the separators; an empty text gives one empty piece.
std::vector<std::string_view> Split(std::string_view text, char separator);

}  // namespace HuntERR31
