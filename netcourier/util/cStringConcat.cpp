#include "netcourier/util/cStringConcat.h"

#include <algorithm>
#include <limits>

#include "errors/HuntERR31.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/com/TextForms.h"
#include "platform/err/ErrObject.h"
#include "platform/mem/MemoryHints.h"

namespace netcourier {
namespace {

using platform::ErrorSteps;

constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();
// Storage this large is made present ahead of the data, a window at a time.
constexpr size_t kPreparedFrom = size_t{4} << 20;
constexpr size_t kPrepareWindow = size_t{4} << 20;

// Decided: invalid arguments are refused with error 5, logged, before anything changes.
void RequireArgument(bool valid, const char* source) {
  if (!valid) platform::Raise(platform::kErrInvalidCall, source);
}

// The smallest number of whole chunks that brings `from` up to at least `to`.
int64_t ChunksToReach(int64_t from, int64_t to, int64_t chunk) {
  return to <= from ? 0 : (to - from + chunk - 1) / chunk;
}

// The reported capacity, grown by whole chunks until it holds `length` characters.
int64_t CapacityToHold(int64_t capacity, int64_t length, int64_t chunk) {
  return capacity + ChunksToReach(capacity, length, chunk) * chunk;
}

}  // namespace

void cStringConcat::ChunkSize(int32_t value) {
  try {
    ErrorSteps step;
    step = 10;
    RequireArgument(value > 0, "cStringConcat.ChunkSize");
    chunkSize_ = value;
  } catch (...) {
    HuntERR31::ErrorInExit("cStringConcat.ChunkSize(Value)", {value}, ComponentLogFile());
  }
}

void cStringConcat::SetString(std::string_view text) {
  try {
    ErrorSteps step;
    step = 10;
    if (text.empty()) {
      ReInit();
      return;
    }
    step = 20;
    const auto size = static_cast<int64_t>(text.size());
    const int64_t capacity = CapacityToHold(capacity_, size, chunkSize_);
    if (capacity > kMaxSize) platform::Raise(platform::kErrOverflow, "cStringConcat.SetString");
    step = 30;
    buffer_.assign(text);
    capacity_ = static_cast<int32_t>(capacity);
  } catch (...) {
    HuntERR31::ErrorInExit("cStringConcat.SetString(Source)", {std::string(text)}, ComponentLogFile());
  }
}

void cStringConcat::ReInit() {
  std::string().swap(buffer_);
  capacity_ = 0;
}

std::string cStringConcat::Release() {
  std::string content = std::move(buffer_);
  ReInit();
  return content;
}

void cStringConcat::Reserve(int32_t characters) {
  if (characters > 0 && static_cast<size_t>(characters) > buffer_.capacity()) {
    buffer_.reserve(static_cast<size_t>(characters));
  }
}

void cStringConcat::ConcatMe(std::string_view sThis) {
  try {
    ErrorSteps step;
    step = 10;
    GrowFor(static_cast<int64_t>(sThis.size()));
    PrepareStorage(buffer_.size() + sThis.size());
    step = 20;
    buffer_.append(sThis);
  } catch (...) {
    HuntERR31::ErrorInExit("cStringConcat.ConcatMe(sThis)", {std::string(sThis)}, ComponentLogFile());
  }
}

void cStringConcat::ConcatQuoted(std::string_view text, std::string_view quote, bool addCrLf) {
  ConcatMe(quote);
  ConcatMe(text);
  ConcatMe(quote);
  if (addCrLf) ConcatMe(kCrLf);
}

// Raises the reported capacity by whole chunks and makes sure the storage holds
// `addedLength` more characters, doubling it when it must move.
void cStringConcat::GrowFor(int64_t addedLength) {
  const int64_t needed = Length() + addedLength;
  const int64_t capacity = CapacityToHold(capacity_, needed, chunkSize_);
  if (capacity > kMaxSize) platform::Raise(platform::kErrOverflow, "cStringConcat.ConcatMe");
  if (needed > static_cast<int64_t>(buffer_.capacity())) {
    buffer_.reserve(static_cast<size_t>(std::max<int64_t>(needed, 2 * static_cast<int64_t>(buffer_.capacity()))));
  }
  capacity_ = static_cast<int32_t>(capacity);
}

// Filling a large buffer page by page would cost a page fault per page; one call makes
// the next window present instead. Storage that moved holds its content and no more.
void cStringConcat::PrepareStorage(size_t end) {
  if (buffer_.data() != preparedStorage_) {
    preparedStorage_ = buffer_.data();
    preparedLength_ = buffer_.size();
  }
  if (buffer_.capacity() < kPreparedFrom || end <= preparedLength_) return;
  const size_t until = std::min(buffer_.capacity(), end + kPrepareWindow);
  platform::PrepareForWriting({buffer_.data() + preparedLength_, until - preparedLength_});
  preparedLength_ = until;
}

bool cStringConcat::Insert(int32_t iIndex, std::string_view sThis) {
  bool result = false;
  try {
    ErrorSteps step;
    step = 10;
    RequireArgument(iIndex >= 0, "cStringConcat.Insert");
    if (iIndex > Length()) return false;
    step = 20;
    GrowFor(static_cast<int64_t>(sThis.size()));
    step = 30;
    buffer_.insert(static_cast<size_t>(iIndex), sThis);
    result = true;
  } catch (...) {
    HuntERR31::ErrorInExit("cStringConcat.Insert(iIndex,sThis)", {iIndex, std::string(sThis)}, ComponentLogFile());
  }
  return result;
}

bool cStringConcat::Remove(int32_t iIndex, int32_t lLen) {
  bool result = false;
  try {
    ErrorSteps step;
    step = 10;
    RequireArgument(iIndex >= 0 && lLen >= 0, "cStringConcat.Remove");
    if (int64_t{iIndex} + lLen > Length()) return false;
    step = 20;
    buffer_.erase(static_cast<size_t>(iIndex), static_cast<size_t>(lLen));
    result = true;
  } catch (...) {
    HuntERR31::ErrorInExit("cStringConcat.Remove(iIndex,lLen)", {iIndex, lLen}, ComponentLogFile());
  }
  return result;
}

// Decided: a match counts only when it lies wholly inside the content; empty text is never found.
int32_t cStringConcat::Find(std::string_view sToFind, int32_t lStartIndex, int32_t compare) const {
  int32_t result = 0;
  try {
    ErrorSteps step;
    step = 10;
    RequireArgument(compare == 0 || compare == 1, "cStringConcat.Find");
    const size_t start = lStartIndex > 0 ? static_cast<size_t>(lStartIndex) - 1 : 0;
    if (sToFind.empty() || start >= buffer_.size()) return 0;
    step = 20;
    const size_t found =
        compare == 0 ? buffer_.find(sToFind, start) : platform::com::FindNoCase(buffer_, sToFind, start);
    if (found != std::string::npos) result = static_cast<int32_t>(found) + 1;
  } catch (...) {
    HuntERR31::ErrorInExit("cStringConcat.Find(sToFind,lStartIndex,compare)",
                           {std::string(sToFind), lStartIndex, compare}, ComponentLogFile());
  }
  return result;
}

void cStringConcat::HeapMinimize() {
  try {
    ErrorSteps step;
    step = 10;
    const int64_t spare = int64_t{capacity_} - Length();
    if (spare <= chunkSize_) return;
    step = 20;
    capacity_ -= static_cast<int32_t>(ChunksToReach(chunkSize_, spare, chunkSize_) * chunkSize_);
    buffer_.shrink_to_fit();
  } catch (...) {
    HuntERR31::ErrorInExit("cStringConcat.HeapMinimize", {}, ComponentLogFile());
  }
}

int32_t cStringConcat::UnsignedAdd(int32_t start, int32_t Incr) {
  return static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(Incr));
}

}  // namespace netcourier
