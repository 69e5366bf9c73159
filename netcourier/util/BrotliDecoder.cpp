/*
 * Wraps one brotli decoder state per object. The coded body is fed in pieces, and each decoded
 * piece passes to the sink through a fixed buffer of kDecodedPiece bytes. Once a failure is
 * recorded, or once the stream has ended and more coded bytes arrive, input is refused.
 */
#include "netcourier/util/BrotliDecoder.h"

#include <array>

namespace netcourier {

BrotliDecoder::BrotliDecoder() : state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr)) {
  // A state that could not be made leaves this text, and Feed refuses everything while state_ is
  // null.
  if (state_ == nullptr) failure_ = "brotli could not start";
}

BrotliDecoder::~BrotliDecoder() {
  if (state_ != nullptr) BrotliDecoderDestroyInstance(state_);
}

bool BrotliDecoder::Feed(std::string_view coded, const Sink& sink) {
  if (state_ == nullptr || !failure_.empty()) return false;
  if (finished_ && !coded.empty()) {
    failure_ = "data after the end of the brotli stream";
    return false;
  }
  std::array<uint8_t, kDecodedPiece> out;
  size_t availableIn = coded.size();
  const auto* nextIn = reinterpret_cast<const uint8_t*>(coded.data());
  // Loops because one call can fill the buffer before taking all the input. It returns on
  // needs-more-input, which the library gives only once the input handed to it is used up.
  while (!finished_) {
    size_t availableOut = out.size();
    uint8_t* nextOut = out.data();
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(state_, &availableIn, &nextIn, &availableOut, &nextOut, nullptr);
    if (result == BROTLI_DECODER_RESULT_ERROR) {
      failure_ = BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_));
      return false;
    }
    const size_t produced = out.size() - availableOut;
    if (produced > 0 && !sink(std::string_view(reinterpret_cast<const char*>(out.data()), produced))) return false;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) finished_ = true;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return true;
  }
  // Bytes left after the stream reached its end are refused as trailing data, not read as a second
  // stream.
  if (availableIn > 0) {
    failure_ = "data after the end of the brotli stream";
    return false;
  }
  return true;
}

}  // namespace netcourier
