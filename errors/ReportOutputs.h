// Further outputs of a report (the system log, HTML) and the accessors for the first
// failure it describes.
#pragma once

#include <string>
#include <string_view>

namespace HuntERR31 {

// Writes the report as one entry of the system log under the program's name; true when
// there is no report.
bool ErrorLogEvent();

// The report for a web page: "&", "<", ">" and the double quote escaped, blanks as
// "&nbsp;", each line ended by "<br>".
std::string ErrorReportHtml();

// The description and the source of the first failure the report describes.
std::string FirstFailureDescription();
std::string FirstFailureSource();
// Replaces the report and clears the preserved number.
void SetErrorReportText(std::string report);

}  // namespace HuntERR31
