// gzip (RFC 1952) and deflate (RFC 1950, zlib-wrapped; a raw RFC 1951 stream, as some
// servers send for "deflate", is taken as well) through zlib.
#pragma once

#include <zlib.h>

#include <string>

#include "netcourier/util/ContentDecoder.h"

namespace netcourier {

class ZlibDecoder final : public ContentDecoder {
 public:
  enum class Wrapper { Gzip, Zlib };

  explicit ZlibDecoder(Wrapper wrapper);
  ~ZlibDecoder() override;
  ZlibDecoder(const ZlibDecoder&) = delete;
  ZlibDecoder& operator=(const ZlibDecoder&) = delete;

  bool Feed(std::string_view coded, const Sink& sink) override;
  bool Finished() const override { return finished_; }
  std::string Failure() const override { return failure_; }

 private:
  bool Fail(std::string why);
  // A deflate stream without its zlib header is read again as a raw one, once.
  bool InHeader() const;
  bool RetryAsRaw(const std::string& coded, const Sink& sink);

  z_stream stream_{};
  Wrapper wrapper_;
  bool ready_ = false;
  bool finished_ = false;
  bool triedRaw_ = false;
  std::string leading_;  // the stream's first bytes, for reading it again as raw deflate
  std::string failure_;
};

}  // namespace netcourier
