// The body a general request sends: text the host gave, or a file read as it is sent, so
// a body of any size costs one slice of memory. A body whose length is not known ahead (a
// pipe) goes out in chunked transfer coding.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace netcourier {

class RequestBody {
 public:
  static std::unique_ptr<RequestBody> FromText(std::string text);
  // None when the file cannot be opened; `failure` then says why.
  static std::unique_ptr<RequestBody> FromFile(const std::string& path, std::string& failure);
  ~RequestBody();
  RequestBody(const RequestBody&) = delete;
  RequestBody& operator=(const RequestBody&) = delete;

  // None for a stream (a pipe, a terminal), whose end is known only once it is reached.
  std::optional<int64_t> Length() const { return length_; }
  bool Chunked() const { return !length_; }
  // Text and regular files can be sent again from the start (a redirect that keeps the body).
  bool CanResend() const { return !file_ || length_.has_value(); }
  // The same body again from its start; false for one that cannot be.
  bool Rewind();

  // The next piece to send, framed for the wire (a chunk when Chunked), of at most about
  // `limit` bytes of the body; empty once everything, the last chunk included, was given.
  // A file that fails while read gives nothing more and sets `failure`. The piece is valid
  // until the next call: a file's pieces are all read into one buffer, text is not copied.
  std::string_view NextSlice(size_t limit, std::string& failure);
  bool Finished() const { return finished_; }
  int64_t BytesSent() const { return sent_; }

 private:
  RequestBody() = default;
  std::string_view ReadSome(size_t limit, std::string& failure);
  std::string_view FrameChunk(size_t size);

  std::string text_;
  std::string buffer_;  // what was read of a file: room for a chunk's size line, the data, CRLF
  std::FILE* file_ = nullptr;
  std::optional<int64_t> length_;
  int64_t sent_ = 0;
  bool finished_ = false;
};

}  // namespace netcourier
