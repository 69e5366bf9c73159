/*
 * Decodes chunked bodies one character at a time outside chunk data, while data runs go to the
 * sink as whole views of the piece. State lives across calls, so a size line or CRLF split between
 * pieces resumes where it stopped. Feed stops at Done or Failed and returns how much of the piece
 * it consumed, so the caller keeps the rest.
 */
#include "netcourier/request/ChunkedDecoder.h"

#include <algorithm>

namespace netcourier {
namespace {

// A chunk larger than this is taken for a broken size line rather than awaited (1 TiB).
constexpr uint64_t kMaxChunkSize = uint64_t{1} << 40;
// Sixteen hex digits fill 64 bits, so size_ cannot overflow before the kMaxChunkSize check;
// leading zeros count as digits too.
constexpr int kMaxSizeDigits = 16;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

size_t ChunkedDecoder::Feed(std::string_view piece, const Sink& sink) {
  size_t used = 0;
  while (used < piece.size() && state_ != ChunkState::Done && state_ != ChunkState::Failed) {
    if (state_ == ChunkState::Data) {
      // Takes the lesser of what the chunk still needs and what the piece holds: 10 left with 4
      // available sends 4 and leaves 6 for the next piece.
      const size_t take = static_cast<size_t>(std::min<uint64_t>(left_, piece.size() - used));
      sink(piece.substr(used, take));
      used += take;
      left_ -= take;
      if (left_ == 0) {
        state_ = ChunkState::DataEnd;
        endLeft_ = 2;
      }
      continue;
    }
    Transition(piece[used++]);
  }
  return used;
}

bool ChunkedDecoder::LastChunkSeen() const {
  return state_ == ChunkState::TrailerStart || state_ == ChunkState::TrailerLine || state_ == ChunkState::TrailerEnd ||
         state_ == ChunkState::Done;
}

void ChunkedDecoder::Transition(char c) {
  switch (state_) {
    case ChunkState::SizeLine:
      if (const int digit = HexValue(c); digit >= 0) {
        // The seventeenth digit fails at once rather than at the end of the line.
        if (++digits_ > kMaxSizeDigits) return Fail("chunk size too large");
        size_ = size_ * 16 + static_cast<uint64_t>(digit);
      } else if (c == '\n') {
        EndSizeLine();
      } else if ((c == ' ' || c == '\t') && digits_ == 0) {
        // blanks before the size, as some servers pad it
      } else {
        // A CR before the LF is not a digit, so it lands here too, and SizeExtension's LF then
        // ends the line the same way.
        state_ = ChunkState::SizeExtension;
      }
      return;
    case ChunkState::SizeExtension:
      if (c == '\n') EndSizeLine();
      return;
    case ChunkState::DataEnd:
      // The CRLF after the data is skipped unread, as the reply processing always did.
      if (--endLeft_ == 0) {
        state_ = ChunkState::SizeLine;
        size_ = 0;
        digits_ = 0;
      }
      return;
    // On an empty line, an LF alone or a CRLF through TrailerEnd ends the body; anything else is a
    // trailer line, skipped up to its LF.
    case ChunkState::TrailerStart:
      if (c == '\n') state_ = ChunkState::Done;
      else state_ = c == '\r' ? ChunkState::TrailerEnd : ChunkState::TrailerLine;
      return;
    case ChunkState::TrailerLine:
      if (c == '\n') state_ = ChunkState::TrailerStart;
      return;
    case ChunkState::TrailerEnd: state_ = c == '\n' ? ChunkState::Done : ChunkState::TrailerLine; return;
    case ChunkState::Data:
    case ChunkState::Done:
    case ChunkState::Failed: return;
  }
}

void ChunkedDecoder::EndSizeLine() {
  if (digits_ == 0) return Fail("chunk size is not a hexadecimal number");
  if (size_ > kMaxChunkSize) return Fail("chunk size too large");
  // For example, "1a" gives size_ 26 and then 26 data characters, while "0" starts the trailer
  // instead.
  if (size_ == 0) {
    state_ = ChunkState::TrailerStart;
    return;
  }
  left_ = size_;
  state_ = ChunkState::Data;
}

void ChunkedDecoder::Fail(std::string_view why) {
  state_ = ChunkState::Failed;
  failure_ = why;
}

}  // namespace netcourier
