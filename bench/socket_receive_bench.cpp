// Receive throughput over loopback: a peer writes 1 GiB as fast as it can; a CSocket
// takes it with GetData in OnDataArrival and drops it. The same transfer into a plain
// blocking recv loop with the same buffer size is the yardstick (goal: at least 0.8).
//
//   socket_receive_bench [MiB per run] [runs]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "netcourier/net/CSocket.h"
#include "platform/loop/MessageLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

// A listening socket on 127.0.0.1 whose first connection receives `total` bytes.
class Writer {
 public:
  explicit Writer(size_t total) : total_(total) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(listener_, 1);
    socklen_t len = sizeof sa;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~Writer() {
    thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  void Run() {
    int c = ::accept(listener_, nullptr, nullptr);
    std::vector<char> block(1 << 20, 'x');
    for (size_t left = total_; left > 0;) {
      ssize_t n = ::send(c, block.data(), std::min(left, block.size()), MSG_NOSIGNAL);
      if (n <= 0) break;
      left -= static_cast<size_t>(n);
    }
    ::close(c);
  }

  size_t total_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

int DefaultReceiveBufferSize() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int size = 0;
  socklen_t len = sizeof size;
  ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &len);
  ::close(fd);
  return size;
}

struct Drain : netcourier::CSocketEvents {
  void OnDataArrival(int32_t) override {
    platform::com::Variant data;
    socket->GetData(data);
    received += data.Get<std::string>()->size();
  }
  void OnClose() override { closed = true; }
  void OnError(int16_t number, std::string& description, int32_t, const std::string&, const std::string&, int32_t,
               bool&) override {
    std::fprintf(stderr, "socket error %d %s\n", number, description.c_str());
    closed = true;
  }
  std::shared_ptr<netcourier::CSocket> socket;
  size_t received = 0;
  bool closed = false;
};

double CSocketRun(size_t total) {
  Writer writer(total);
  auto drain = std::make_shared<Drain>();
  drain->socket = netcourier::CSocket::Create();
  drain->socket->Advise(drain);
  auto started = Clock::now();
  drain->socket->Connect("127.0.0.1", writer.Port());
  while (!drain->closed) {
    platform::WaitMessage(std::chrono::milliseconds(100));
    platform::PumpMessages();
  }
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (drain->received != total) std::fprintf(stderr, "CSocket took %zu of %zu bytes\n", drain->received, total);
  return static_cast<double>(drain->received) / seconds;
}

double PlainRun(size_t total, int bufferSize) {
  Writer writer(total);
  auto started = Clock::now();
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(writer.Port()));
  ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  std::vector<char> buffer(static_cast<size_t>(bufferSize));
  size_t received = 0;
  for (ssize_t n; (n = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) received += static_cast<size_t>(n);
  ::close(fd);
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  return static_cast<double>(received) / seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  size_t total = mebibytes << 20;
  int bufferSize = DefaultReceiveBufferSize();
  std::vector<double> csocket;
  std::vector<double> plain;
  for (int i = 0; i < runs; ++i) {
    plain.push_back(PlainRun(total, bufferSize));
    csocket.push_back(CSocketRun(total));
  }
  double mib = 1024.0 * 1024.0;
  std::printf("receive of %zu MiB over loopback, buffer %d bytes, median of %d runs\n", mebibytes, bufferSize, runs);
  std::printf("plain recv loop: %8.1f MiB/s\n", Median(plain) / mib);
  std::printf("CSocket:         %8.1f MiB/s\n", Median(csocket) / mib);
  std::printf("ratio:           %8.2f (goal >= 0.80)\n", Median(csocket) / Median(plain));
  return 0;
}
