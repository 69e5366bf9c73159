// The message loop of one thread: epoll over the inbox's eventfd, one timerfd armed
// for the earliest timer, and the watched descriptors. Only its own thread calls it,
// except through the inbox.
#pragma once

#include <sys/epoll.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

#include "platform/loop/Inbox.h"
#include "platform/loop/MessageLoop.h"
#include "platform/loop/TimerHeap.h"
#include "platform/loop/UniqueFd.h"

namespace platform {

class Loop {
 public:
  Loop();  // throws std::system_error when its descriptors cannot be had
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // From the first call on, every post makes the descriptor readable at once, for a host that
  // waits on it in its own event loop.
  int Fd();

  WindowHandle CreateWindow();
  WindowProc SetWindowProc(WindowHandle window, WindowProc procedure);
  bool DestroyWindow(WindowHandle window);

  uint32_t SetTimer(uint32_t timerId, std::chrono::milliseconds period, TimerProc procedure);
  bool KillTimer(uint32_t timerId);
  std::size_t TimerCount() const { return timers_.Count(); }

  bool Watch(int fd, uint32_t events, FdCallback callback);
  void Unwatch(int fd);

  void Pump();
  bool Wait(std::chrono::milliseconds timeout);
  // Queues a message for one of this loop's windows, posted on its own thread.
  void PostOwn(const std::shared_ptr<Inbox>& inbox, const PostedMessage& message);

 private:
  struct Watched {
    uint32_t serial;  // tells a registration apart from a later one on a reused fd number
    uint32_t events;
    FdCallback callback;
  };
  struct ReadyFd {
    int fd;
    uint32_t serial;
    uint32_t events;
  };

  void TakePostedMessages();
  void FireDueTimers(LoopClock::time_point now);
  void PollDescriptors();
  void DispatchReadyDescriptors();
  void DispatchPostedMessages();

  bool HasPendingWork() const { return !pendingMessages_.empty() || !pendingFds_.empty(); }
  void ArmTimerFd();
  void ClearTimerFd();
  bool IsEarlyTimerWake(const epoll_event& event);
  // Keeps the watched descriptors among what an epoll_wait reported, for the next pass.
  void KeepReadyDescriptors(const epoll_event* events, int count);
  bool ControlEpoll(int operation, int fd, uint32_t events, uint64_t data);

  UniqueFd epoll_;
  UniqueFd timerFd_;
  std::shared_ptr<Inbox> inbox_;
  TimerHeap timers_;
  std::optional<LoopClock::time_point> armedDeadline_;
  std::unordered_map<WindowHandle, std::shared_ptr<const WindowProc>> windows_;
  std::unordered_map<int, std::shared_ptr<const Watched>> watched_;
  uint32_t lastWatchSerial_ = 0;
  int pumpDepth_ = 0;
  bool fdHandedOut_ = false;  // a host may wait on Fd() instead of calling Wait
  // Work taken from the system but not yet dispatched. Kept on the loop rather than in
  // one pass, so a nested pump (a handler that pumps) carries on where its caller was.
  std::deque<PostedMessage> pendingMessages_;
  std::deque<ReadyFd> pendingFds_;
};

}  // namespace platform
