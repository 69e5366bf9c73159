#include "tools/netcourier/ParallelGet.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <system_error>
#include <utility>

#include "platform/loop/MessageLoop.h"
#include "tools/netcourier/CourierSetup.h"

namespace netcourier_cli {
namespace {

constexpr std::chrono::milliseconds kPumpWait{50};
constexpr int kWhole = 100;

// -D FILE: the heads are appended in the order the replies end, to a file emptied first.
// Left to the implementer: that order rather than the addresses', as the file is not stdout.
void EmptyDumpFile(std::vector<ParallelGet::Address>& addresses) {
  const std::string& file = addresses.front().options.general.dumpHeader;
  if (file.empty() || file == "-") return;
  std::ofstream(file, std::ios::binary | std::ios::trunc);
  for (ParallelGet::Address& address : addresses) address.options.appendDumpedHead = true;
}

}  // namespace

ParallelGet::ParallelGet(std::vector<Address> addresses, size_t most)
    : addresses_(std::move(addresses)), slots_(addresses_.size()), most_(most) {
  const OutputOptions& out = addresses_.front().options.out;
  showsProgress_ = out.progressBar && !out.silent && !out.events && !out.verbose;
  for (Address& address : addresses_) {
    address.options.out.progressBar = false;
    address.options.out.wholeBodies = true;
  }
  EmptyDumpFile(addresses_);
}

// Each pass settles what ended, starts what may start in the places that freed, and writes
// what is due, then waits for the loop's next message.
int ParallelGet::Run() {
  while (true) {
    FinishEnded();
    StartMore();
    WriteInOrder();
    if (stopped_ || finished_ == slots_.size()) break;
    ShowProgress();
    // A transfer that ended as it started is settled at once, not after a wait for news.
    if (!AnyEnded()) platform::WaitMessage(kPumpWait);
    platform::PumpMessages();
  }
  StopRunning();
  if (!stopped_) ShowProgress();
  if (!progressLine_.empty()) std::cerr << '\n';
  return result_;
}

void ParallelGet::StartMore() {
  while (!stopped_ && running_ < most_ && nextToStart_ < slots_.size()) {
    const size_t place = nextToStart_++;
    const Address& address = addresses_[place];
    Slot& slot = slots_[place];
    slot.transfer =
        std::make_unique<GetTransfer>(address.url, address.port, address.options,
                                      [this, place](std::string_view bytes) { return Write(place, bytes); });
    if (const int refused = slot.transfer->Prepare(); refused != kExitSuccess) {
      Settle(place, refused);
      continue;
    }
    slot.running = true;
    ++running_;
    slot.transfer->Start();
  }
}

void ParallelGet::FinishEnded() {
  for (size_t place = 0; place < slots_.size() && !stopped_; ++place) {
    Slot& slot = slots_[place];
    if (!slot.running || slot.transfer->Busy()) continue;
    slot.running = false;
    --running_;
    HideProgress();  // Finish may complain
    bool stdoutFailed = false;
    const int outcome = slot.transfer->Finish(stdoutFailed);
    Settle(place, outcome);
    if (stdoutFailed) stopped_ = true;
  }
}

bool ParallelGet::AnyEnded() const {
  return std::any_of(slots_.begin(), slots_.end(),
                     [](const Slot& slot) { return slot.running && !slot.transfer->Busy(); });
}

void ParallelGet::Settle(size_t place, int outcome) {
  Slot& slot = slots_[place];
  slot.finished = true;
  slot.transfer.reset();
  ++finished_;
  if (outcome == kExitUsage) {
    stopped_ = true;
    result_ = kExitUsage;
  } else if (outcome != kExitSuccess && result_ == kExitSuccess) {
    result_ = kExitFailed;
  }
}

int ParallelGet::Write(size_t place, std::string_view bytes) {
  if (place == nextToWrite_) return WriteToStdout(bytes);
  slots_[place].held.append(bytes);
  return 0;
}

// The address whose turn it is writes straight to stdout: first what it held, then, once it
// has finished, the turn passes on.
void ParallelGet::WriteInOrder() {
  while (!stopped_ && nextToWrite_ < slots_.size()) {
    Slot& slot = slots_[nextToWrite_];
    if (!slot.held.empty()) {
      const int error = WriteToStdout(slot.held);
      std::string().swap(slot.held);
      if (error != 0) {
        HideProgress();
        Complain(addresses_[nextToWrite_].options,
                 "writing to stdout failed: " + std::generic_category().message(error));
        stopped_ = true;
        result_ = kExitFailed;
        return;
      }
    }
    if (!slot.finished) return;
    ++nextToWrite_;
  }
}

// Left to the implementer: the share done is the mean over the addresses, a finished one
// counting whole, a running one by its last percentage (0 while its length is unknown).
void ParallelGet::ShowProgress() {
  if (!showsProgress_) return;
  int sum = 0;
  for (const Slot& slot : slots_) sum += slot.finished ? kWhole : slot.running ? slot.transfer->Percent() : 0;
  const auto percent = static_cast<int16_t>(sum / static_cast<int>(slots_.size()));
  const std::string line = ProgressBar(percent) + ' ' + std::to_string(percent) + "% (" + std::to_string(finished_) +
                           " of " + std::to_string(slots_.size()) + " done)";
  if (line == progressLine_) return;
  std::cerr << '\r' << line << std::flush;
  progressLine_ = line;
}

// Blanks the line, so that a complaint starts at its beginning; the next pass draws it again.
void ParallelGet::HideProgress() {
  if (progressLine_.empty()) return;
  std::cerr << '\r' << std::string(progressLine_.size(), ' ') << '\r' << std::flush;
  progressLine_.clear();
}

void ParallelGet::StopRunning() {
  for (Slot& slot : slots_) {
    if (slot.running) slot.transfer->Abort();
  }
}

}  // namespace netcourier_cli
