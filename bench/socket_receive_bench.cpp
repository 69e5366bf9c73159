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
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "netcourier/net/CSocket.h"
#include "platform/loop/MessageLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

// Throughput by the wall clock, and the receiving thread's processor time per GiB.
struct Figures {
  // Bytes received divided by wall seconds counted from before the connect: 1 GiB in 2 s gives
  // 536,870,912, which main prints as 512 MiB/s.
  double bytesPerSecond = 0;
  // CLOCK_THREAD_CPUTIME_ID counts only the calling thread, so the Writer thread's sending is left
  // out; 0.4 s spent on 2 GiB gives 0.2.
  double cpuSecondsPerGiB = 0;
};

double ThreadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

Figures Measure(size_t received, Clock::time_point started, double cpuStarted) {
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  double gib = static_cast<double>(received) / (1024.0 * 1024.0 * 1024.0);
  return {static_cast<double>(received) / seconds, (ThreadCpuSeconds() - cpuStarted) / gib};
}

// A listening socket on 127.0.0.1 whose first connection receives `total` bytes.
class Writer {
 public:
  // The zeroed sin_port asks the kernel for a free port, which getsockname reads back; the thread
  // starts last, after listener_ and port_ are set.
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
  // Joining first means destruction waits until Run has sent everything or a send failed; only
  // then is the listener closed.
  ~Writer() {
    thread_.join();
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  // Accepts a single connection and sends 1 MiB blocks; send may take fewer bytes, so left drops
  // by n, and closing the connection gives the receiver its end of stream, which ends both kinds
  // of run.
  void Run() {
    int c = ::accept(listener_, nullptr, nullptr);
    std::vector<char> block(1 << 20, 'x');
    for (size_t left = total_; left > 0;) {
      // MSG_NOSIGNAL turns a receiver that hung up early into an error return that ends the loop,
      // rather than a SIGPIPE.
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

// The SO_RCVBUF that a fresh TCP socket reports, used as the plain loop's read size per recv call.
int DefaultReceiveBufferSize() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int size = 0;
  socklen_t len = sizeof size;
  ::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &len);
  ::close(fd);
  return size;
}

// Counts the size of each chunk that GetData hands over and then drops it; OnClose or OnError sets
// closed, which ends the pumping loop in CSocketRun.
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

Figures CSocketRun(size_t total) {
  Writer writer(total);
  auto drain = std::make_shared<Drain>();
  drain->socket = netcourier::CSocket::Create();
  // Advise comes before Connect so that events from the connection reach the drain.
  drain->socket->Advise(drain);
  auto started = Clock::now();
  double cpuStarted = ThreadCpuSeconds();
  drain->socket->Connect("127.0.0.1", writer.Port());
  // Each pass waits up to 100 ms for a message and then dispatches it, until the writer's close or
  // an error sets closed.
  while (!drain->closed) {
    platform::WaitMessage(std::chrono::milliseconds(100));
    platform::PumpMessages();
  }
  Figures figures = Measure(drain->received, started, cpuStarted);
  // A short transfer is reported but its figures are still returned and counted.
  if (drain->received != total) std::fprintf(stderr, "CSocket took %zu of %zu bytes\n", drain->received, total);
  return figures;
}

// Timing starts before the connect, as in CSocketRun; recv blocks until data comes and returns 0
// once the writer closes, which ends the loop.
Figures PlainRun(size_t total, int bufferSize) {
  Writer writer(total);
  auto started = Clock::now();
  double cpuStarted = ThreadCpuSeconds();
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
  return Measure(received, started, cpuStarted);
}

// For an even count it takes the upper middle value: {1, 2, 3, 4} gives 3; with the default three
// runs it is the second smallest.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The highest throughput, which is the least disturbed run.
double Best(const std::vector<double>& values) { return *std::max_element(values.begin(), values.end()); }

std::vector<double> Throughputs(const std::vector<Figures>& runs) {
  std::vector<double> values;
  for (const Figures& f : runs) values.push_back(f.bytesPerSecond);
  return values;
}

double MedianCpu(const std::vector<Figures>& runs) {
  std::vector<double> values;
  for (const Figures& f : runs) values.push_back(f.cpuSecondsPerGiB);
  return Median(values);
}

}  // namespace

int main(int argc, char** argv) {
  size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  // 1024 MiB shifted by 20 gives 1 GiB per run.
  size_t total = mebibytes << 20;
  int bufferSize = DefaultReceiveBufferSize();
  std::vector<Figures> csocketRuns;
  std::vector<Figures> plainRuns;
  for (int i = 0; i < runs; ++i) {
    plainRuns.push_back(PlainRun(total, bufferSize));
    csocketRuns.push_back(CSocketRun(total));
  }
  std::vector<double> plain = Throughputs(plainRuns);
  std::vector<double> csocket = Throughputs(csocketRuns);
  double mib = 1024.0 * 1024.0;
  // Runs alternate, so a busy machine slows both; the best runs are the least disturbed.
  std::printf("receive of %zu MiB over loopback, buffer %d bytes, %d runs each\n", mebibytes, bufferSize, runs);
  std::printf("                  median MiB/s   best MiB/s   receiver CPU s/GiB\n");
  std::printf("plain recv loop: %12.1f %12.1f %14.3f\n", Median(plain) / mib, Best(plain) / mib, MedianCpu(plainRuns));
  std::printf("CSocket:         %12.1f %12.1f %14.3f\n", Median(csocket) / mib, Best(csocket) / mib,
              MedianCpu(csocketRuns));
  // 800 against 1000 MiB/s gives 0.80, just meeting the goal.
  std::printf("ratio:           %12.2f %12.2f   (goal >= 0.80)\n", Median(csocket) / Median(plain),
              Best(csocket) / Best(plain));
  return 0;
}
