// The parts of a report that ErrorIn writes for the failing procedure itself: the
// head describing the first failure, the system-error line and the call-stack lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "errors/ArgFormat.h"
#include "errors/HuntERR31.h"

namespace HuntERR31 {

// Upper-case hexadecimal without leading zeros; two's complement for negative numbers.
std::string UpperHex(uint32_t value);

// "+ n" or "- n" for the distance of an error number from an origin.
std::string SignedOffset(int64_t n);

// Replaces the thread's report by the head for the preserved error of `methodName`.
void BuildReportHead(std::string_view methodName);

// Writes into `report` the head for `error` of `methodName` at `timeText`, token by
// token, so that a token whose value fails leaves the head as far as it came.
void FillReportHead(std::string& report, std::string_view methodName, const PreservedErrorData& error,
                    const std::function<std::string()>& timeText);

// "  Call Stack: P(A)", the step when there is one, and a blank, padded with "-" to
// 100 characters.
std::string CallStackLine(std::string_view procedureName, std::string_view argumentText, int32_t step);

// The "  API Error: (...)" line for the preserved system error code, if it has one.
void AppendSystemErrorLine();

// The call-stack line of one procedure, followed by its long values and its
// environment pair when it has one.
void AppendCallStackLine(std::string_view procedureName, std::string_view parameterNames, const ArgList& values,
                         std::string_view envName, const ArgList& envValue);

}  // namespace HuntERR31
