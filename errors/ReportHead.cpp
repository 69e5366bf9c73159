/*
 * Builds the head and call-stack lines of an error report. FillReportHead turns each "%" of the
 * template into a backspace, fills the placeholders one by one in table order, then turns any
 * backspace left back into "%". BuildReportHead fills the thread's current report from its
 * preserved error and the local time. AppendCallStackLine writes through AppendReportLine and
 * empties the thread's long-values buffer after each line it writes.
 */
#include "errors/ReportHead.h"

#include <unistd.h>

#include <array>
#include <cstring>
#include <ctime>
#include <functional>
#include <utility>

#include "errors/ErrorState.h"
#include "errors/HuntERR31.h"
#include "errors/ReportExtensions.h"
#include "platform/com/TextFunctions.h"
#include "platform/fault/FixedText.h"

namespace HuntERR31 {
namespace {

using platform::com::ReplaceAll;

// Descr appears twice, as the first line and after "Description:", and each nl becomes CR LF.
constexpr std::string_view kHeadTemplate =
    "%Descr% %nl%  Time='%Time%' App='%App%:%Ver%' ADO-version='%ADOVersion%' Computer='%Comp%' "
    "%nl%  Method: %MethodName% %nl%  Number: %ErrNum% = &H%ErrHex% = vbObjectError %ErrNumRel1% "
    "= ERRMAP_APP_FIRST %ErrNumRel2% %ErrStd%%nl%  Source: %Source% %nl%  Description: "
    "%Descr%%nl%";
// Tokens stand in the template between backspaces while values go in, so that a "%"
// inside a value is never taken for a token.
constexpr char kPlaceholder = '\b';
constexpr size_t kCallStackWidth = 100;
// Codes that are no failure of the last platform call ("no error", "not found").
constexpr int32_t kNoSystemError = 0;
constexpr int32_t kEnvironmentNotFound = 203;

std::string ComputerName() {
  std::array<char, 256> name{};
  // Passing one less than the zero-filled buffer's size keeps a terminating zero even when the
  // name is cut, and a failure leaves the Comp value empty.
  if (gethostname(name.data(), name.size() - 1) != 0) return {};
  return name.data();
}

// Local time as "MM/DD/YY HH:NN:SS", independent of the user's regional settings.
std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::array<char, 32> text{};
  // strftime returns the count of characters it wrote, or 0 when they do not fit, so the string
  // takes exactly that count.
  return std::string(text.data(), std::strftime(text.data(), text.size(), "%m/%d/%y %H:%M:%S", &local));
}

// strerror's text for an errno value, but empty rather than "Unknown error n" when the
// system has none; these texts are single lines without CR LF.
std::string SystemMessage(int32_t code) {
  const char* text = strerrordesc_np(code);
  return text == nullptr ? std::string() : std::string(text);
}

void ReplaceToken(std::string& report, std::string_view token, const std::string& value) {
  std::string placeholder(1, kPlaceholder);
  placeholder += token;
  placeholder += kPlaceholder;
  report = ReplaceAll(report, placeholder, value);
}

}  // namespace

std::string UpperHex(uint32_t value) {
  platform::FixedText<8> text;
  text.AppendHex(value);
  return std::string(text.View());
}

// For example, 7 gives "+ 7" and -7 gives "- 7".
std::string SignedOffset(int64_t n) { return n >= 0 ? "+ " + std::to_string(n) : "- " + std::to_string(-n); }

void BuildReportHead(std::string_view methodName) {
  FillReportHead(State().currentReport, methodName, State().preserved, LocalTimeText);
}

void FillReportHead(std::string& report, std::string_view methodName, const PreservedErrorData& error,
                    const std::function<std::string()>& timeText) {
  const int64_t number = error.Number;
  // Each value is computed only when its turn comes, in this order, so DatabaseVersion runs during
  // filling. A value that throws leaves the later tokens as backspace placeholders. For number -1,
  // ErrHex gives "FFFFFFFF".
  const std::pair<std::string_view, std::function<std::string()>> tokens[] = {
      {"nl", [] { return std::string("\r\n"); }},
      {"MethodName", [&] { return std::string(methodName); }},
      {"Comp", ComputerName},
      {"Time", timeText},
      {"App", AppName},
      {"Ver", AppVersion},
      {"ADOVersion", DatabaseVersion},
      {"ErrNum", [&] { return std::to_string(number); }},
      {"ErrHex", [&] { return UpperHex(static_cast<uint32_t>(number)); }},
      {"ErrNumRel1", [&] { return SignedOffset(number - vbObjectError); }},
      {"ErrNumRel2", [&] { return SignedOffset(number - ERRMAP_APP_FIRST); }},
      {"ErrStd", [&] { return std::string(number == ERR_GENERAL ? "= ERR_GENERAL" : ""); }},
      {"Source", [&] { return error.Source; }},
      {"Descr", [&] { return error.Description; }},
  };
  // "%Descr% %nl%" becomes "\bDescr\b \bnl\b", so a "%" inside Source or Description cannot be
  // taken for a token.
  report = ReplaceAll(kHeadTemplate, "%", std::string(1, kPlaceholder));
  for (const auto& [token, value] : tokens) ReplaceToken(report, token, value());
  report = ReplaceAll(report, std::string(1, kPlaceholder), "%");
}

void AppendSystemErrorLine() {
  const int32_t code = State().preserved.LastDllError;
  if (code == kNoSystemError || code == kEnvironmentNotFound) return;
  AppendReportLine("  API Error: (" + std::to_string(code) + ") " + SystemMessage(code));
}

std::string CallStackLine(std::string_view procedureName, std::string_view argumentText, int32_t step) {
  std::string line = "  Call Stack: " + std::string(procedureName) + "(" + std::string(argumentText) + ")";
  if (step != 0) line += "  at Line " + std::to_string(step);
  line += ' ';
  // A 40-character line gets 60 dashes, and a line of 100 characters or more is kept as it is.
  if (line.size() < kCallStackWidth) line.resize(kCallStackWidth, '-');
  return line;
}

void AppendCallStackLine(std::string_view procedureName, std::string_view parameterNames, const ArgList& values,
                         std::string_view envName, const ArgList& envValue) {
  AppendReportLine(CallStackLine(procedureName, FormatArgList(parameterNames, values), State().preserved.Line));

  // Long values gathered while formatting a list are written right after that list's line and then
  // cleared, so each appears once: after the call line, or after the Env line.
  auto appendLongValues = [] {
    std::string& longValues = State().longValues;
    if (longValues.empty()) return;
    AppendReportLine(longValues);
    longValues.clear();
  };
  appendLongValues();
  if (envName.empty()) return;
  AppendReportLine("    Env: " + FormatArgList(envName, envValue));
  appendLongValues();
}

}  // namespace HuntERR31
