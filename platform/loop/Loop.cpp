#include "platform/loop/Loop.h"

#include <sys/timerfd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <system_error>

#include "platform/loop/SystemCall.h"
#include "platform/loop/WindowRegistry.h"

namespace platform {
namespace {

using std::chrono::milliseconds;

// epoll data of the loop's own descriptors; watched ones carry serial << 32 | fd.
constexpr uint64_t kInboxData = UINT64_MAX;
constexpr uint64_t kTimerData = UINT64_MAX - 1;

uint64_t WatchData(uint32_t serial, int fd) { return (uint64_t{serial} << 32) | static_cast<uint32_t>(fd); }

UniqueFd MakeFd(int fd, const char* what) {
  if (fd < 0) throw std::system_error(errno, std::system_category(), what);
  return UniqueFd(fd);
}

int WaitMilliseconds(LoopClock::time_point deadline) {
  auto left = std::chrono::ceil<milliseconds>(deadline - LoopClock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

constexpr int kMaxPumpPasses = 1000;
constexpr size_t kMaxReadyEvents = 64;

}  // namespace

Loop::Loop()
    : epoll_(MakeFd(Recorded(::epoll_create1(EPOLL_CLOEXEC)), "epoll_create1")),
      timerFd_(MakeFd(Recorded(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK)), "timerfd_create")),
      inbox_(std::make_shared<Inbox>()) {
  if (!ControlEpoll(EPOLL_CTL_ADD, inbox_->WakeFd(), EPOLLIN, kInboxData) ||
      !ControlEpoll(EPOLL_CTL_ADD, timerFd_.Get(), EPOLLIN, kTimerData)) {
    throw std::system_error(errno, std::system_category(), "epoll_ctl");
  }
}

Loop::~Loop() {
  for (const auto& [window, procedure] : windows_) WindowRegistry::Instance().Remove(window);
}

int Loop::Fd() {
  fdHandedOut_ = true;
  inbox_->Wake();  // what was posted quietly before
  return epoll_.Get();
}

// --- windows -------------------------------------------------------------------------

WindowHandle Loop::CreateWindow() {
  WindowHandle window = WindowRegistry::Instance().Add(inbox_);
  windows_.emplace(window, std::make_shared<const WindowProc>(
                               [](WindowHandle, MessageId, uintptr_t, intptr_t) -> intptr_t { return 0; }));
  return window;
}

WindowProc Loop::SetWindowProc(WindowHandle window, WindowProc procedure) {
  auto found = windows_.find(window);
  if (found == windows_.end()) return {};
  WindowProc previous = *found->second;
  // A fresh object: the procedure being replaced may be the one running now.
  found->second = std::make_shared<const WindowProc>(std::move(procedure));
  return previous;
}

bool Loop::DestroyWindow(WindowHandle window) {
  if (windows_.erase(window) == 0) return false;
  WindowRegistry::Instance().Remove(window);
  inbox_->Drop(window);
  std::erase_if(pendingMessages_, [window](const PostedMessage& m) { return m.window == window; });
  return true;
}

// --- timers --------------------------------------------------------------------------

uint32_t Loop::SetTimer(uint32_t timerId, milliseconds period, TimerProc procedure) {
  uint32_t id = timers_.Set(timerId, period, std::move(procedure), LoopClock::now());
  ArmTimerFd();
  return id;
}

bool Loop::KillTimer(uint32_t timerId) {
  if (!timers_.Kill(timerId)) return false;
  ArmTimerFd();
  return true;
}

// The timerfd is armed for the earliest deadline or before it, so the loop's fd is readable
// when a timer is due, also for a host's own event loop. A timer killed or put off leaves
// it armed as it was: the early wake-up finds nothing due and arms it again, while a
// time-out set and killed for every request costs no system call.
void Loop::ArmTimerFd() {
  std::optional<LoopClock::time_point> next = timers_.NextDeadline();
  if (!next || (armedDeadline_ && *armedDeadline_ <= *next)) return;
  auto since = next->time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  itimerspec timerValue{};
  timerValue.it_value.tv_sec = seconds.count();
  timerValue.it_value.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  // An all-zero value would disarm the timer instead of firing it.
  if (timerValue.it_value.tv_sec == 0 && timerValue.it_value.tv_nsec == 0) timerValue.it_value.tv_nsec = 1;
  Recorded(::timerfd_settime(timerFd_.Get(), TFD_TIMER_ABSTIME, &timerValue, nullptr));
  armedDeadline_ = next;
}

void Loop::ClearTimerFd() {
  uint64_t expirations = 0;
  Recorded(::read(timerFd_.Get(), &expirations, sizeof expirations));
  armedDeadline_.reset();
}

// --- descriptors ---------------------------------------------------------------------

bool Loop::ControlEpoll(int operation, int fd, uint32_t events, uint64_t data) {
  epoll_event event{};
  event.events = events;
  event.data.u64 = data;
  return Recorded(::epoll_ctl(epoll_.Get(), operation, fd, &event)) == 0;
}

bool Loop::Watch(int fd, uint32_t events, FdCallback callback) {
  auto found = watched_.find(fd);
  if (found == watched_.end()) {
    uint32_t serial = ++lastWatchSerial_;
    if (!ControlEpoll(EPOLL_CTL_ADD, fd, events, WatchData(serial, fd))) return false;
    watched_.emplace(fd, std::make_shared<const Watched>(Watched{serial, events, std::move(callback)}));
    return true;
  }
  const Watched& current = *found->second;
  if (current.events != events && !ControlEpoll(EPOLL_CTL_MOD, fd, events, WatchData(current.serial, fd))) {
    return false;
  }
  // A fresh object: the callback being replaced may be the one running now.
  found->second = std::make_shared<const Watched>(Watched{current.serial, events, std::move(callback)});
  return true;
}

void Loop::Unwatch(int fd) {
  if (watched_.erase(fd) == 0) return;
  Recorded(::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, fd, nullptr));
}

// --- the pump ------------------------------------------------------------------------

// One call delivers what is waiting: what timers and descriptors post is dispatched in
// the same pass, and passes go on while that brings more work (a socket's notices, its
// data). What message handlers post waits for the next call, so a handler that always
// posts again cannot starve the caller; so does a descriptor that stays ready unread.
// kMaxPumpPasses bounds a call that keeps finding new work.
void Loop::Pump() {
  // Posts made while pumping are taken by this pump's passes or the next call; the eventfd
  // is made readable for them only when the pump returns, and only for a host that waits on
  // the loop's descriptor, which spares two system calls for each notice posted.
  struct Pumping {
    Loop& loop;
    explicit Pumping(Loop& l) : loop(l) { ++loop.pumpDepth_; }
    ~Pumping() {
      if (--loop.pumpDepth_ == 0 && loop.fdHandedOut_) loop.inbox_->Wake();
    }
  } pumping(*this);
  for (int pass = 0; pass < kMaxPumpPasses; ++pass) {
    TakePostedMessages();
    FireDueTimers(LoopClock::now());
    PollDescriptors();
    DispatchReadyDescriptors();
    const size_t waiting = pendingMessages_.size();
    TakePostedMessages();
    const bool broughtMore = pendingMessages_.size() > waiting;
    DispatchPostedMessages();
    if (!broughtMore || !Wait(std::chrono::milliseconds{0})) return;
  }
}

// A post of the loop's own thread need not wake anything while the loop pumps, nor ever
// while no host waits on its descriptor: Wait looks at the queue itself.
void Loop::PostOwn(const std::shared_ptr<Inbox>& inbox, const PostedMessage& message) {
  if (inbox == inbox_ && (pumpDepth_ > 0 || !fdHandedOut_)) {
    inbox->PostQuietly(message);
  } else {
    inbox->Post(message);
  }
}

// Messages posted while this pass dispatches wait for the next pass.
void Loop::TakePostedMessages() { inbox_->TakeAll(pendingMessages_); }

void Loop::FireDueTimers(LoopClock::time_point now) {
  if (armedDeadline_ && *armedDeadline_ <= now) ClearTimerFd();
  while (auto timer = timers_.PopDue(now)) {
    ArmTimerFd();
    timer->procedure(timer->id);
  }
  ArmTimerFd();
}

void Loop::PollDescriptors() {
  // Readiness already taken by an outer pass or by Wait is dispatched first; polling again
  // now would report the same descriptors twice.
  if (!pendingFds_.empty()) return;
  std::array<epoll_event, kMaxReadyEvents> events{};
  const int count = Recorded(::epoll_wait(epoll_.Get(), events.data(), static_cast<int>(events.size()), 0));
  KeepReadyDescriptors(events.data(), count);
}

void Loop::KeepReadyDescriptors(const epoll_event* events, int count) {
  for (int i = 0; i < count; ++i) {
    const uint64_t data = events[i].data.u64;
    if (data == kInboxData || data == kTimerData) continue;
    pendingFds_.push_back({static_cast<int>(data & UINT32_MAX), static_cast<uint32_t>(data >> 32), events[i].events});
  }
}

void Loop::DispatchReadyDescriptors() {
  while (!pendingFds_.empty()) {
    ReadyFd ready = pendingFds_.front();
    pendingFds_.pop_front();
    auto found = watched_.find(ready.fd);
    if (found == watched_.end() || found->second->serial != ready.serial) continue;
    std::shared_ptr<const Watched> watched = found->second;
    // Only what is still asked for: the watch may have changed since the poll.
    uint32_t events = ready.events & (watched->events | EPOLLERR | EPOLLHUP);
    if (events != 0) watched->callback(events);
  }
}

void Loop::DispatchPostedMessages() {
  while (!pendingMessages_.empty()) {
    PostedMessage message = pendingMessages_.front();
    pendingMessages_.pop_front();
    auto found = windows_.find(message.window);
    if (found == windows_.end()) continue;
    std::shared_ptr<const WindowProc> procedure = found->second;
    (*procedure)(message.window, message.message, message.wParam, message.lParam);
  }
}

// The readiness the wait reports is kept for the pump that follows, which then need not
// ask the system again.
bool Loop::Wait(milliseconds timeout) {
  if (HasPendingWork() || inbox_->HoldsMessages()) return true;
  const LoopClock::time_point deadline = LoopClock::now() + std::max(timeout, milliseconds{0});
  std::array<epoll_event, kMaxReadyEvents> events{};
  for (;;) {
    const int count = Recorded(
        ::epoll_wait(epoll_.Get(), events.data(), static_cast<int>(events.size()), WaitMilliseconds(deadline)));
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    KeepReadyDescriptors(events.data(), count);
    const bool onlyEarlyTimer = count == 1 && IsEarlyTimerWake(events[0]);
    if (!onlyEarlyTimer) return true;
  }
}

// The timerfd left armed for a timer since killed or put off: armed again for the timer
// now first, and nothing waits.
bool Loop::IsEarlyTimerWake(const epoll_event& event) {
  if (event.data.u64 != kTimerData) return false;
  const std::optional<LoopClock::time_point> next = timers_.NextDeadline();
  if (next && *next <= LoopClock::now()) return false;
  ClearTimerFd();
  ArmTimerFd();
  return true;
}

}  // namespace platform
