#include "errors/ErrorTestSupport.h"

#include <stdlib.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/err/ErrObject.h"

namespace errors_test {

std::string FailAtStep(int32_t step, std::string_view label, const HuntERR31::ArgList& args,
                       int32_t number, std::string source, std::string description) {
  std::string report;
  try {
    platform::ErrorSteps steps;
    steps = step;
    platform::Raise(number, std::move(source), std::move(description));
  } catch (...) {
    report = HuntERR31::ErrorIn(label, args);
  }
  return report;
}

std::string Normalised(std::string_view report) {
  static const std::regex time(R"(Time='\d\d/\d\d/\d\d \d\d:\d\d:\d\d')");
  static const std::regex computer("Computer='[^']*'");
  std::string text = std::regex_replace(std::string(report), time, "Time='T'");
  return std::regex_replace(text, computer, "Computer='C'");
}

std::string CallStackPart(std::string_view report) {
  const size_t start = report.find("  Call Stack: ");
  return start == std::string_view::npos ? std::string() : std::string(report.substr(start));
}

std::string Padded(std::string line) {
  if (line.size() < 100) line.resize(100, '-');
  return line + "\r\n";
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "huntErrXXXXXX").string();
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void ResetErrorState() {
  HuntERR31::ErrClear();
  platform::Err().Clear();
  platform::SetLastDllError(0);
}

}  // namespace errors_test
