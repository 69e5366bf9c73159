/*
 * Builds what one request sends. SplitAddress turns the host's address into a host name and
 * request target, ConnectTargetOf takes a port out of that host name for the connection, and
 * OriginOf and EffectiveUrlOf name where the request goes. ComposeRequestText writes the classic
 * GET or POST text in one piece. For other methods, ParseFieldEdits turns the host's header lines
 * into edits, and ComposeGeneralRequestHead lays them over the component's own fields. FixForQuery
 * and FormDataOf prepare form values and the form body.
 */
#include "netcourier/request/RequestComposition.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "netcourier/request/RequestErrors.h"
#include "netcourier/util/LineEnd.h"
#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"

namespace netcourier {
namespace {

// SplitAddress matches these prefixes in any letter case, and puts the plain one before targets
// that need a scheme.
constexpr std::string_view kPlainScheme = "http://";
constexpr std::string_view kSecureScheme = "https://";
constexpr int32_t kHighestPort = 65535;

// "host/path" gives host and "/path"; "host" alone gives host and "/".
void SplitHostAndPath(std::string_view rest, RequestAddress& address) {
  // Everything from the first slash on is the target, so "host/a/b" gives host "host" and target
  // "/a/b".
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
  // Only one character is dropped: "&&a=1" gives "&a=1", and "?" alone gives an empty body.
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
    // Without a scheme, a leading slash is a path on previousHost; anything else is a host, maybe
    // followed by a path.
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
  // This runs after the prefixing, so every blank in the final target is replaced: "/a b" goes out
  // as "/a%20b".
  address.requestUri = platform::com::ReplaceAll(address.requestUri, " ", "%20");
  return address;
}

std::string RedirectAddress(std::string_view location, bool secure, std::string_view host) {
  if (!secure || !location.starts_with('/') || location.starts_with("//")) return std::string(location);
  return std::string(kSecureScheme).append(host).append(location);
}

RequestOrigin OriginOf(bool isSecure, const ConnectTarget& target) {
  // The name is lowered so that "Host" and "host" give equal origins under operator==.
  return {isSecure, platform::com::LowerCase(target.name), target.port};
}

std::string EffectiveUrlOf(bool isSecure, std::string_view hostName, std::string_view requestUri) {
  if (!requestUri.starts_with('/')) return std::string(requestUri);
  return std::string(isSecure ? kSecureScheme : kPlainScheme).append(hostName).append(requestUri);
}

std::optional<std::string_view> FirstUnsafeHeadValue(std::span<const HeadValue> values) {
  // The explicit length 3 keeps the NUL; a literal alone would end the view before it.
  constexpr std::string_view kLineEnders("\r\n\0", 3);
  for (const HeadValue& value : values) {
    if (value.value.find_first_of(kLineEnders) != std::string_view::npos) return value.name;
  }
  return std::nullopt;
}

std::optional<ConnectTarget> ConnectTargetOf(std::string_view hostName, int32_t defaultPort) {
  // A bracketed IPv6 literal holds colons of its own: the port can only follow the "]".
  const size_t bracket = hostName.starts_with('[') ? hostName.find(']') : std::string_view::npos;
  // Searching from the "]" skips the literal's own colons: in "[::1]:8080" the "]" is at 4 and the
  // colon found is at 5.
  const size_t searchFrom = bracket == std::string_view::npos ? 0 : bracket;
  const size_t colon = hostName.find(':', searchFrom);
  std::string_view name = hostName.substr(0, colon);
  // Both brackets go, so "[::1]" becomes "::1" whether or not a port follows.
  if (bracket != std::string_view::npos) name = name.substr(1, bracket - 1);
  if (colon == std::string_view::npos || colon + 1 == hostName.size()) {
    return ConnectTarget{std::string(name), defaultPort};
  }
  const std::string_view digits = hostName.substr(colon + 1);
  int32_t port = 0;
  // A leading "+" or blank fails to parse, trailing characters like "80x" leave `end` short, and
  // "-5" parses but is below 1; each gives no target.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (error != std::errc() || end != digits.data() + digits.size() || port < 1 || port > kHighestPort) {
    return std::nullopt;
  }
  return ConnectTarget{std::string(name), port};
}

std::string ComposeRequestText(const RequestHeadFields& fields) {
  // Form data alone chooses the method: any non-empty postData makes a POST.
  const bool isPost = !fields.postData.empty();
  std::string text;
  text.reserve(256 + fields.postData.size());
  text.append(isPost ? "POST " : "GET ").append(fields.requestUri);
  // Kept connections: a POST is HTTP/1.1 too, as HTTP/1.0 would have the server close after it.
  if (!fields.isSecure) text.append(isPost && !fields.keepAlive ? " HTTP/1.0" : " HTTP/1.1");
  text.append(kCrLf);
  if (isPost) {
    AppendLine(text, "Content-Type: application/x-www-form-urlencoded");
    // This counts postData only; the CRLF pairs appended after the body without keepAlive fall
    // outside it.
    AppendLine(text, "Content-Length: ", std::to_string(fields.postData.size()));
  }
  AppendLine(text, "User-Agent: ", fields.agent);
  AppendLine(text, "Host: ", fields.hostName);
  // With noCache the text has neither "Connection: close" nor "Accept", whatever keepAlive says.
  if (fields.noCache) {
    AppendLine(text, "Cache-Control: no-cache");
  } else {
    if (!fields.keepAlive) AppendLine(text, "Connection: close");
    AppendLine(text, "Accept: */*");
  }
  if (!fields.acceptEncoding.empty()) AppendLine(text, "Accept-Encoding: ", fields.acceptEncoding);
  if (!fields.cookie.empty()) AppendLine(text, "Cookie: ", fields.cookie);
  if (!fields.referrer.empty()) AppendLine(text, "Referer: ", fields.referrer);
  if (!fields.basicCredentials.empty()) AppendLine(text, "Authorization: Basic ", fields.basicCredentials);
  text.append(kCrLf);
  if (isPost) text.append(fields.postData);
  if (isPost && !fields.keepAlive) text.append(kCrLf).append(kCrLf).append(kCrLf);
  return text;
}

bool IsToken(std::string_view text) {
  constexpr std::string_view kTokenSymbols = "!#$%&'*+-.^_`|~";
  // The char is widened to unsigned char, because a negative value passed to isalnum is undefined.
  const auto tokenChar = [&](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || kTokenSymbols.find(c) != std::string_view::npos;
  };
  // Empty text is no token, so an empty method or field name is refused.
  return !text.empty() && std::all_of(text.begin(), text.end(), tokenChar);
}

namespace {

// Framing fields: what the component sends for them must match the body it sends.
bool IsFramingField(std::string_view name) {
  const std::string lower = platform::com::LowerCase(name);
  return lower == "content-length" || lower == "transfer-encoding";
}

// One line of the host's fields, or the failure text.
std::optional<std::string> ParseFieldEdit(std::string_view line, FieldEdit& edit) {
  // The first ":" or ";" ends the name, so the value may hold colons: "Host: h:81" gives "Host"
  // and "h:81".
  const size_t end = line.find_first_of(":;");
  const std::string_view name = line.substr(0, end);
  if (end == std::string_view::npos || !IsToken(name)) return "Not a header field: " + std::string(line);
  if (IsFramingField(name)) return std::string(name) + " follows the body and cannot be set";
  const std::string_view value = platform::com::TrimBlanks(line.substr(end + 1));
  // No LF can reach this check, since ParseFieldEdits split at LF; the length 2 keeps the NUL in
  // the set.
  if (value.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos) {
    return std::string(kUnsafeFieldValue) + std::string(name);
  }
  edit.name = name;
  edit.value = value;
  // "X-A:" removes the field, "X-A;" sends it empty and "X-A: 1" sets it; "X-A; 1" is refused
  // below, and ParseFieldEdits then drops every edit.
  edit.remove = line[end] == ':' && value.empty();
  if (line[end] == ';' && !value.empty()) return "Not a header field: " + std::string(line);
  return std::nullopt;
}

struct Field {
  std::string name;
  std::string value;
};

void Set(std::vector<Field>& fields, std::string name, std::string value) {
  fields.push_back({std::move(name), std::move(value)});
}

// The host's edits over the component's fields: one of the component's names is replaced
// in place or removed; other names are added in the host's order.
void ApplyEdits(std::vector<Field>& fields, std::span<const FieldEdit> edits) {
  std::vector<Field> added;
  for (const FieldEdit& edit : edits) {
    const std::string lower = platform::com::LowerCase(edit.name);
    // `own` looks only at the component's fields, so two edits of one new name are both added, in
    // order.
    bool own = false;
    for (Field& field : fields) {
      if (platform::com::LowerCase(field.name) != lower) continue;
      own = true;
      field = {edit.name, edit.value};
    }
    if (edit.remove) {
      // Removal clears both lists, so "X-A: 1" followed by "X-A:" sends no X-A.
      std::erase_if(fields, [&](const Field& f) { return platform::com::LowerCase(f.name) == lower; });
      std::erase_if(added, [&](const Field& f) { return platform::com::LowerCase(f.name) == lower; });
    } else if (!own) {
      added.push_back({edit.name, edit.value});
    }
  }
  fields.insert(fields.end(), added.begin(), added.end());
}

}  // namespace

bool NamesField(std::span<const FieldEdit> edits, std::string_view name) {
  const std::string lower = platform::com::LowerCase(name);
  return std::any_of(edits.begin(), edits.end(),
                     [&](const FieldEdit& edit) { return platform::com::LowerCase(edit.name) == lower; });
}

FieldEdits ParseFieldEdits(std::string_view fields) {
  FieldEdits result;
  for (std::string_view line : platform::com::Split(fields, '\n')) {
    // Lines are split at LF and lose one trailing CR, so CRLF and LF input read alike.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (platform::com::TrimBlanks(line).empty()) continue;
    FieldEdit edit;
    if (std::optional<std::string> failure = ParseFieldEdit(line, edit)) {
      result.failure = std::move(*failure);
      // All or nothing: after the first bad line, only its failure is left.
      result.edits.clear();
      return result;
    }
    result.edits.push_back(std::move(edit));
  }
  return result;
}

std::string ComposeGeneralRequestHead(const GeneralRequestHead& head) {
  const RequestHeadFields& f = head.fields;
  std::vector<Field> fields;
  Set(fields, "Host", std::string(f.hostName));
  Set(fields, "User-Agent", std::string(f.agent));
  Set(fields, "Accept", "*/*");
  if (!f.acceptEncoding.empty()) Set(fields, "Accept-Encoding", std::string(f.acceptEncoding));
  if (f.noCache) Set(fields, "Cache-Control", "no-cache");
  if (!f.keepAlive) Set(fields, "Connection", "close");
  if (!f.cookie.empty()) Set(fields, "Cookie", std::string(f.cookie));
  if (!f.referrer.empty()) Set(fields, "Referer", std::string(f.referrer));
  if (!f.basicCredentials.empty()) Set(fields, "Authorization", "Basic " + std::string(f.basicCredentials));
  // The framing lines come only from the body; no edit can replace them, because ParseFieldEdits
  // refuses both names.
  if (head.bodyLength) Set(fields, "Content-Length", std::to_string(*head.bodyLength));
  if (head.chunked) Set(fields, "Transfer-Encoding", "chunked");
  if (head.expectContinue) Set(fields, "Expect", "100-continue");
  ApplyEdits(fields, head.edits);

  std::string text;
  text.append(head.method).append(" ").append(f.requestUri).append(" HTTP/1.1").append(kCrLf);
  for (const Field& field : fields) {
    // An empty value is written as "Name:" with no blank, which is how a "Name;" edit goes out.
    text.append(field.name).append(field.value.empty() ? ":" : ": ").append(field.value).append(kCrLf);
  }
  text.append(kCrLf);
  return text;
}

std::string FixForQuery(std::string_view queryIn, bool typeUnix) {
  std::string text(queryIn);
  // "+" is escaped first, so the "+" the Unix form makes of blanks stays distinct from a real one:
  // "a b+c" gives "a+b%2Bc", or "a%20b%2Bc" without typeUnix.
  text = platform::com::ReplaceAll(text, "+", "%2B");
  if (typeUnix) {
    text = platform::com::ReplaceAll(text, " ", "+");
    text = platform::com::ReplaceAll(text, "=", "%3D");
    text = platform::com::ReplaceAll(text, "'", "%27");
  } else {
    text = platform::com::ReplaceAll(text, " ", "%20");
  }
  // The escapes written so far hold no "&", ":" or "/", so later passes leave them alone; "%" is
  // never escaped.
  text = platform::com::ReplaceAll(text, "&", "%26");
  text = platform::com::ReplaceAll(text, ":", "%3A");
  text = platform::com::ReplaceAll(text, "/", "%2F");
  // Only a CR directly followed by LF is escaped; a lone CR or LF stays as it is.
  text = platform::com::ReplaceAll(text, kCrLf, "%0D%0A");
  return text;
}

}  // namespace netcourier
