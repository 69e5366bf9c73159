// Reading a reply: the end of its head, the status, header fields, chunked transfer
// coding, progress and the status messages reported as failures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "netcourier/util/HttpHead.h"

namespace netcourier {

// ReplyStatusCode of the head, under this routine's own failure label.
int16_t GetHttpResponseCode(std::string_view strHttpHeader);

// The scheme of the last "Proxy-Authenticate" field (GetProxyAuthenticationScheme of
// HttpHead.h), under this routine's own failure label.
std::string GetProxyAuthenticationScheme(std::string_view strHttpHeader);

// Undoes chunked transfer coding; trailer fields after the last chunk are dropped.
// Raises an error when the first size line holds no hexadecimal number or the data end
// before the last chunk.
std::string DecodeChunkedMessage(std::string_view strMessage);

// True for "chunked" in any case.
bool IsChunked(std::string_view head);

// True when the Content-Type mentions text (any case); a reply without one is binary.
bool IsTextReply(std::string_view head);

// Statuses a request follows when it follows redirects: 300 to 303 and 307.
bool IsRedirectStatus(int16_t status);

// Percentage of the body received, at most 100. contentLength must be above 0.
int16_t ProgressPercent(int64_t bodyReceived, int64_t contentLength);

// The message a status is reported with as a failure; none for other statuses.
std::optional<std::string> StatusFailureMessage(int16_t status, std::string_view head);

// The server's name for a download: the text after "filename=" (any case) of
// Content-Disposition, quotes and later parameters kept; "noname.dat" without one.
std::string SuggestedFileName(std::string_view head);

// Whether a list field's value (Connection) names the token, in any case.
bool NamesToken(std::string_view list, std::string_view token);

// An HTTP/1.1 reply whose Connection field does not ask to close leaves the connection open.
bool ReplyKeepsConnection(std::string_view head);

// Seconds the server keeps an idle connection: the timeout of its Keep-Alive field, else
// fallback. 0 for a server that keeps none.
int32_t IdleSecondsOf(std::string_view head, int32_t fallback);

}  // namespace netcourier
