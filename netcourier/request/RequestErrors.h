// The request object's own failure numbers and texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "netcourier/util/UtilErrors.h"

namespace netcourier {

inline constexpr std::string_view kMalformedUrl = "mailFormed URL";
inline constexpr std::string_view kSendFailed = "Error occured Sending request.";
inline constexpr std::string_view kRequestTimedOut = "Request timed out";
inline constexpr std::string_view kNoDataAvailable = "No Data available";
inline constexpr std::string_view kTooManyRedirects = "Too many redirects";
// A reply head larger than this is refused, whatever the protocol.
inline constexpr size_t kMaxHeadLength = 64 * 1024;
inline constexpr std::string_view kHeadTooLarge = "Reply head larger than 65536 bytes";
inline constexpr std::string_view kNotAnHttpReply = "Reply does not begin with an HTTP status line";
inline constexpr std::string_view kBrokenChunks = "Broken chunked reply: ";
inline constexpr std::string_view kClosedBeforeLastChunk = "Transfer closed before the last chunk";
// A request that may have had effects is never sent twice on its own.
inline constexpr std::string_view kKeptConnectionLost =
    "The server closed the reused connection before replying; the request was not sent again";
// A stream the server refused (HTTP/2 GOAWAY or REFUSED_STREAM) it did not act on; only a GET or
// HEAD without a body goes again.
inline constexpr std::string_view kRefusedNotRetried =
    "The server took no more requests on its HTTP/2 connection; the request was not sent again";
inline constexpr std::string_view kHttp2Refused = "The server refused the HTTP/2 stream before acting on it";
inline constexpr std::string_view kHttp2ClosedEarly = "The server closed the HTTP/2 connection before the reply ended";
inline constexpr std::string_view kHttp2Unreadable = "The request cannot be sent over HTTP/2";
inline constexpr std::string_view kHttp2Unavailable = "HTTP/2 is not available";
inline constexpr std::string_view kHttp2NoSettings = "The server sent no HTTP/2 SETTINGS within the connect time-out";
// Its first bytes were no SETTINGS frame: an HTTP/1.1 server answering the connection preface.
inline constexpr std::string_view kHttp2NotSpoken =
    "The server does not speak HTTP/2: it answered the connection preface with no SETTINGS frame";
// Followed by the coding and the library's reason, as in "Corrupt compressed reply (gzip): incorrect header check".
inline constexpr std::string_view kCorruptCodedBody = "Corrupt compressed reply";
// Followed by the coding, as in "Compressed reply cut short (br)".
inline constexpr std::string_view kCodedBodyCut = "Compressed reply cut short";
// Followed by the limit, as in "Decoded reply larger than MaxDecodedSize (1073741824 bytes)".
inline constexpr std::string_view kDecodedTooLarge = "Decoded reply larger than MaxDecodedSize";
// Followed by the name of the value, as in "CR, LF or NUL in Agent".
inline constexpr std::string_view kUnsafeHeadValue = "CR, LF or NUL in ";
// Followed by the method.
inline constexpr std::string_view kNotAMethod = "Not a method: ";
inline constexpr std::string_view kBodyNotResendable =
    "The redirect asks for the body again, but it came from a stream that cannot be read twice";
// Followed by the field's name.
inline constexpr std::string_view kUnsafeFieldValue = "CR or NUL in the value of the header field ";

// saveFile
inline constexpr std::string_view kFileAlreadyExists = "File already exist";
inline constexpr std::string_view kUnableToOverwrite = "Unable to overwrite file";

}  // namespace netcourier
