// br (RFC 7932) through the brotli library.
#pragma once

#include <brotli/decode.h>

#include <string>

#include "netcourier/util/ContentDecoder.h"

namespace netcourier {

// Owns a raw brotli state, so copying is deleted to keep exactly one destroy for the one create.
class BrotliDecoder final : public ContentDecoder {
 public:
  BrotliDecoder();
  ~BrotliDecoder() override;
  BrotliDecoder(const BrotliDecoder&) = delete;
  BrotliDecoder& operator=(const BrotliDecoder&) = delete;

  bool Feed(std::string_view coded, const Sink& sink) override;
  bool Finished() const override { return finished_; }
  std::string Failure() const override { return failure_; }

 private:
  // Null when creation failed; Failure() then reports that from construction on.
  BrotliDecoderState* state_;
  bool finished_ = false;
  std::string failure_;
};

}  // namespace netcourier
