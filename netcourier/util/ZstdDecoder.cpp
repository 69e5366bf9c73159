/*
 * Decodes zstd with one streaming context kept across calls, handing each piece of output to the
 * sink; an error is kept and refuses all later feeding.
 */
#include "netcourier/util/ZstdDecoder.h"

#include <array>

namespace netcourier {

ZstdDecoder::ZstdDecoder() : stream_(ZSTD_createDStream()) {
  if (stream_ == nullptr) failure_ = "zstd could not start";
}

ZstdDecoder::~ZstdDecoder() {
  if (stream_ != nullptr) ZSTD_freeDStream(stream_);
}

bool ZstdDecoder::Feed(std::string_view coded, const Sink& sink) {
  if (stream_ == nullptr || !failure_.empty()) return false;
  std::array<char, kDecodedPiece> out;
  ZSTD_inBuffer in{coded.data(), coded.size(), 0};
  bool outputFull = false;
  // The decoder may hold decoded data back while its output is full; it is drained too.
  while (in.pos < in.size || outputFull) {
    ZSTD_outBuffer output{out.data(), out.size(), 0};
    const size_t result = ZSTD_decompressStream(stream_, &output, &in);
    if (ZSTD_isError(result) != 0) {
      failure_ = ZSTD_getErrorName(result);
      return false;
    }
    // The library returns 0 only when a frame is fully decoded and flushed, so Finished tells
    // whether the last frame begun is complete.
    frameEnded_ = result == 0;
    // A full output buffer may mean more is held back, so the loop runs again even with no input
    // left.
    outputFull = output.pos == output.size;
    if (output.pos > 0 && !sink(std::string_view(out.data(), output.pos))) return false;
  }
  return true;
}

}  // namespace netcourier
