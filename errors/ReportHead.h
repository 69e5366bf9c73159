// The parts of a report that ErrorIn writes for the failing procedure itself: the
// head describing the first failure, the system-error line and the call-stack lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/ArgFormat.h"

namespace HuntERR31 {

// Upper-case hexadecimal without leading zeros; two's complement for negative numbers.
std::string UpperHex(uint32_t value);

// "+ n" or "- n" for the distance of an error number from an origin.
std::string SignedOffset(int64_t n);

// Replaces the thread's report by the head for the preserved error of `methodName`.
void BuildReportHead(std::string_view methodName);

// The "  API Error: (...)" line for the preserved system error code, if it has one.
void AppendSystemErrorLine();

// The call-stack line of one procedure, followed by its long values and its
// environment pair when it has one.
void AppendCallStackLine(std::string_view procedureName, std::string_view parameterNames,
                         const ArgList& values, std::string_view envName,
                         const ArgList& envValue);

}  // namespace HuntERR31
