/*
 * Decodes gzip or zlib-wrapped deflate through one zlib inflate stream, handing output to the sink
 * a piece at a time. A zlib-wrapped stream whose header zlib refuses is read again from its first
 * bytes as raw deflate, once. A failure is kept, and every later call to Feed returns false.
 */
#include "netcourier/util/ZlibDecoder.h"

#include <algorithm>
#include <array>

namespace netcourier {
namespace {

// Adding 16 to the window bits makes zlib expect the gzip wrapper; a negative value means raw
// deflate with no wrapper.
constexpr int kGzipWindow = 15 + 16;
constexpr int kZlibWindow = 15;
constexpr int kRawWindow = -15;

constexpr size_t kZlibHeader = 2;

// zlib counts in uInt; a piece larger than that is fed in parts.
constexpr size_t kMaxInput = 1u << 30;

}  // namespace

ZlibDecoder::ZlibDecoder(Wrapper wrapper) : wrapper_(wrapper) {
  ready_ = inflateInit2(&stream_, wrapper == Wrapper::Gzip ? kGzipWindow : kZlibWindow) == Z_OK;
  if (!ready_) failure_ = "zlib could not start";
}

ZlibDecoder::~ZlibDecoder() {
  if (ready_) inflateEnd(&stream_);
}

bool ZlibDecoder::Fail(std::string why) {
  failure_ = std::move(why);
  return false;
}

bool ZlibDecoder::Feed(std::string_view coded, const Sink& sink) {
  if (!ready_ || !failure_.empty()) return false;
  // For example, a first call that fed one byte leaves fedBefore at 1 here, so a retry replays
  // that byte from leading_ before this call's data.
  const uLong fedBefore = stream_.total_in;
  if (leading_.size() < kZlibHeader) leading_.append(coded.substr(0, kZlibHeader - leading_.size()));
  std::array<unsigned char, kDecodedPiece> out;
  while (!coded.empty()) {
    // gzip allows members one after another; after a member's end another may start.
    if (finished_) {
      if (wrapper_ != Wrapper::Gzip) return Fail("data after the end of the deflate stream");
      inflateReset(&stream_);
      finished_ = false;
    }
    const size_t taken = std::min(coded.size(), kMaxInput);
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(coded.data()));
    stream_.avail_in = static_cast<uInt>(taken);
    do {
      stream_.next_out = out.data();
      stream_.avail_out = static_cast<uInt>(out.size());
      const int result = inflate(&stream_, Z_NO_FLUSH);
      if (result == Z_DATA_ERROR && InHeader() && !triedRaw_) {
        return RetryAsRaw(leading_.substr(0, fedBefore) + std::string(coded), sink);
      }
      // Z_BUF_ERROR only means zlib could make no progress with what it has, so the loop stops and
      // waits for more input.
      if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
        return Fail(stream_.msg != nullptr ? stream_.msg : "zlib error " + std::to_string(result));
      }
      const size_t produced = out.size() - stream_.avail_out;
      // A sink that refuses output stops decoding without recording a failure.
      if (produced > 0 && !sink(std::string_view(reinterpret_cast<const char*>(out.data()), produced))) return false;
      if (result == Z_STREAM_END) {
        finished_ = true;
        break;
      }
      if (result == Z_BUF_ERROR) break;
    } while (stream_.avail_in > 0 || stream_.avail_out == 0);
    coded.remove_prefix(taken - stream_.avail_in);
  }
  return true;
}

// zlib refuses a wrong header once it has read its two bytes, before any output.
bool ZlibDecoder::InHeader() const {
  return wrapper_ == Wrapper::Zlib && stream_.total_in <= kZlibHeader && stream_.total_out == 0;
}

bool ZlibDecoder::RetryAsRaw(const std::string& coded, const Sink& sink) {
  // Set before the nested Feed, so that call never retries a second time.
  triedRaw_ = true;
  if (inflateReset2(&stream_, kRawWindow) != Z_OK) return Fail("zlib could not restart");
  return Feed(coded, sink);
}

}  // namespace netcourier
