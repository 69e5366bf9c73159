// cStringConcat: a growable text buffer that appends pieces without copying what it
// already holds.
//
// Sizes and positions are in characters (bytes). The capacity it reports grows in whole
// chunks; the storage underneath grows geometrically, so n bytes appended in pieces
// cost O(n) in all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "netcourier/util/LineEnd.h"
#include "platform/com/Variant.h"

namespace netcourier {

class cStringConcat {
 public:
  static constexpr int32_t kDefaultChunkSize = 32768;

  int32_t Length() const { return static_cast<int32_t>(buffer_.size()); }
  int32_t Capacity() const { return capacity_; }
  int32_t ChunkSize() const { return chunkSize_; }
  void ChunkSize(int32_t value);

  std::string GetString() const { return buffer_; }
  // The content without a copy, valid until the next change.
  std::string_view View() const { return buffer_; }
  void SetString(std::string_view text);
  void ReInit();
  // Hands the content out without a copy and releases the storage, as ReInit does.
  std::string Release();
  // Storage for at least that many characters, so that appends up to it move nothing;
  // Length and Capacity do not change.
  void Reserve(int32_t characters);

  // The Concat forms take text as it is and any other value by its text form.
  template <class T>
  void Concat(const T& value, bool addCrLf = false) {
    ConcatMe(TextOf(value));
    if (addCrLf) ConcatMe(kCrLf);
  }
  template <class T, class U>
  void ConcatFollowedBy(const T& value, const U& followedBy) {
    ConcatMe(TextOf(value));
    ConcatMe(TextOf(followedBy));
  }
  template <class T>
  void ConcatDoubleQuote(const T& value, bool addCrLf = false) {
    ConcatQuoted(TextOf(value), "\"", addCrLf);
  }
  template <class T>
  void ConcatSingleQuote(const T& value, bool addCrLf = false) {
    ConcatQuoted(TextOf(value), "'", addCrLf);
  }

  bool Insert(int32_t iIndex, std::string_view sThis);
  bool Remove(int32_t iIndex, int32_t lLen);
  // 1-based position of the first match at or after lStartIndex (from the start when
  // it is not positive); compare 0 exact, 1 ignoring case. 0 when none.
  int32_t Find(std::string_view sToFind, int32_t lStartIndex = 0, int32_t compare = 0) const;
  void HeapMinimize();
  void ConcatMe(std::string_view sThis);

  // start + Incr modulo 2^32, never overflowing.
  static int32_t UnsignedAdd(int32_t start, int32_t Incr);

 private:
  template <class T>
  static auto TextOf(const T& value) {
    if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      return std::string_view(value);
    } else {
      return platform::com::Variant(value).ToText();
    }
  }

  void ConcatQuoted(std::string_view text, std::string_view quote, bool addCrLf);
  void GrowFor(int64_t addedLength);
  void PrepareStorage(size_t end);

  std::string buffer_;  // exactly the content
  int32_t chunkSize_ = kDefaultChunkSize;
  int32_t capacity_ = 0;  // the chunk-step figure Capacity reports
  // The storage whose pages up to preparedLength_ are known to be present.
  const char* preparedStorage_ = nullptr;
  size_t preparedLength_ = 0;
};

}  // namespace netcourier
