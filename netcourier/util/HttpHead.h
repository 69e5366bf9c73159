// The head of an HTTP reply: where it ends, its header fields and its announced length.
// Shared by reply processing and the proxy tunnel, which both read replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "netcourier/util/LineEnd.h"

namespace netcourier {

inline constexpr std::string_view kHeadEnd = "\r\n\r\n";

enum class FieldOccurrence { First, Last };

// The value of one header field: names compared without regard to case, blanks after
// the colon and at the end skipped. The first line (the status line) holds no field.
// None when the field is absent.
std::optional<std::string> HeaderFieldValue(std::string_view head, std::string_view name, FieldOccurrence which);

// The value of the first field of that name; an absent field gives an empty value.
std::string GetHttpHeaderFieldValue(std::string_view strHttpHeader, std::string_view strHttpHeaderField);

// Content-Length of the head; none when absent or not a number. Held in 64 bits: bodies
// over 2 GiB are common enough, and a length lost to overflow would let a cut-short body pass.
std::optional<int64_t> ContentLengthOf(std::string_view head);

}  // namespace netcourier
