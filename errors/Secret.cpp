#include "errors/Secret.h"

#include <array>

#include "platform/com/TextForms.h"

namespace HuntERR31 {
namespace {

using platform::com::FindNoCase;

constexpr std::array<std::string_view, 2> kAuthorizationFields = {"authorization:", "proxy-authorization:"};
constexpr std::array<std::string_view, 2> kPasswordKeyParts = {"password", "pwd"};

// The length of the field name and its colon when `line` is an authorization line.
size_t AuthorizationNameLength(std::string_view line) {
  for (const std::string_view field : kAuthorizationFields) {
    if (platform::com::StartsWithNoCase(line, field)) return field.size();
  }
  return 0;
}

bool IsPasswordKey(std::string_view key) {
  for (const std::string_view part : kPasswordKeyParts) {
    if (FindNoCase(key, part) != std::string_view::npos) return true;
  }
  return false;
}

// Where the value that starts at `from` ends: at the next ";", or, for a value in quotes
// (a doubled quote stands for one inside), at the first ";" after its closing quote. An
// unclosed quote runs to the end.
size_t ValueEnd(std::string_view text, size_t from) {
  size_t at = text.find_first_not_of(' ', from);
  if (at != std::string_view::npos && (text[at] == '"' || text[at] == '\'')) {
    const char quote = text[at];
    for (++at; at < text.size(); ++at) {
      if (text[at] != quote) continue;
      if (at + 1 < text.size() && text[at + 1] == quote) {
        ++at;
        continue;
      }
      break;
    }
    if (at >= text.size()) return text.size();
    from = at + 1;
  }
  return std::min(text.find(';', from), text.size());
}

}  // namespace

std::string MaskedHeaderLines(std::string_view text) {
  std::string masked;
  size_t start = 0;
  while (start < text.size()) {
    const size_t newline = text.find('\n', start);
    const size_t next = newline == std::string_view::npos ? text.size() : newline + 1;
    std::string_view line = text.substr(start, next - start);
    const size_t nameLength = AuthorizationNameLength(line);
    if (nameLength == 0) {
      masked += line;
    } else {
      size_t end = line.size();
      if (line.ends_with('\n')) --end;
      if (end > nameLength && line[end - 1] == '\r') --end;
      masked += line.substr(0, nameLength);
      masked += ' ';
      masked += kShownSecret;
      masked += line.substr(end);
    }
    start = next;
  }
  return masked;
}

std::string MaskedConnectionText(std::string_view connectionText) {
  std::string masked;
  size_t start = 0;
  while (start < connectionText.size()) {
    const size_t equals = connectionText.find('=', start);
    const size_t semicolon = connectionText.find(';', start);
    if (equals == std::string_view::npos || semicolon < equals) {  // a part without a value
      const size_t end = std::min(semicolon, connectionText.size() - 1) + 1;
      masked += connectionText.substr(start, end - start);
      start = end;
      continue;
    }
    const std::string_view key = connectionText.substr(start, equals - start);
    const size_t end = ValueEnd(connectionText, equals + 1);
    masked += key;
    masked += '=';
    masked += IsPasswordKey(key) ? kShownSecret : connectionText.substr(equals + 1, end - equals - 1);
    if (end < connectionText.size()) masked += ';';
    start = end + 1;
  }
  return masked;
}

}  // namespace HuntERR31
