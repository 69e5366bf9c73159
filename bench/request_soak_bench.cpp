// Many requests in a row on one object: after a warm-up, open descriptors and resident
// memory must not grow however many requests follow (goal: no growth in descriptors,
// less than 1 MiB of memory). With --keep-alive the requests share kept connections.
//
//   request_soak_bench [--keep-alive] URL PORT [requests]
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "netcourier/Netcourier.h"

namespace {

constexpr int kWarmUp = 200;
constexpr long kMemoryGoalKiB = 1024;

int OpenDescriptors() {
  int count = 0;
  if (DIR* folder = opendir("/proc/self/fd")) {
    while (readdir(folder) != nullptr) ++count;
    closedir(folder);
  }
  return count - 3;  // ".", ".." and the listing's own descriptor
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool keepAlive = argc > 1 && std::string_view(argv[1]) == "--keep-alive";
  if (keepAlive) {
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s [--keep-alive] URL PORT [requests]\n", argv[0]);
    return 2;
  }
  const std::string url = argv[1];
  const int port = std::atoi(argv[2]);
  const int requests = argc > 3 ? std::atoi(argv[3]) : 10000;
  auto courier = netcourier::Netcourier::Create();
  courier->KeepAlive(keepAlive);
  int failed = 0;
  for (int i = 0; i < kWarmUp; ++i) failed += courier->getHTTP(url, port) ? 0 : 1;
  const int descriptorsBefore = OpenDescriptors();
  const long memoryBefore = ResidentKiB();
  for (int i = 0; i < requests; ++i) failed += courier->getHTTP(url, port) ? 0 : 1;
  const int descriptorsAfter = OpenDescriptors();
  const long memoryAfter = ResidentKiB();
  std::printf("%d requests (%d failed): descriptors %d -> %d, resident memory %ld -> %ld KiB\n", requests, failed,
              descriptorsBefore, descriptorsAfter, memoryBefore, memoryAfter);
  const bool met = failed == 0 && descriptorsAfter <= descriptorsBefore && memoryAfter - memoryBefore < kMemoryGoalKiB;
  std::printf("%s\n", met ? "goal met" : "goal MISSED");
  return met ? 0 : 1;
}
