// The head of an HTTP reply: where it ends, its status, its header fields, the scheme of its
// challenges and its announced length. The one reader of heads: reply processing and the
// proxy tunnel both use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "netcourier/util/LineEnd.h"

namespace netcourier {

inline constexpr std::string_view kHeadEnd = "\r\n\r\n";

enum class FieldOccurrence { First, Last };

// The value of one header field: names compared without regard to case, blanks after
// the colon and at the end skipped. The first line (the status line) holds no field.
// None when the field is absent.
std::optional<std::string> HeaderFieldValue(std::string_view head, std::string_view name, FieldOccurrence which);

// The value of the first field of that name; an absent field gives an empty value.
std::string GetHttpHeaderFieldValue(std::string_view strHttpHeader, std::string_view strHttpHeaderField);

// The status of a reply's first line: the three characters after its first blank (from the
// start without one) as a number; 0 when they are not one.
int16_t ReplyStatusCode(std::string_view text);

// The reason phrase of a reply's first line: what follows its status code and the blank after
// it; empty when the line has none.
std::string ReplyReason(std::string_view head);

// Every value of a field, in the order received, as one list: joined by ", " as RFC 9110
// combines repeated fields. Set-Cookie, whose values may hold commas, is joined by "\n".
// None when the field is absent.
std::optional<std::string> CombinedFieldValue(std::string_view head, std::string_view name);

// The scheme of the last Proxy-Authenticate field and, in `proxyEnc`, the rest of its value
// after the blank or tab that ends the scheme (a scheme is a token, holding neither); empty
// without the field.
std::string GetProxyAuthenticationScheme(std::string_view strHttpHeader, std::string& proxyEnc);

// The scheme of the last WWW-Authenticate field, by the same rule.
std::string GetAuthenticationScheme(std::string_view strHttpHeader);

// Content-Length of the head; none when absent or not a number. Held in 64 bits: bodies
// over 2 GiB are common enough, and a length lost to overflow would let a cut-short body pass.
std::optional<int64_t> ContentLengthOf(std::string_view head);

}  // namespace netcourier
