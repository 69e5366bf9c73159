// The calling thread's message loop, for a host that drives the component from an event
// loop of its own (Qt, GLib, libuv): watch LoopFd for reading and call PumpMessages when
// it is readable. getHTTP pumps the loop itself; a host that only calls getHTTP needs none
// of this.
#pragma once

#include <chrono>

namespace netcourier {

// The loop's file descriptor: readable while something waits for PumpMessages.
int LoopFd();

// Dispatches everything waiting on the calling thread (sockets, timers, lookups, events)
// and returns; never waits.
void PumpMessages();

// Waits until something is waiting for PumpMessages, or the time-out passes. True when
// something is waiting.
bool WaitMessage(std::chrono::milliseconds timeout);

}  // namespace netcourier
