#include "netcourier/request/RequestComposition.h"

#include <charconv>

#include "netcourier/util/LineEnd.h"
#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"

namespace netcourier {
namespace {

constexpr std::string_view kPlainScheme = "http://";
constexpr std::string_view kSecureScheme = "https://";
constexpr int32_t kHighestPort = 65535;

// "host/path" gives host and "/path"; "host" alone gives host and "/".
void SplitHostAndPath(std::string_view rest, RequestAddress& address) {
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) {
    address.hostName = rest;
    address.requestUri = "/";
  } else {
    address.hostName = rest.substr(0, slash);
    address.requestUri = rest.substr(slash);
  }
}

void AppendLine(std::string& text, std::string_view first, std::string_view second = {}) {
  text.append(first).append(second).append(kCrLf);
}

}  // namespace

std::string FormDataOf(std::string_view postQuery) {
  if (!postQuery.empty() && (postQuery.front() == '&' || postQuery.front() == '?')) {
    postQuery.remove_prefix(1);
  }
  return std::string(postQuery);
}

RequestAddress SplitAddress(std::string_view url, std::string_view previousHost, bool hasFormData) {
  RequestAddress address;
  if (platform::com::StartsWithNoCase(url, kPlainScheme)) {
    SplitHostAndPath(url.substr(kPlainScheme.size()), address);
  } else if (platform::com::StartsWithNoCase(url, kSecureScheme)) {
    address.isSecure = true;
    SplitHostAndPath(url.substr(kSecureScheme.size()), address);
  } else {
    const size_t slash = url.find('/');
    if (slash == 0) {
      address.hostName = previousHost;
      address.requestUri = url;
    } else {
      address.hostName = url.substr(0, slash);
      address.requestUri = std::string(kPlainScheme).append(url);
      if (slash == std::string_view::npos) address.requestUri += '/';
    }
  }
  // An address without scheme already gave the absolute form; it is not prefixed twice.
  if (hasFormData && address.requestUri.starts_with('/')) {
    address.requestUri =
        std::string(address.isSecure ? kSecureScheme : kPlainScheme) + address.hostName + address.requestUri;
  }
  address.requestUri = platform::com::ReplaceAll(address.requestUri, " ", "%20");
  return address;
}

RequestOrigin OriginOf(bool isSecure, const ConnectTarget& target) {
  return {isSecure, platform::com::LowerCase(target.name), target.port};
}

std::optional<std::string_view> FirstUnsafeHeadValue(std::span<const HeadValue> values) {
  constexpr std::string_view kLineEnders("\r\n\0", 3);
  for (const HeadValue& value : values) {
    if (value.value.find_first_of(kLineEnders) != std::string_view::npos) return value.name;
  }
  return std::nullopt;
}

std::optional<ConnectTarget> ConnectTargetOf(std::string_view hostName, int32_t defaultPort) {
  // A bracketed IPv6 literal holds colons of its own: the port can only follow the "]".
  const size_t bracket = hostName.starts_with('[') ? hostName.find(']') : std::string_view::npos;
  const size_t searchFrom = bracket == std::string_view::npos ? 0 : bracket;
  const size_t colon = hostName.find(':', searchFrom);
  std::string_view name = hostName.substr(0, colon);
  if (bracket != std::string_view::npos) name = name.substr(1, bracket - 1);
  if (colon == std::string_view::npos || colon + 1 == hostName.size()) {
    return ConnectTarget{std::string(name), defaultPort};
  }
  const std::string_view digits = hostName.substr(colon + 1);
  int32_t port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > kHighestPort) {
    return std::nullopt;
  }
  return ConnectTarget{std::string(name), port};
}

std::string ComposeRequestText(const RequestHeadFields& fields) {
  const bool isPost = !fields.postData.empty();
  std::string text;
  text.reserve(256 + fields.postData.size());
  text.append(isPost ? "POST " : "GET ").append(fields.requestUri);
  if (!fields.isSecure) text.append(isPost ? " HTTP/1.0" : " HTTP/1.1");
  text.append(kCrLf);
  if (isPost) {
    AppendLine(text, "Content-Type: application/x-www-form-urlencoded");
    AppendLine(text, "Content-Length: ", std::to_string(fields.postData.size()));
  }
  AppendLine(text, "User-Agent: ", fields.agent);
  AppendLine(text, "Host: ", fields.hostName);
  if (fields.noCache) {
    AppendLine(text, "Cache-Control: no-cache");
  } else {
    AppendLine(text, "Connection: close");
    AppendLine(text, "Accept: */*");
  }
  if (!fields.acceptEncoding.empty()) AppendLine(text, "Accept-Encoding: ", fields.acceptEncoding);
  if (!fields.cookie.empty()) AppendLine(text, "Cookie: ", fields.cookie);
  if (!fields.referrer.empty()) AppendLine(text, "Referer: ", fields.referrer);
  if (!fields.basicCredentials.empty()) AppendLine(text, "Authorization: Basic ", fields.basicCredentials);
  text.append(kCrLf);
  if (isPost) text.append(fields.postData).append(kCrLf).append(kCrLf).append(kCrLf);
  return text;
}

std::string FixForQuery(std::string_view queryIn, bool typeUnix) {
  std::string text(queryIn);
  text = platform::com::ReplaceAll(text, "+", "%2B");
  if (typeUnix) {
    text = platform::com::ReplaceAll(text, " ", "+");
    text = platform::com::ReplaceAll(text, "=", "%3D");
    text = platform::com::ReplaceAll(text, "'", "%27");
  } else {
    text = platform::com::ReplaceAll(text, " ", "%20");
  }
  text = platform::com::ReplaceAll(text, "&", "%26");
  text = platform::com::ReplaceAll(text, ":", "%3A");
  text = platform::com::ReplaceAll(text, "/", "%2F");
  text = platform::com::ReplaceAll(text, kCrLf, "%0D%0A");
  return text;
}

}  // namespace netcourier
