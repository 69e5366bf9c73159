// An HTTP/1.1 request message as an HTTP/2 stream carries it: the request line and Host
// become the pseudo-header fields, the other fields go lower-case and without those that
// only frame an HTTP/1.1 connection, and the body's framing says where the DATA end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace netcourier {

enum class Http2BodyFraming {
  None,     // the HEADERS end the stream
  Length,   // Content-Length bytes follow the head
  Chunked,  // chunked transfer coding, undone before it goes as DATA
};

struct Http2RequestHead {
  // Name and value, the pseudo-header fields (:method, :scheme, :authority, :path) first.
  std::vector<std::pair<std::string, std::string>> fields;
  Http2BodyFraming framing = Http2BodyFraming::None;
  int64_t bodyLength = 0;  // for Length
};

// The head of the message (up to, not including, its empty line), sent over a secure
// connection ("https"). None when its request line has no method and target.
std::optional<Http2RequestHead> Http2RequestOf(std::string_view head);

}  // namespace netcourier
