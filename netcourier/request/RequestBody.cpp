#include "netcourier/request/RequestBody.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "netcourier/util/LineEnd.h"

namespace netcourier {
namespace {

constexpr std::string_view kLastChunk = "0\r\n\r\n";
// A chunk's size line in front of its data: the hex digits of any size and CRLF.
constexpr size_t kSizeLineRoom = 2 * sizeof(size_t) + kCrLf.size();

}  // namespace

std::unique_ptr<RequestBody> RequestBody::FromText(std::string text) {
  std::unique_ptr<RequestBody> body(new RequestBody());
  body->length_ = static_cast<int64_t>(text.size());
  body->text_ = std::move(text);
  return body;
}

std::unique_ptr<RequestBody> RequestBody::FromFile(const std::string& path, std::string& failure) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    failure = "Cannot read the body from " + path + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<RequestBody> body(new RequestBody());
  body->file_ = file;
  struct stat info {};
  if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) body->length_ = info.st_size;
  return body;
}

RequestBody::~RequestBody() {
  if (file_) std::fclose(file_);
}

bool RequestBody::Rewind() {
  if (!CanResend()) return false;
  if (file_ && std::fseek(file_, 0, SEEK_SET) != 0) return false;
  sent_ = 0;
  finished_ = false;
  return true;
}

// A file is read behind the room for a chunk's size line, so a chunk is framed in place.
std::string_view RequestBody::ReadSome(size_t limit, std::string& failure) {
  if (!file_) return std::string_view(text_).substr(static_cast<size_t>(sent_), limit);
  const size_t needed = kSizeLineRoom + limit + kCrLf.size();
  if (buffer_.size() < needed) buffer_.resize(needed);
  const size_t got = std::fread(buffer_.data() + kSizeLineRoom, 1, limit, file_);
  if (got < limit && std::ferror(file_)) failure = std::string("Reading the body failed: ") + std::strerror(errno);
  return {buffer_.data() + kSizeLineRoom, got};
}

// The data ReadSome left in the buffer, with its size line before it and CRLF after it.
std::string_view RequestBody::FrameChunk(size_t size) {
  char sizeLine[kSizeLineRoom + 1];
  const auto length = static_cast<size_t>(std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", size));
  char* const start = buffer_.data() + kSizeLineRoom - length;
  std::memcpy(start, sizeLine, length);
  std::memcpy(buffer_.data() + kSizeLineRoom + size, kCrLf.data(), kCrLf.size());
  return {start, length + size + kCrLf.size()};
}

std::string_view RequestBody::NextSlice(size_t limit, std::string& failure) {
  if (finished_) return {};
  // A regular file that grew is sent up to the length announced, one that shrank ends early.
  if (length_) limit = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(limit), *length_ - sent_));
  const std::string_view data = limit > 0 ? ReadSome(limit, failure) : std::string_view();
  if (!failure.empty()) {
    finished_ = true;
    return {};
  }
  sent_ += static_cast<int64_t>(data.size());
  if (length_) {
    if (data.empty() || sent_ == *length_) finished_ = true;
    if (data.empty() && sent_ < *length_) failure = "The body's file ended before its announced length";
    return data;
  }
  if (!data.empty()) return FrameChunk(data.size());
  finished_ = true;
  return kLastChunk;
}

}  // namespace netcourier
