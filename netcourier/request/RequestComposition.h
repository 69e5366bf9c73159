// What one request sends: the address split into host and request target, the form
// body, the request text, and the escaping callers apply to form values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace netcourier {

struct RequestAddress {
  std::string hostName;
  std::string requestUri;
  bool isSecure = false;
};

// The form body: postQuery without one leading "&" or "?".
std::string FormDataOf(std::string_view postQuery);

// Splits an address ("http://host/path", "https://host", "/path", "host/path", "host").
// A bare path keeps previousHost. A port stays part of the host ("host:81"), as the
// "Host: " line wants it; ConnectTargetOf takes it out for the connection. With form data
// the target is made absolute (scheme and host) when it is not already. A blank in the
// target goes out as "%20", as browsers send it: the request line holds no blank of its own.
RequestAddress SplitAddress(std::string_view url, std::string_view previousHost, bool hasFormData);

// The address a redirect's Location leads to: a path alone ("/new") keeps the host and also
// the scheme of the request it answers, so a secure request is never followed in the clear.
std::string RedirectAddress(std::string_view location, bool secure, std::string_view host);

// The name and port a connection for hostName goes to.
struct ConnectTarget {
  std::string name;
  int32_t port = 0;
};

// "host:8080" gives host and 8080, "[::1]:8080" gives ::1 and 8080; a host without a port
// (or with an empty one, "host:") gives defaultPort. None for a port that is not a
// number from 1 to 65535.
std::optional<ConnectTarget> ConnectTargetOf(std::string_view hostName, int32_t defaultPort);

// Where a request goes: scheme, host (in any case) and port.
struct RequestOrigin {
  bool isSecure = false;
  std::string host;
  int32_t port = 0;
  bool operator==(const RequestOrigin&) const = default;
};

RequestOrigin OriginOf(bool isSecure, const ConnectTarget& target);

// The whole address a request goes to: its target when that is absolute already, else the
// scheme and host before it.
std::string EffectiveUrlOf(bool isSecure, std::string_view hostName, std::string_view requestUri);

// A value of the caller's that goes into the request head, under the name it is reported by.
struct HeadValue {
  std::string_view name;
  std::string_view value;
};

// The name of the first value that holds CR, LF or NUL, which would end its line early and
// so add header lines or a second request of the value's making; none when all are safe.
std::optional<std::string_view> FirstUnsafeHeadValue(std::span<const HeadValue> values);

// The values the request text is made of.
struct RequestHeadFields {
  std::string_view requestUri;
  std::string_view hostName;
  std::string_view postData;  // empty: GET
  std::string_view agent;
  std::string_view cookie;
  std::string_view referrer;
  std::string_view basicCredentials;  // Base64 of "user:password"; empty: no Authorization line
  std::string_view acceptEncoding;    // empty: no Accept-Encoding line
  bool isSecure = false;
  bool noCache = false;
  bool keepAlive = false;  // HTTP/1.1 for every method, the connection kept, the body framed alone
};

// The request text: request line, header lines, the empty line, and for a POST the body
// followed by three CRLF pairs (none with keepAlive: they would reach the server as the start
// of the next request on that connection).
std::string ComposeRequestText(const RequestHeadFields& fields);

// A header field the host gives a request of any method, as curl's -H takes it: "Name: value"
// replaces the component's own field of that name or adds one, "Name:" removes it, "Name;"
// sends it empty.
struct FieldEdit {
  std::string name;
  std::string value;
  bool remove = false;
};

struct FieldEdits {
  std::vector<FieldEdit> edits;
  std::string failure;  // not empty: the first line that cannot be sent, and why
};

// The edits of `fields`, one per line (LF or CRLF between them; blank lines skipped). A name
// must be a token and a value hold no CR or NUL; Content-Length and Transfer-Encoding follow
// the body and are never the host's.
FieldEdits ParseFieldEdits(std::string_view fields);

// Whether one of the edits is of the field of that name, in any letter case.
bool NamesField(std::span<const FieldEdit> edits, std::string_view name);

// A method is a token, as a field name is.
bool IsToken(std::string_view text);

// The head of a request of any method: always HTTP/1.1, the component's fields as the
// classic request has them ("Connection: close" unless keepAlive), the body's framing, then
// the host's edits applied.
struct GeneralRequestHead {
  std::string_view method;
  RequestHeadFields fields;           // its postData and isSecure are not used
  std::optional<int64_t> bodyLength;  // Content-Length; none: no body, or a chunked one
  bool chunked = false;
  bool expectContinue = false;
  std::span<const FieldEdit> edits;
};
std::string ComposeGeneralRequestHead(const GeneralRequestHead& head);

// Escapes a form value: "+", blanks ("+" or "%20"), "=" and "'" (Unix form only), "&",
// ":", "/" and CRLF.
std::string FixForQuery(std::string_view queryIn, bool typeUnix);

}  // namespace netcourier
