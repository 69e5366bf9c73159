/*
 * Reads reply heads without keeping any state of its own. Each function takes the head text as a
 * view. Three wrappers run a lower routine inside an error step: on any exception they log the
 * failure under their own label to the component log and return an empty or zero result instead of
 * throwing. The other functions work directly on the head text: they test fields, classify
 * statuses, compute progress, pick a download name and judge connection reuse and idle time.
 */
#include "netcourier/request/ReplyProcessing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "errors/HuntERR31.h"
#include "netcourier/request/ChunkedDecoder.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"
#include "platform/err/ErrObject.h"

namespace netcourier {
namespace {

// Searched linearly by StatusFailureMessage; a status missing here is not reported as a failure.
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

}  // namespace

// If ReplyStatusCode throws, the result stays 0 and the caller sees no status.
int16_t GetHttpResponseCode(std::string_view strHttpHeader) {
  int16_t result = 0;
  try {
    platform::ErrorSteps step;
    step = 10;
    result = ReplyStatusCode(strHttpHeader);
  } catch (...) {
    HuntERR31::ErrorIn("cHTTPSocket.GetHttpResponseCode(strHttpHeader)", std::string(strHttpHeader));
    HuntERR31::ErrorExit(ComponentLogFile());
  }
  return result;
}

std::string GetProxyAuthenticationScheme(std::string_view strHttpHeader) {
  std::string result;
  try {
    platform::ErrorSteps step;
    step = 10;
    std::string challenge;
    // The challenge text is filled but discarded; only the scheme is returned, or an empty string
    // on failure.
    result = GetProxyAuthenticationScheme(strHttpHeader, challenge);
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
    // Decoded pieces are appended as the decoder emits them.
    decoder.Feed(strMessage, [&decoded](std::string_view data) { decoded.append(data); });
    step = 20;
    // Both raises land in the catch below, so a malformed or truncated message logs its input and
    // returns an empty string.
    if (decoder.Failed()) platform::Raise(platform::kErrTypeMismatch, "cHTTPSocket.DecodeChunkedMessage");
    if (!decoder.LastChunkSeen()) platform::Raise(platform::kErrInvalidCall, "cHTTPSocket.DecodeChunkedMessage");
    result = std::move(decoded);
  } catch (...) {
    HuntERR31::ErrorIn("cHTTPSocket.DecodeChunkedMessage(strMessage)", std::string(strMessage));
    HuntERR31::ErrorExit(ComponentLogFile());
  }
  return result;
}

bool IsChunked(std::string_view head) {
  // The whole field value must read "chunked" in any case. A value listing several codings does
  // not match.
  return platform::com::LowerCase(GetHttpHeaderFieldValue(head, "Transfer-Encoding")) == "chunked";
}

bool IsTextReply(std::string_view head) {
  // A plain substring test: "text/html" and "Text/Plain" match, while "application/json" does not.
  return platform::com::LowerCase(GetHttpHeaderFieldValue(head, "Content-Type")).find("text") != std::string::npos;
}

// For general requests FollowsStatus adds 308 and drops 300.
bool IsRedirectStatus(int16_t status) { return (status >= 300 && status <= 303) || status == 307; }

int16_t ProgressPercent(int64_t bodyReceived, int64_t contentLength) {
  // Below 100 the hundredth of the length is 0; the exact proportion serves there.
  const int64_t percent =
      contentLength >= 100 ? bodyReceived / (contentLength / 100) : bodyReceived * 100 / contentLength;
  // Clamping keeps the result at 100 when more arrives than the length announced.
  return static_cast<int16_t>(std::clamp<int64_t>(percent, 0, 100));
}

std::optional<std::string> StatusFailureMessage(int16_t status, std::string_view head) {
  if (status == kProxyAuthenticationRequired) {
    // 407 is answered from the proxy challenge's scheme, not from the table.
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
  // The lowercase copy has the same length, so the index also holds in the original text, whose
  // case is kept.
  const size_t at = platform::com::LowerCase(disposition).find(kFileNameKey);
  if (at == std::string::npos) return "noname.dat";
  // Example: 'attachment; filename="a.txt"' yields '"a.txt"', with quotes and anything after left
  // in.
  return disposition.substr(at + kFileNameKey.size());
}

bool NamesToken(std::string_view list, std::string_view token) {
  const std::string lower = platform::com::LowerCase(list);
  const std::string wanted = platform::com::LowerCase(token);
  // Example: "keep-alive, Close" names "close", since each item is trimmed and compared in lower
  // case.
  for (const std::string_view item : platform::com::Split(lower, ',')) {
    if (platform::com::TrimBlanks(item) == wanted) return true;
  }
  return false;
}

bool ReplyKeepsConnection(std::string_view head) {
  // Any other status line, HTTP/1.0 included, never keeps the connection, whatever its fields say.
  if (!head.starts_with("HTTP/1.1 ")) return false;
  const std::optional<std::string> connection = CombinedFieldValue(head, "Connection");
  // A missing Connection field keeps the connection.
  return !connection || !NamesToken(*connection, "close");
}

int32_t IdleSecondsOf(std::string_view head, int32_t fallback) {
  const std::optional<std::string> keepAlive = CombinedFieldValue(head, "Keep-Alive");
  if (!keepAlive) return fallback;
  constexpr std::string_view kTimeout = "timeout=";
  for (const std::string_view item : platform::com::Split(*keepAlive, ',')) {
    const std::string_view parameter = platform::com::TrimBlanks(item);
    if (platform::com::LowerCase(parameter.substr(0, kTimeout.size())) != kTimeout) continue;
    const std::string_view digits = parameter.substr(kTimeout.size());
    int32_t seconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    // The digits must fill the rest of the parameter, so "timeout=5" gives 5 but "timeout=5s" or a
    // negative value is skipped and the fallback stands.
    if (error == std::errc() && end == digits.data() + digits.size() && seconds >= 0) return seconds;
  }
  return fallback;
}

}  // namespace netcourier
