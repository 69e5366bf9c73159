#include "netcourier/util/HttpHead.h"

#include <algorithm>
#include <charconv>

#include "errors/HuntERR31.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"
#include "platform/err/ErrObject.h"

namespace netcourier {

std::optional<std::string> HeaderFieldValue(std::string_view head, std::string_view name, FieldOccurrence which) {
  const std::string lowerHead = platform::com::LowerCase(head);
  const std::string key = std::string(kCrLf) + platform::com::LowerCase(name) + ':';
  size_t at = which == FieldOccurrence::First ? lowerHead.find(key) : lowerHead.rfind(key);
  if (at == std::string::npos) return std::nullopt;
  const size_t valueStart = at + key.size();
  size_t end = head.find(kCrLf, valueStart);
  if (end == std::string_view::npos) end = head.size();
  return std::string(platform::com::TrimBlanks(head.substr(valueStart, end - valueStart)));
}

namespace {

constexpr std::string_view kSchemeEnd = " \t";

// The scheme of the last field of that name and, in `rest` when given, what follows it.
std::string LastChallengeScheme(std::string_view head, std::string_view field, std::string* rest) {
  if (rest) rest->clear();
  const std::optional<std::string> value = HeaderFieldValue(head, field, FieldOccurrence::Last);
  if (!value) return {};
  const size_t end = value->find_first_of(kSchemeEnd);
  if (end == std::string::npos) return *value;
  if (rest) *rest = value->substr(end + 1);
  return value->substr(0, end);
}

}  // namespace

int16_t ReplyStatusCode(std::string_view text) {
  const size_t blank = text.find(' ');
  const std::string_view code = text.substr(blank == std::string_view::npos ? 0 : blank + 1, 3);
  if (code.size() != 3 || !std::all_of(code.begin(), code.end(), platform::com::IsDigit)) return 0;
  return static_cast<int16_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
}

std::string ReplyReason(std::string_view head) {
  const std::string_view line = head.substr(0, head.find(kCrLf));
  const size_t blank = line.find(' ');
  if (blank == std::string_view::npos || line.size() <= blank + 4 || line[blank + 4] != ' ') return {};
  return std::string(line.substr(blank + 5));
}

std::optional<std::string> CombinedFieldValue(std::string_view head, std::string_view name) {
  const std::string wanted = platform::com::LowerCase(name);
  const std::string_view separator = wanted == "set-cookie" ? "\n" : ", ";
  std::optional<std::string> combined;
  size_t lineStart = head.find(kCrLf);
  while (lineStart != std::string_view::npos) {
    lineStart += kCrLf.size();
    const size_t lineEnd = head.find(kCrLf, lineStart);
    const std::string_view line = head.substr(lineStart, lineEnd - lineStart);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && platform::com::LowerCase(line.substr(0, colon)) == wanted) {
      const std::string_view value = platform::com::TrimBlanks(line.substr(colon + 1));
      combined = combined ? *combined + std::string(separator) + std::string(value) : std::string(value);
    }
    lineStart = lineEnd;
  }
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
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || length < 0) {
    return std::nullopt;
  }
  return length;
}

}  // namespace netcourier
