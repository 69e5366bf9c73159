/*
 * Arms, for -m, a message-loop timer that on firing kills itself, clears timer_ so the destructor
 * skips it, sets expired_ and aborts the request.
 */
#include "tools/netcourier/MaxTime.h"

#include <algorithm>
#include <sstream>

#include "platform/loop/MessageLoop.h"

namespace netcourier_cli {

MaxTime::MaxTime(const std::optional<double>& seconds, netcourier::Netcourier& courier) {
  if (!seconds) return;
  // A limit of 2.5 s gives 2500 ms; anything under 1 ms still gets a 1 ms timer.
  const auto milliseconds = static_cast<uint32_t>(*seconds * 1000);
  timer_ = platform::SetTimer(0, std::max(milliseconds, 1u), [this, &courier](uint32_t id) {
    platform::KillTimer(id);
    timer_ = 0;
    expired_ = true;
    courier.Abort();
  });
}

MaxTime::~MaxTime() {
  if (timer_ != 0) platform::KillTimer(timer_);
}

std::string MaxTimeMessage(double seconds) {
  std::ostringstream text;
  text << "no complete reply within " << seconds << " s (-m/--max-time); the request was stopped";
  return text.str();
}

}  // namespace netcourier_cli
