// The thread timers of one loop: periodic timers ordered by deadline in a binary heap,
// ties broken by the order in which they were scheduled.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>
#include <queue>

#include "platform/loop/MessageLoop.h"

namespace platform {

using LoopClock = std::chrono::steady_clock;

class TimerHeap {
 public:
  struct Timer {
    uint32_t id = 0;
    std::chrono::milliseconds period{};
    TimerProc procedure;
    LoopClock::time_point deadline;
    uint64_t sequence = 0;
  };

  // Starts a timer (id 0 or an unknown id gives a new id) or restarts a running one
  // with a new period and procedure. Returns its id.
  uint32_t Set(uint32_t id, std::chrono::milliseconds period, TimerProc procedure, LoopClock::time_point now);
  bool Kill(uint32_t id);

  // The earliest timer due at `now`, already rescheduled one period after `now`; null
  // when none is due. The caller keeps the returned timer alive while it runs its
  // procedure, so a procedure that kills or replaces its own timer is safe.
  std::shared_ptr<const Timer> PopDue(LoopClock::time_point now);

  std::optional<LoopClock::time_point> NextDeadline();
  std::size_t Count() const { return timers_.size(); }

 private:
  struct Entry {
    LoopClock::time_point deadline;
    uint64_t sequence;
    uint32_t id;
    bool operator>(const Entry& other) const {
      return deadline != other.deadline ? deadline > other.deadline : sequence > other.sequence;
    }
  };

  void Schedule(Timer& timer, LoopClock::time_point deadline);
  bool IsCurrent(const Entry& entry) const;
  void DropStaleTop();
  void CompactIfStale();
  uint32_t NewId();

  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> heap_;
  std::unordered_map<uint32_t, std::shared_ptr<Timer>> timers_;
  uint64_t nextSequence_ = 1;
  uint32_t lastId_ = 0;
};

}  // namespace platform
