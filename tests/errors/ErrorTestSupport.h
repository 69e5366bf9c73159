// Shared helpers of the error framework's tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "errors/HuntERR31.h"

namespace errors_test {

inline constexpr int32_t kTestError = HuntERR31::vbObjectError + 700;

// A procedure in the system's shape: numbered steps, one handler calling ErrorIn. It
// passes `step` and then fails with `number`.
std::string FailAtStep(int32_t step, std::string_view label, const HuntERR31::ArgList& args = {},
                       int32_t number = kTestError, std::string source = "TestSource",
                       std::string description = "Test failure");

// The report with its time and computer name replaced by T and C; a time not of the
// form MM/DD/YY HH:NN:SS is left as it is.
std::string Normalised(std::string_view report);

// The report from its first call-stack line on.
std::string CallStackPart(std::string_view report);

// A call-stack line padded with "-" to 100 characters, with its CR LF.
std::string Padded(std::string line);

std::string ReadFile(const std::filesystem::path& path);

// A fresh folder that is removed again when the object goes.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A syslog socket of the test's own, made the system log's socket while it lives.
class SyslogReceiver {
 public:
  explicit SyslogReceiver(const std::filesystem::path& folder);
  ~SyslogReceiver();
  SyslogReceiver(const SyslogReceiver&) = delete;
  SyslogReceiver& operator=(const SyslogReceiver&) = delete;

  // The next entry's message (the text after "identity[pid]: "), with its whole datagram
  // in `datagram`; empty when none comes within two seconds.
  std::string NextMessage(std::string* datagram = nullptr);

 private:
  int fd_ = -1;
};

// Resets the thread's error state and the program's identity before each test.
void ResetErrorState();

}  // namespace errors_test
