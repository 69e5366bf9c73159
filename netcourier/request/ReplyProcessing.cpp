#include "netcourier/request/ReplyProcessing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "errors/HuntERR31.h"
#include "netcourier/request/ChunkedDecoder.h"
#include "netcourier/util/LineEnd.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"
#include "platform/err/ErrObject.h"

namespace netcourier {
namespace {

constexpr std::string_view kBlanks = " \t";

constexpr std::array<std::pair<int16_t, std::string_view>, 20> kStatusMessages{{
    {400, "400 - Bad Request"},
    {401, "401 - Unauthorized"},
    {403, "403 - Access Forbidden"},
    {404, "404 - File not found"},
    {405, "405 - Method Not Allowed"},
    {406, "406 - Not Acceptable"},
    {408, "408 - Request Timeout"},
    {409, "409 - Conflict"},
    {410, "410 - Gone"},
    {411, "411 - Length Required"},
    {412, "412 - Precondition Failed"},
    {413, "413 - Request Entity Too Large"},
    {414, "414 - Request-URI Too Long"},
    {415, "415 - Unsupported Media Type"},
    {500, "500 - Internal Server Error"},
    {501, "501 - Not Implemented"},
    {502, "502 - Bad Gateway"},
    {503, "503 -Service Unavailable"},
    {504, "504 - Gateway Timeout"},
    {505, "505 - HTTP Version Not Supported"},
}};
constexpr int16_t kProxyAuthenticationRequired = 407;

// Start positions of the values of every field of that name, in head order.
template <class Visit>
void ForEachField(std::string_view head, std::string_view name, Visit visit) {
  const std::string lowerHead = platform::com::LowerCase(head);
  const std::string key = std::string(kCrLf) + platform::com::LowerCase(name) + ':';
  for (size_t at = lowerHead.find(key); at != std::string::npos; at = lowerHead.find(key, at + 1)) {
    visit(at + key.size());
  }
}

std::string FieldValueAt(std::string_view head, size_t valueStart) {
  size_t end = head.find(kCrLf, valueStart);
  if (end == std::string_view::npos) end = head.size();
  return std::string(platform::com::TrimBlanks(head.substr(valueStart, end - valueStart)));
}

}  // namespace

int16_t GetHttpResponseCode(std::string_view strHttpHeader) {
  int16_t result = 0;
  try {
    platform::ErrorSteps step;
    step = 10;
    const size_t blank = strHttpHeader.find(' ');
    if (blank == std::string_view::npos) return result;
    const std::string_view code = strHttpHeader.substr(blank + 1, 3);
    step = 20;
    if (code.size() == 3 && std::all_of(code.begin(), code.end(), platform::com::IsDigit)) {
      result = static_cast<int16_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
    }
  } catch (...) {
    HuntERR31::ErrorIn("cHTTPSocket.GetHttpResponseCode(strHttpHeader)", std::string(strHttpHeader));
    HuntERR31::ErrorExit(ComponentLogFile());
  }
  return result;
}

std::string GetHttpHeaderFieldValue(std::string_view strHttpHeader, std::string_view strHttpHeaderField) {
  std::string result;
  try {
    platform::ErrorSteps step;
    step = 10;
    std::optional<size_t> first;
    ForEachField(strHttpHeader, strHttpHeaderField, [&](size_t at) {
      if (!first) first = at;
    });
    step = 20;
    if (first) result = FieldValueAt(strHttpHeader, *first);
  } catch (...) {
    HuntERR31::ErrorIn("cHTTPSocket.GetHttpHeaderFieldValue(strHttpHeader,strHttpHeaderField)",
                       {std::string(strHttpHeader), std::string(strHttpHeaderField)});
    HuntERR31::ErrorExit(ComponentLogFile());
  }
  return result;
}

std::string GetProxyAuthenticationScheme(std::string_view strHttpHeader) {
  std::string result;
  try {
    platform::ErrorSteps step;
    step = 10;
    std::optional<size_t> last;
    ForEachField(strHttpHeader, "Proxy-Authenticate", [&](size_t at) { last = at; });
    step = 20;
    if (last) {
      const std::string value = FieldValueAt(strHttpHeader, *last);
      result = value.substr(0, value.find_first_of(kBlanks));
    }
  } catch (...) {
    HuntERR31::ErrorIn("cHTTPSocket.GetProxyAuthenticationScheme(strHttpHeader)", std::string(strHttpHeader));
    HuntERR31::ErrorExit(ComponentLogFile());
  }
  return result;
}

std::string DecodeChunkedMessage(std::string_view strMessage) {
  std::string result;
  try {
    platform::ErrorSteps step;
    step = 10;
    std::string decoded;
    ChunkedDecoder decoder;
    decoder.Feed(strMessage, [&decoded](std::string_view data) { decoded.append(data); });
    step = 20;
    if (decoder.Failed()) platform::Raise(platform::kErrTypeMismatch, "cHTTPSocket.DecodeChunkedMessage");
    if (!decoder.LastChunkSeen()) platform::Raise(platform::kErrInvalidCall, "cHTTPSocket.DecodeChunkedMessage");
    result = std::move(decoded);
  } catch (...) {
    HuntERR31::ErrorIn("cHTTPSocket.DecodeChunkedMessage(strMessage)", std::string(strMessage));
    HuntERR31::ErrorExit(ComponentLogFile());
  }
  return result;
}

std::optional<int32_t> ContentLengthOf(std::string_view head) {
  const std::string value = GetHttpHeaderFieldValue(head, "Content-Length");
  int32_t length = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || length < 0) {
    return std::nullopt;
  }
  return length;
}

bool IsChunked(std::string_view head) {
  return platform::com::LowerCase(GetHttpHeaderFieldValue(head, "Transfer-Encoding")) == "chunked";
}

bool IsTextReply(std::string_view head) {
  return platform::com::LowerCase(GetHttpHeaderFieldValue(head, "Content-Type")).find("text") != std::string::npos;
}

bool IsRedirectStatus(int16_t status) {
  return (status >= 300 && status <= 303) || status == 307;
}

int16_t ProgressPercent(int32_t bodyReceived, int32_t contentLength) {
  // Below 100 the hundredth of the length is 0; the exact proportion serves there.
  const int64_t percent = contentLength >= 100
                              ? static_cast<int64_t>(bodyReceived) / (contentLength / 100)
                              : static_cast<int64_t>(bodyReceived) * 100 / contentLength;
  return static_cast<int16_t>(std::clamp<int64_t>(percent, 0, 100));
}

std::optional<std::string> StatusFailureMessage(int16_t status, std::string_view head) {
  if (status == kProxyAuthenticationRequired) {
    return GetProxyAuthenticationScheme(head) == "Basic" ? "Basic Proxy Authentification required"
                                                         : "Unsupported Proxy Authentification required";
  }
  const auto found = std::find_if(kStatusMessages.begin(), kStatusMessages.end(),
                                  [status](const auto& entry) { return entry.first == status; });
  if (found == kStatusMessages.end()) return std::nullopt;
  return std::string(found->second);
}

std::string SuggestedFileName(std::string_view head) {
  constexpr std::string_view kFileNameKey = "filename=";
  const std::string disposition = GetHttpHeaderFieldValue(head, "Content-Disposition");
  const size_t at = platform::com::LowerCase(disposition).find(kFileNameKey);
  if (at == std::string::npos) return "noname.dat";
  return disposition.substr(at + kFileNameKey.size());
}

}  // namespace netcourier
