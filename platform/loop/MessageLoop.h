// The per-thread message loop: the stand-in for window messages, hidden windows,
// the message pump and thread timers.
//
// Each thread that uses it gets its own loop (epoll + eventfd + a timer heap), created
// on first use. Messages go to window-like targets whose procedure can be replaced;
// they, timer ticks and file-descriptor readiness are dispatched only by PumpMessages,
// on the loop's own thread. PostMessage may be called from any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

using WindowHandle = uint64_t;  // 0 is no window
using MessageId = uint32_t;     // 0 is no message

using WindowProc = std::function<intptr_t(WindowHandle window, MessageId message, uintptr_t wParam, intptr_t lParam)>;

// A process-wide message id for a name: the same name always gives the same id.
MessageId RegisterWindowMessage(std::string_view name);

// A hidden window of the calling thread's loop. Its first procedure ignores every
// message (answers 0). Returns 0 on failure.
WindowHandle CreateMessageWindow(std::string_view title);

// Replaces the window's procedure and returns the previous one (empty when the window
// does not exist).
WindowProc SetWindowProc(WindowHandle window, WindowProc procedure);

// Destroys a window of the calling thread; messages still queued for it are dropped.
bool DestroyWindow(WindowHandle window);

// Queues a message for the window; safe from any thread, wakes the window's loop.
// False when the window does not exist.
bool PostMessage(WindowHandle window, MessageId message, uintptr_t wParam, intptr_t lParam);

// Dispatches everything waiting on the calling thread: it takes the posted messages,
// fires the due timers, polls the descriptors, then dispatches the ready descriptors and
// the messages taken. Messages posted meanwhile wait for the next call. Never waits;
// returns at once when nothing is waiting. A handler may call it again (nested pump).
// Windows, timers and watches may be destroyed, killed or dropped by any handler: a
// callback that has gone is never called.
void PumpMessages();

// Waits until something is waiting for PumpMessages, or the time-out passes.
// True when something is waiting.
bool WaitMessage(std::chrono::milliseconds timeout);

// The loop's file descriptor (readable while something waits, or once at a killed timer's
// deadline), for a host's own event loop (Qt, GLib, libuv) to watch; it calls PumpMessages.
int LoopFd();

// Thread timers with a callback, as SetTimer(NULL, id, ms, proc): id 0 makes a new
// timer and returns its id; the id of a running timer restarts its countdown with the
// new period. Periodic; ticks are delivered by PumpMessages only. 0 on failure.
using TimerProc = std::function<void(uint32_t timerId)>;
uint32_t SetTimer(uint32_t timerId, uint32_t milliseconds, TimerProc procedure);
bool KillTimer(uint32_t timerId);
// Number of running timers of the calling thread.
std::size_t TimerCount();

// Readiness of a descriptor (EPOLLIN, EPOLLOUT, ... bits), the seam for sockets and the
// resolver: level-triggered, so while the fd is ready for a watched event each
// PumpMessages pass calls the callback once with the events seen. Watching an fd again
// replaces its events and callback (how the socket layer re-arms a notification).
// Unwatch an fd before closing it: epoll knows open files, not fd numbers.
using FdCallback = std::function<void(uint32_t events)>;
bool WatchFd(int fd, uint32_t events, FdCallback callback);
void UnwatchFd(int fd);

}  // namespace platform
