// The least a client can do for small GETs one after another on one kept connection: a
// blocking send of a fixed request, reads until the reply's Content-Length is in, the body
// to stdout. No event loop, no parsing beyond that, no checks. What it takes is what the
// network path and the server cost any sequential client here, the yardstick of the kept
// small GETs in http_vs_curl.py.
//
//   sequential_floor_client PORT PATH COUNT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The body length of a complete head, or -1 while the head has not ended.
long BodyLengthOnceHeadEnds(std::string_view received, size_t& headEnd) {
  headEnd = received.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return -1;
  headEnd += 4;
  constexpr std::string_view kField = "\r\ncontent-length:";
  for (size_t at = received.find("\r\n"); at < headEnd; at = received.find("\r\n", at + 2)) {
    if (strncasecmp(received.data() + at, kField.data(), kField.size()) == 0) {
      return std::strtol(received.data() + at + kField.size(), nullptr, 10);
    }
  }
  return 0;
}

bool GetOne(int fd, const std::string& request) {
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return false;
  std::string received;
  char buffer[65536];
  for (;;) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    received.append(buffer, static_cast<size_t>(got));
    size_t headEnd = 0;
    const long length = BodyLengthOnceHeadEnds(received, headEnd);
    if (length >= 0 && received.size() >= headEnd + static_cast<size_t>(length)) {
      return fwrite(received.data() + headEnd, 1, static_cast<size_t>(length), stdout) == static_cast<size_t>(length);
    }
  }
}

// A TCP connection to the port on 127.0.0.1, or -1.
int Connect(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: sequential_floor_client PORT PATH COUNT\n", stderr);
    return 2;
  }
  const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  const std::string request = std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: */*\r\n\r\n";
  int fd = Connect(port);
  bool ok = fd >= 0;
  for (long n = std::atol(argv[3]); n > 0 && ok; --n) {
    if (GetOne(fd, request)) continue;
    // The server ends a kept connection after so many requests (nginx: 1,000): once more on a new one.
    close(fd);
    fd = Connect(port);
    ok = fd >= 0 && GetOne(fd, request);
  }
  if (fd >= 0) close(fd);
  if (!ok || std::fflush(stdout) != 0) {
    std::fputs("sequential_floor_client: the connection failed or closed\n", stderr);
    return 1;
  }
  return 0;
}
