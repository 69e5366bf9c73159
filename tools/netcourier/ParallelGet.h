// -Z/--parallel: the addresses of one `get` run up to a given number at once on this thread,
// each with an object of its own and an asynchronous request, all driven by one message loop.
// Each body goes where its -o or -O says; bodies for stdout are written in address order, a
// later one held until those before it are written. One progress line on stderr stands for
// them all.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tools/netcourier/Commands.h"
#include "tools/netcourier/GetTransfer.h"

namespace netcourier_cli {

class ParallelGet {
 public:
  struct Address {
    std::string url;
    int port = 0;
    RequestOptions options;  // the address's own, as `get` gives it without -Z
  };

  ParallelGet(std::vector<Address> addresses, size_t most);
  ParallelGet(const ParallelGet&) = delete;
  ParallelGet& operator=(const ParallelGet&) = delete;

  // As without -Z: a failed address does not stop the others, a stdout that failed stops all;
  // 0 when every address succeeded, 1 when one failed, 2 for a usage fault.
  int Run();

 private:
  struct Slot {
    std::unique_ptr<GetTransfer> transfer;
    std::string held;  // bytes for stdout waiting for the addresses before this one
    bool running = false;
    bool finished = false;
  };

  void StartMore();
  void FinishEnded();
  // True when a running transfer has ended and waits to be settled.
  bool AnyEnded() const;
  void Settle(size_t place, int outcome);
  int Write(size_t place, std::string_view bytes);
  void WriteInOrder();
  void ShowProgress();
  void HideProgress();
  void StopRunning();

  std::vector<Address> addresses_;
  std::vector<Slot> slots_;
  size_t most_;
  size_t nextToStart_ = 0;
  size_t nextToWrite_ = 0;  // the address whose bytes go straight to stdout
  size_t running_ = 0;
  size_t finished_ = 0;
  int result_ = kExitSuccess;
  bool stopped_ = false;  // stdout failed, or a usage fault
  bool showsProgress_ = false;
  std::string progressLine_;  // the line shown on stderr, empty when none
};

}  // namespace netcourier_cli
