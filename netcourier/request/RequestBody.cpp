#include "netcourier/request/RequestBody.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "netcourier/util/LineEnd.h"

namespace netcourier {
namespace {

constexpr std::string_view kLastChunk = "0\r\n\r\n";

std::string ChunkOf(const std::string& data) {
  char size[20];
  const int digits = std::snprintf(size, sizeof size, "%zx", data.size());
  std::string chunk;
  chunk.reserve(static_cast<size_t>(digits) + data.size() + 2 * kCrLf.size());
  chunk.append(size, static_cast<size_t>(digits)).append(kCrLf).append(data).append(kCrLf);
  return chunk;
}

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

std::string RequestBody::ReadSome(size_t limit, std::string& failure) {
  if (!file_) return text_.substr(static_cast<size_t>(sent_), limit);
  std::string data(limit, '\0');
  const size_t got = std::fread(data.data(), 1, limit, file_);
  if (got < limit && std::ferror(file_)) failure = std::string("Reading the body failed: ") + std::strerror(errno);
  data.resize(got);
  return data;
}

std::string RequestBody::NextSlice(size_t limit, std::string& failure) {
  if (finished_) return {};
  // A regular file that grew is sent up to the length announced, one that shrank ends early.
  if (length_) limit = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(limit), *length_ - sent_));
  std::string data = limit > 0 ? ReadSome(limit, failure) : std::string();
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
  if (!data.empty()) return ChunkOf(data);
  finished_ = true;
  return std::string(kLastChunk);
}

}  // namespace netcourier
