#include "NetTestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/loop/MessageLoop.h"

namespace nettest {
namespace {

// No lookup of a test may leave the machine, also when the binary is run by hand.
const bool kDnsConfined = ::setenv("NETCOURIER_DNS", "files", 0) == 0;

// Reads from fd until a newline or the deadline; false on end of output or time-out.
bool ReadLine(int fd, std::string& buffer, std::string& line, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (auto nl = buffer.find('\n'); nl != std::string::npos) {
      line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left <= 0ms || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
  }
}

}  // namespace

ScriptPeer::ScriptPeer(const std::string& script, const std::vector<std::string>& args) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(pipeFds[1], STDOUT_FILENO);
    std::vector<std::string> argv{"python3", "-u", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    ::execvp("python3", raw.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  out_ = pipeFds[0];
  std::string line;
  if (!ReadLine(out_, pending_, line, std::chrono::steady_clock::now() + 10s)) {
    throw std::runtime_error("the scripted peer did not start");
  }
  port_ = std::stoi(line);
}

ScriptPeer::~ScriptPeer() {
  if (pid_ > 0) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
  }
  if (out_ >= 0) ::close(out_);
}

std::string ScriptPeer::Output(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  std::string all;
  while (ReadLine(out_, pending_, line, deadline)) all += line + "\n";
  return all + pending_;
}

DnsOverride::DnsOverride(const std::string& value) {
  const char* saved = std::getenv("NETCOURIER_DNS");
  saved_ = saved ? saved : "";
  ::setenv("NETCOURIER_DNS", value.c_str(), 1);
}

DnsOverride::~DnsOverride() { ::setenv("NETCOURIER_DNS", saved_.c_str(), 1); }

const char* const kSilentDnsPeer = R"(
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.settimeout(15)
try:
    while True:
        s.recvfrom(512)
except OSError:
    pass
)";

int UnusedPort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  return ntohs(sa.sin_port);
}

}  // namespace nettest
