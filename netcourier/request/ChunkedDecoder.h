// Chunked transfer coding undone as the data arrive: each piece is decoded once, so a
// body of any size costs time in proportion to its length and no memory of its own.
// The decoder does no I/O: the chunk data go to the sink the caller gives.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace netcourier {

enum class ChunkState {
  SizeLine,       // before or among the hexadecimal digits of a size line
  SizeExtension,  // after the digits, up to the line feed (extensions are ignored)
  Data,           // inside the data of a chunk
  DataEnd,        // the two characters (CRLF) after a chunk's data
  TrailerStart,   // at the start of a trailer line after the last chunk
  TrailerLine,    // inside a trailer field, which is dropped
  TrailerEnd,     // the empty line's carriage return seen, its line feed next
  Done,           // the empty line after the last chunk: the body is complete
  Failed,
};

class ChunkedDecoder {
 public:
  using Sink = std::function<void(std::string_view data)>;

  // Decodes the next piece of the body; chunk data go to sink in order. Returns the
  // characters used: fewer than the piece once the body is complete or broken.
  size_t Feed(std::string_view piece, const Sink& sink);

  ChunkState State() const { return state_; }
  bool Done() const { return state_ == ChunkState::Done; }
  bool Failed() const { return state_ == ChunkState::Failed; }
  // The size line of the last chunk has been read; only trailer fields may follow.
  bool LastChunkSeen() const;
  // Why the body could not be decoded; empty unless Failed.
  std::string_view Failure() const { return failure_; }

 private:
  // The move for one character outside chunk data.
  void Transition(char c);
  void EndSizeLine();
  void Fail(std::string_view why);

  ChunkState state_ = ChunkState::SizeLine;
  uint64_t size_ = 0;
  int digits_ = 0;
  uint64_t left_ = 0;  // data characters of the current chunk still to come
  int endLeft_ = 0;    // characters of the CRLF after a chunk still to come
  std::string_view failure_;
};

}  // namespace netcourier
