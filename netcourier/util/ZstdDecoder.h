// zstd (RFC 8878) through the zstd library; frames one after another make one body.
#pragma once

#include <zstd.h>

#include <string>

#include "netcourier/util/ContentDecoder.h"

namespace netcourier {

class ZstdDecoder final : public ContentDecoder {
 public:
  ZstdDecoder();
  ~ZstdDecoder() override;
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  bool Feed(std::string_view coded, const Sink& sink) override;
  bool Finished() const override { return frameEnded_; }
  std::string Failure() const override { return failure_; }

 private:
  ZSTD_DStream* stream_;
  bool frameEnded_ = false;  // the last frame begun is complete
  std::string failure_;
};

}  // namespace netcourier
