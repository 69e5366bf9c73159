// Content codings of a reply body (Content-Encoding) undone as the body arrives. One
// implementation per library: zlib for gzip and deflate, brotli for br, zstd for zstd.
// A decoder does no I/O: the decoded bytes go to the sink the caller gives, in pieces of
// at most kDecodedPiece, so a body of any size needs no more memory than that.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace netcourier {

inline constexpr size_t kDecodedPiece = 64 * 1024;

// The codings this build decodes, as an Accept-Encoding value.
inline constexpr std::string_view kSupportedContentCodings = "gzip, deflate, br, zstd";

class ContentDecoder {
 public:
  // Takes one decoded piece, valid only during the call; false stops the decoding.
  using Sink = std::function<bool(std::string_view decoded)>;

  virtual ~ContentDecoder() = default;

  // Decodes the next piece of the coded body. False when the data are corrupt (Failure()
  // says why) or the sink stopped; the decoder takes nothing more after that.
  virtual bool Feed(std::string_view coded, const Sink& sink) = 0;
  // The coded stream reached its end: a body that stops before is cut short.
  virtual bool Finished() const = 0;
  // Why the data could not be decoded; empty while they could.
  virtual std::string Failure() const = 0;
};

// The decoder for a Content-Encoding value ("gzip", "br", "gzip, zstd": codings in the
// order the server applied them, undone last first). None when the value names no coding
// ("identity" or empty) or one this build does not know: such a body is taken as it came.
std::unique_ptr<ContentDecoder> MakeContentDecoder(std::string_view contentEncoding);

}  // namespace netcourier
