// The bytes of a value as memory holds them (little-endian), and the value read back
// from bytes: what a socket sends for a value and makes of received data.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/com/Variant.h"

namespace platform::com {

// 16-bit integer and Boolean 2 bytes (true is FF FF), 32-bit integer and single 4,
// double, currency and date 8, byte 1; a byte array as it is, text one byte per
// character; any other kind no bytes.
ByteArray ByteImage(const Variant& value);

// The value of `type` read from the first bytes of `bytes`; too few bytes read as if
// zeros followed them. Text (8) and byte arrays (8209) take all the bytes; nullopt for
// any other type.
std::optional<Variant> FromByteImage(VarType type, std::span<const uint8_t> bytes);

}  // namespace platform::com
