/*
 * Forwards the loop's descriptor, pumping and bounded waits straight to the platform message loop.
 */
#include "netcourier/MessageLoop.h"

#include "platform/loop/MessageLoop.h"

namespace netcourier {

int LoopFd() { return platform::LoopFd(); }
void PumpMessages() { platform::PumpMessages(); }
bool WaitMessage(std::chrono::milliseconds timeout) { return platform::WaitMessage(timeout); }

}  // namespace netcourier
