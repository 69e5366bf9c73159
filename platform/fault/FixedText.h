// FixedText: text built in a buffer of fixed size, for code that must not allocate (a
// signal handler). What does not fit is dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform {

template <size_t Capacity>
class FixedText {
 public:
  void Clear() noexcept { size_ = 0; }

  void Append(std::string_view text) noexcept {
    for (const char c : text) Append(c);
  }
  void Append(char c) noexcept {
    if (size_ < Capacity) bytes_[size_++] = c;
  }

  // Decimal digits, with leading zeros up to `width`.
  void AppendDecimal(uint64_t value, size_t width = 1) noexcept {
    std::array<char, 20> digits{};
    size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0 && count < digits.size());
    for (; count < width && count < digits.size(); ++count) digits[count] = '0';
    while (count > 0) Append(digits[--count]);
  }

  // Upper-case hexadecimal without leading zeros.
  void AppendHex(uint32_t value) noexcept {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    int shift = 28;
    while (shift > 0 && ((value >> shift) & 0xF) == 0) shift -= 4;
    for (; shift >= 0; shift -= 4) Append(kDigits[(value >> shift) & 0xF]);
  }

  std::string_view View() const noexcept { return {bytes_.data(), size_}; }
  // The text with a NUL after it (the last byte gives way when the buffer is full).
  const char* CString() noexcept {
    bytes_[size_ < Capacity ? size_ : Capacity - 1] = '\0';
    return bytes_.data();
  }

 private:
  std::array<char, Capacity> bytes_{};
  size_t size_ = 0;
};

}  // namespace platform
