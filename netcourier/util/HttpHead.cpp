/*
 * Reads the fields and the status line of an HTTP reply head held as one text with CRLF line ends.
 * ForEachField walks the lines after the first, matching names without regard to case. Every field
 * lookup here is built on it: the first or last value, all values joined, and the scheme of the
 * last authentication challenge. The status code and reason come from the first line, and
 * Content-Length is accepted only as a whole non-negative decimal number.
 */
#include "netcourier/util/HttpHead.h"

#include <algorithm>
#include <charconv>

#include "errors/HuntERR31.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"
#include "platform/err/ErrObject.h"

namespace netcourier {

namespace {

// Calls `visit` with the value of each field of that name, in order, until it returns false;
// names are compared as HTTP compares them, without a lowered copy of the head.
template <typename Visit>
void ForEachField(std::string_view head, std::string_view name, Visit visit) {
  // Starts at the first line break, so the status line is never taken as a field; a head with no
  // CRLF has no fields.
  size_t lineStart = head.find(kCrLf);
  while (lineStart != std::string_view::npos) {
    lineStart += kCrLf.size();
    const size_t lineEnd = head.find(kCrLf, lineStart);
    // On the last line lineEnd is npos, and substr clamps the oversized length to the end of the
    // head.
    const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && platform::com::SameNoCase(line.substr(0, colon), name) &&
        !visit(platform::com::TrimBlanks(line.substr(colon + 1)))) {
      return;
    }
    // An npos here ends the loop after the last line.
    lineStart = lineEnd;
  }
}

}  // namespace

std::optional<std::string> HeaderFieldValue(std::string_view head, std::string_view name, FieldOccurrence which) {
  std::optional<std::string_view> found;
  ForEachField(head, name, [&found, which](std::string_view value) {
    found = value;
    // Returning false stops at the first match. For Last it keeps visiting, so each later value
    // overwrites found.
    return which == FieldOccurrence::Last;
  });
  if (!found) return std::nullopt;
  // found views into the head, so the value is copied out before it is returned.
  return std::string(*found);
}

namespace {

constexpr std::string_view kSchemeEnd = " \t";

// The scheme of the last field of that name and, in `rest` when given, what follows it.
std::string LastChallengeScheme(std::string_view head, std::string_view field, std::string* rest) {
  if (rest) rest->clear();
  const std::optional<std::string> value = HeaderFieldValue(head, field, FieldOccurrence::Last);
  if (!value) return {};
  // The scheme ends at the first blank or tab: "Basic realm=x" gives "Basic" with rest "realm=x",
  // and a value without either is all scheme.
  const size_t end = value->find_first_of(kSchemeEnd);
  if (end == std::string::npos) return *value;
  if (rest) *rest = value->substr(end + 1);
  return value->substr(0, end);
}

}  // namespace

int16_t ReplyStatusCode(std::string_view text) {
  const size_t blank = text.find(' ');
  // The code is the three characters after the first blank, or the start of the text when there is
  // none. "HTTP/1.1 404 Not Found" and "404" both give 404.
  const std::string_view code = text.substr(blank == std::string_view::npos ? 0 : blank + 1, 3);
  if (code.size() != 3 || !std::all_of(code.begin(), code.end(), platform::com::IsDigit)) return 0;
  return static_cast<int16_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
}

std::string ReplyReason(std::string_view head) {
  const std::string_view line = head.substr(0, head.find(kCrLf));
  const size_t blank = line.find(' ');
  // A reason needs a blank right after the three-character code: "HTTP/1.1 200 OK" gives "OK",
  // while "HTTP/1.1 200" gives empty.
  if (blank == std::string_view::npos || line.size() <= blank + 4 || line[blank + 4] != ' ') return {};
  return std::string(line.substr(blank + 5));
}

std::optional<std::string> CombinedFieldValue(std::string_view head, std::string_view name) {
  // Set-Cookie values are joined by line breaks, since a cookie value can itself hold commas;
  // other repeated fields are joined by ", ".
  const std::string_view separator = platform::com::SameNoCase(name, "set-cookie") ? "\n" : ", ";
  std::optional<std::string> combined;
  ForEachField(head, name, [&combined, separator](std::string_view value) {
    if (combined) {
      combined->append(separator).append(value);
    } else {
      combined.emplace(value);
    }
    return true;
  });
  return combined;
}

std::string GetProxyAuthenticationScheme(std::string_view strHttpHeader, std::string& proxyEnc) {
  return LastChallengeScheme(strHttpHeader, "Proxy-Authenticate", &proxyEnc);
}

std::string GetAuthenticationScheme(std::string_view strHttpHeader) {
  return LastChallengeScheme(strHttpHeader, "WWW-Authenticate", nullptr);
}

std::string GetHttpHeaderFieldValue(std::string_view strHttpHeader, std::string_view strHttpHeaderField) {
  std::string result;
  try {
    platform::ErrorSteps step;
    step = 10;
    // An absent field gives an empty text, the same as a field that is present but empty.
    result = HeaderFieldValue(strHttpHeader, strHttpHeaderField, FieldOccurrence::First).value_or("");
  } catch (...) {
    HuntERR31::ErrorIn("cHTTPSocket.GetHttpHeaderFieldValue(strHttpHeader,strHttpHeaderField)",
                       {std::string(strHttpHeader), std::string(strHttpHeaderField)});
    HuntERR31::ErrorExit(ComponentLogFile());
  }
  return result;
}

std::optional<int64_t> ContentLengthOf(std::string_view head) {
  const std::string value = GetHttpHeaderFieldValue(head, "Content-Length");
  int64_t length = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  // Only a whole decimal number counts. "12abc" stops early and fails the end check, "-5" parses
  // but is negative, and an absent field is empty, so each gives none.
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || length < 0) {
    return std::nullopt;
  }
  return length;
}

}  // namespace netcourier
