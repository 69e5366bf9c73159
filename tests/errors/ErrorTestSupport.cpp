/*
 * Shared helpers for the error tests. FailAtStep runs a procedure through ErrorSteps and a raise
 * and returns ErrorIn's report. Normalised, CallStackPart and Padded shape expected report text,
 * and ReadFile reads a log byte for byte. TempFolder makes a private folder and removes it with
 * its contents. SyslogReceiver binds a datagram socket and makes it the system log's socket until
 * destroyed, and ResetErrorState clears the framework's state so every test starts alike.
 */
#include "errors/ErrorTestSupport.h"

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <fstream>
#include <regex>
#include <sstream>

#include "platform/err/ErrObject.h"
#include "platform/log/SystemLog.h"

namespace errors_test {

std::string FailAtStep(int32_t step, std::string_view label, const HuntERR31::ArgList& args, int32_t number,
                       std::string source, std::string description) {
  std::string report;
  try {
    platform::ErrorSteps steps;
    steps = step;
    platform::Raise(number, std::move(source), std::move(description));
  } catch (...) {
    // ErrorIn runs inside the catch so the raised error is current; its report, empty for
    // user-message numbers, is the result.
    report = HuntERR31::ErrorIn(label, args);
  }
  return report;
}

std::string Normalised(std::string_view report) {
  // Static, so each pattern is compiled once per program.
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
  // Lines of 100 or more characters get no dashes; the 38-character "  Call Stack:
  // HuntERR.SysExcHandler() " gets 62.
  if (line.size() < 100) line.resize(100, '-');
  return line + "\r\n";
}

std::string ReadFile(const std::filesystem::path& path) {
  // Binary mode keeps CR LF pairs as written; a missing file yields an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "huntErrXXXXXX").string();
  // mkdtemp fills in the XXXXXX in place; on failure path_ stays empty.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

SyslogReceiver::SyslogReceiver(const std::filesystem::path& folder) {
  const std::string path = (folder / "log.sock").string();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof(address.sun_path) - 1));
  fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) throw std::runtime_error("bind");
  platform::SetSystemLogSocket(path);
}

SyslogReceiver::~SyslogReceiver() {
  platform::SetSystemLogSocket("/dev/log");
  ::close(fd_);
}

std::string SyslogReceiver::NextMessage(std::string* datagram) {
  pollfd ready{fd_, POLLIN, 0};
  if (::poll(&ready, 1, 2000) != 1) return {};
  // A 1 MiB buffer lets a large report arrive whole in one recv.
  std::string received(1 << 20, '\0');
  const ssize_t size = ::recv(fd_, received.data(), received.size(), 0);
  received.resize(size > 0 ? static_cast<size_t>(size) : 0);
  if (datagram != nullptr) *datagram = received;
  const size_t body = received.find("]: ");
  return body == std::string::npos ? std::string() : received.substr(body + 3);
}

void ResetErrorState() {
  HuntERR31::ErrClear();
  platform::Err().Clear();
  platform::SetLastDllError(0);
  HuntERR31::SetErrorReportText({});
  HuntERR31::SetCheckMessages({});
  HuntERR31::SetMessageProvider(nullptr);
  HuntERR31::ReleaseObjects();
  HuntERR31::ForgetConnection();
}

}  // namespace errors_test
