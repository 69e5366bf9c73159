/*
 * Converts between variants and their raw in-memory byte images: ByteImage copies a value's
 * storage out with memcpy, and FromByteImage rebuilds a value of the requested type by bit_cast
 * from a zero-padded copy of the leading bytes. Boolean is written as a 16-bit -1 or 0, Currency
 * as its scaled 64-bit integer and Date as its serial double.
 */
#include "platform/com/ByteImage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace platform::com {
namespace {

// memcpy and bit_cast use native byte order, which gives the promised little-endian images only on
// such machines, so any other build stops here.
static_assert(std::endian::native == std::endian::little, "byte images are the little-endian memory layout");

template <class T>
ByteArray ImageOf(T value) {
  ByteArray bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// Reads a T from the front of `bytes`, never past their end.
template <class T>
T Read(std::span<const uint8_t> bytes) {
  std::array<uint8_t, sizeof(T)> image{};
  // At most sizeof(T) bytes are copied and the rest keeps its zeros: a Long read from the single
  // byte 05 is 5, and bytes past the fourth are ignored.
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
  return std::bit_cast<T>(image);
}

}  // namespace

ByteArray ByteImage(const Variant& value) {
  switch (value.Type()) {
    case VarType::Integer: return ImageOf(*value.Get<int16_t>());
    case VarType::Long: return ImageOf(*value.Get<int32_t>());
    case VarType::Single: return ImageOf(*value.Get<float>());
    case VarType::Double: return ImageOf(*value.Get<double>());
    case VarType::Currency: return ImageOf(value.Get<Currency>()->scaled);
    case VarType::Date: return ImageOf(value.Get<Date>()->serial);
    case VarType::Boolean: return ImageOf(static_cast<int16_t>(*value.Get<bool>() ? -1 : 0));
    case VarType::Byte: return ImageOf(*value.Get<uint8_t>());
    case VarType::ByteArray: return *value.Get<ByteArray>();
    case VarType::String: return value.ToByteArray();
    default: return {};
  }
}

std::optional<Variant> FromByteImage(VarType type, std::span<const uint8_t> bytes) {
  switch (type) {
    case VarType::Integer: return Read<int16_t>(bytes);
    case VarType::Long: return Read<int32_t>(bytes);
    case VarType::Single: return Read<float>(bytes);
    case VarType::Double: return Read<double>(bytes);
    case VarType::Currency: return Currency{Read<int64_t>(bytes)};
    case VarType::Date: return Date{Read<double>(bytes)};
    // Any nonzero pattern reads as True, not only FF FF.
    case VarType::Boolean: return Read<int16_t>(bytes) != 0;
    case VarType::Byte: return Read<uint8_t>(bytes);
    case VarType::String: return std::string(bytes.begin(), bytes.end());
    case VarType::ByteArray: return ByteArray(bytes.begin(), bytes.end());
    default: return std::nullopt;
  }
}

}  // namespace platform::com
