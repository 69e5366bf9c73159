#include "platform/loop/TimerHeap.h"

#include <algorithm>

namespace platform {
namespace {

// A zero period would make a timer due again within the same pump pass.
constexpr std::chrono::milliseconds kMinimumPeriod{1};

}  // namespace

uint32_t TimerHeap::Set(uint32_t id, std::chrono::milliseconds period, TimerProc procedure, LoopClock::time_point now) {
  if (id == 0 || !timers_.contains(id)) id = NewId();
  // A fresh object, so a procedure that replaces its own timer keeps running intact.
  auto timer = std::make_shared<Timer>();
  timer->id = id;
  timer->period = std::max(period, kMinimumPeriod);
  timer->procedure = std::move(procedure);
  Schedule(*timer, now + timer->period);
  timers_[id] = std::move(timer);
  CompactIfStale();
  return id;
}

bool TimerHeap::Kill(uint32_t id) {
  if (timers_.erase(id) == 0) return false;
  DropStaleTop();
  return true;
}

std::shared_ptr<const TimerHeap::Timer> TimerHeap::PopDue(LoopClock::time_point now) {
  DropStaleTop();
  if (heap_.empty() || heap_.top().deadline > now) return nullptr;
  std::shared_ptr<Timer> timer = timers_.at(heap_.top().id);
  heap_.pop();
  // Late ticks are not caught up: a timer that missed several periods ticks once.
  Schedule(*timer, now + timer->period);
  return timer;
}

std::optional<LoopClock::time_point> TimerHeap::NextDeadline() {
  DropStaleTop();
  if (heap_.empty()) return std::nullopt;
  return heap_.top().deadline;
}

void TimerHeap::Schedule(Timer& timer, LoopClock::time_point deadline) {
  timer.deadline = deadline;
  timer.sequence = nextSequence_++;
  heap_.push({deadline, timer.sequence, timer.id});
}

bool TimerHeap::IsCurrent(const Entry& entry) const {
  auto found = timers_.find(entry.id);
  return found != timers_.end() && found->second->sequence == entry.sequence;
}

void TimerHeap::DropStaleTop() {
  while (!heap_.empty() && !IsCurrent(heap_.top())) heap_.pop();
}

// Restarted and killed timers leave stale entries behind; rebuild once they dominate.
void TimerHeap::CompactIfStale() {
  if (heap_.size() <= 2 * timers_.size() + 32) return;
  decltype(heap_) fresh;
  for (const auto& [id, timer] : timers_) fresh.push({timer->deadline, timer->sequence, id});
  heap_ = std::move(fresh);
}

uint32_t TimerHeap::NewId() {
  do {
    ++lastId_;
  } while (lastId_ == 0 || timers_.contains(lastId_));
  return lastId_;
}

}  // namespace platform
