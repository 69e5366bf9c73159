/*
 * Derives further outputs from the report that ErrorReportText returns: a system-log entry and an
 * HTML form. It also gives the first failure's description and source, read back from the report's
 * head once the error has been propagated.
 */
#include "errors/ReportOutputs.h"

#include <array>
#include <utility>

#include "errors/ErrorState.h"
#include "errors/HuntERR31.h"
#include "platform/com/TextFunctions.h"
#include "platform/log/SystemLog.h"

namespace HuntERR31 {
namespace {

// In this order, so that no escape is escaped again.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kHtmlEscapes = {
    {{"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\"", "&quot;"}, {" ", "&nbsp;"}, {"\r\n", "<br>\r\n"}}};
// The text after this mark, up to the next CR LF, is the head's source, including the template's
// trailing blank; with no CR LF after it, the rest of the report is taken.
constexpr std::string_view kSourceMark = "\r\n  Source: ";

}  // namespace

bool ErrorLogEvent() {
  const std::string report = ErrorReportText();
  if (report.empty()) return true;
  return platform::WriteSystemLog(AppName(), report);
}

std::string ErrorReportHtml() {
  std::string html = ErrorReportText();
  for (const auto& [from, to] : kHtmlEscapes) html = platform::com::ReplaceAll(html, from, to);
  return html;
}

std::string FirstFailureDescription() {
  if (!IsPropagated()) return PreservedError().Description;
  const std::string report = ErrorReportText();
  // The head's first line is the description followed by one blank, and a report without CR LF is
  // returned whole.
  return report.substr(0, report.find("\r\n"));
}

std::string FirstFailureSource() {
  if (!IsPropagated()) return PreservedError().Source;
  const std::string report = ErrorReportText();
  const size_t mark = report.find(kSourceMark);
  if (mark == std::string::npos) return {};
  const size_t start = mark + kSourceMark.size();
  return report.substr(start, report.find("\r\n", start) - start);
}

void SetErrorReportText(std::string report) {
  State().currentReport = std::move(report);
  State().preserved.Number = 0;
}

}  // namespace HuntERR31
