// The SSL 2.0 channel's throughput against the tests' own SSL 2.0 server (ssl2_server.py),
// which echoes a request before its reply: a request of N MiB goes out in records and comes
// back whole. Figures: MiB moved through the channel (both ways) per wall second, and this
// thread's processor seconds per GiB moved, medians of the runs. The server is Python, so
// the wall figure is mostly its speed; the processor figure is the channel's own.
//
//   ssl2_channel_bench STATE [MiB per run] [runs]     STATE: the file "ssl2_server.py start" wrote
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "netcourier/secure/clsSSL.h"
#include "platform/loop/MessageLoop.h"

namespace {

using Clock = std::chrono::steady_clock;

double ThreadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Collector : netcourier::clsSSLEvents {
  void SSLConnect() override { connected = true; }
  void SSLClose() override { ended = true; }
  void SSLData(std::string& sData) override { received += std::exchange(sData, {}).size(); }
  void SSLError(int16_t& number, std::string& description) override {
    std::fprintf(stderr, "SSLError %d %s\n", number, description.c_str());
    ended = failed = true;
  }
  bool connected = false;
  bool ended = false;
  bool failed = false;
  size_t received = 0;
};

struct Figures {
  double mibPerSecond = 0;
  double cpuSecondsPerGiB = 0;
};

template <class Done>
void PumpUntil(Done done) {
  while (!done()) {
    platform::WaitMessage(std::chrono::milliseconds(100));
    platform::PumpMessages();
  }
}

Figures Run(const nlohmann::json& state, size_t bytes) {
  auto collector = std::make_shared<Collector>();
  auto channel = netcourier::clsSSL::Create();
  channel->Advise(collector);
  channel->CAFile(state["files"]["ca"].get<std::string>());
  std::string request = "GET /bench\r\nCookie: " + std::string(bytes, 'c') + "\r\n\r\n";
  const size_t sent = request.size();
  const auto started = Clock::now();
  const double cpuStarted = ThreadCpuSeconds();
  channel->ConnectSSL("127.0.0.1", state["ports"]["ok"].get<int>());
  PumpUntil([&] { return collector->connected || collector->ended; });
  if (collector->connected) channel->SendSSL(request);
  PumpUntil([&] { return collector->ended; });
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  const double moved = static_cast<double>(sent + collector->received);
  if (collector->failed || collector->received < sent) {
    std::fprintf(stderr, "only %zu bytes came back\n", collector->received);
  }
  return {moved / (1 << 20) / seconds, (ThreadCpuSeconds() - cpuStarted) / (moved / (1 << 30))};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ssl2_channel_bench STATE [MiB per run] [runs]\n");
    return 2;
  }
  std::ifstream stateFile(argv[1]);
  const nlohmann::json state = nlohmann::json::parse(stateFile);
  const size_t mebibytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  std::vector<double> speeds;
  std::vector<double> cpu;
  for (int i = 0; i < runs; ++i) {
    const Figures figures = Run(state, mebibytes << 20);
    speeds.push_back(figures.mibPerSecond);
    cpu.push_back(figures.cpuSecondsPerGiB);
  }
  std::printf("SSL 2.0 channel, %zu MiB out and back, %d runs: %.1f MiB/s, %.2f CPU s/GiB (medians)\n", mebibytes, runs,
              Median(speeds), Median(cpu));
  return 0;
}
