#include "platform/loop/MessageLoop.h"

#include <memory>
#include <system_error>

#include "platform/fault/FaultStack.h"
#include "platform/loop/Loop.h"
#include "platform/loop/WindowRegistry.h"

namespace platform {
namespace {

// Set when the thread's loop has been destroyed at thread exit; trivially destructible,
// so still readable by destructors of other thread-local objects that run later.
thread_local bool loopEnded = false;

struct LoopSlot {
  std::unique_ptr<Loop> loop;
  ~LoopSlot() {
    loopEnded = true;
    loop.reset();
  }
};
thread_local LoopSlot loopSlot;

// The calling thread's loop, created on first use; null when it cannot be had.
Loop* ThisLoop() {
  if (loopEnded) return nullptr;
  if (!loopSlot.loop) {
    EnsureFaultStack();  // a thread running the library's objects gets its fault report
    try {
      loopSlot.loop = std::make_unique<Loop>();
    } catch (const std::system_error&) {
      return nullptr;
    }
  }
  return loopSlot.loop.get();
}

}  // namespace

MessageId RegisterWindowMessage(std::string_view name) {
  return name.empty() ? 0 : WindowRegistry::Instance().IdForName(name);
}

WindowHandle CreateMessageWindow(std::string_view /*title*/) {
  Loop* loop = ThisLoop();
  return loop ? loop->CreateWindow() : 0;
}

WindowProc SetWindowProc(WindowHandle window, WindowProc procedure) {
  Loop* loop = ThisLoop();
  return loop ? loop->SetWindowProc(window, std::move(procedure)) : WindowProc{};
}

bool DestroyWindow(WindowHandle window) {
  Loop* loop = ThisLoop();
  return loop && loop->DestroyWindow(window);
}

bool PostMessage(WindowHandle window, MessageId message, uintptr_t wParam, intptr_t lParam) {
  std::shared_ptr<Inbox> inbox = WindowRegistry::Instance().InboxOf(window);
  if (!inbox) return false;
  // Another thread's post always wakes the window's loop; the own loop knows whether it pumps.
  if (Loop* own = loopEnded ? nullptr : loopSlot.loop.get()) {
    own->PostOwn(inbox, {window, message, wParam, lParam});
  } else {
    inbox->Post({window, message, wParam, lParam});
  }
  return true;
}

void PumpMessages() {
  if (Loop* loop = ThisLoop()) loop->Pump();
}

bool WaitMessage(std::chrono::milliseconds timeout) {
  Loop* loop = ThisLoop();
  return loop && loop->Wait(timeout);
}

int LoopFd() {
  Loop* loop = ThisLoop();
  return loop ? loop->Fd() : -1;
}

uint32_t SetTimer(uint32_t timerId, uint32_t milliseconds, TimerProc procedure) {
  Loop* loop = ThisLoop();
  return loop ? loop->SetTimer(timerId, std::chrono::milliseconds{milliseconds}, std::move(procedure)) : 0;
}

bool KillTimer(uint32_t timerId) {
  Loop* loop = ThisLoop();
  return loop && loop->KillTimer(timerId);
}

std::size_t TimerCount() {
  Loop* loop = ThisLoop();
  return loop ? loop->TimerCount() : 0;
}

bool WatchFd(int fd, uint32_t events, FdCallback callback) {
  Loop* loop = ThisLoop();
  return loop && loop->Watch(fd, events, std::move(callback));
}

void UnwatchFd(int fd) {
  if (Loop* loop = ThisLoop()) loop->Unwatch(fd);
}

}  // namespace platform
