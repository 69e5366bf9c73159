#include "netcourier/util/MTimer.h"

#include <array>
#include <span>

#include "errors/HuntERR31.h"
#include "netcourier/util/CTimer.h"
#include "netcourier/util/ComponentLog.h"
#include "netcourier/util/UtilErrors.h"
#include "platform/err/ErrObject.h"
#include "platform/loop/MessageLoop.h"

namespace MTimer {
namespace {

using netcourier::ComponentLogFile;
using netcourier::CTimer;
using platform::ErrorSteps;

// Decided: slots hold counted references, so a running timer its owner released ticks on.
struct TimerTable {
  std::array<std::shared_ptr<CTimer>, kSlotCount> slots;  // slot n is slots[n - 1]
  uint16_t count = 0;

  // At thread end the timers still running are stopped as their owners would, so each
  // goes as a stopped timer and its system timer with it.
  ~TimerTable() {
    for (const auto& slot : slots) {
      if (const auto timer = slot) {
        try {
          timer->Interval(0);
        } catch (...) {
          HuntERR31::ErrorInExit("MTimer.TimerTable.Terminate", {}, ComponentLogFile());
        }
      }
    }
  }

  // The slots that have ever been used.
  std::span<std::shared_ptr<CTimer>> Used() { return std::span(slots).first(count); }
};

thread_local TimerTable table;

// The timer as a report shows it; a timer on its way out shows as no object.
platform::com::Variant ArgOf(CTimer* timer) {
  return platform::com::ObjectRef(timer ? timer->weak_from_this().lock() : nullptr);
}

// Puts the timer into the first empty slot; false when all are taken.
bool Register(const std::shared_ptr<CTimer>& timer) {
  for (int slot = 1; slot <= kSlotCount; ++slot) {
    if (!table.slots[slot - 1]) {
      table.slots[slot - 1] = timer;
      if (slot > table.count) table.count = static_cast<uint16_t>(slot);
      return true;
    }
  }
  return false;
}

}  // namespace

bool TimerCreate(const std::shared_ptr<CTimer>& Timer) {
  bool result = false;
  try {
    ErrorSteps step;
    step = 10;
    if (!Timer) platform::Raise(platform::kErrNoObject, "MTimer.TimerCreate");
    const uint32_t id = platform::SetTimer(0, static_cast<uint32_t>(Timer->Interval()), TimerProc);
    Timer->TimerID(id);
    if (id != 0) {
      step = 20;
      if (!Register(Timer)) {
        // Decided: the system timer of a timer that finds no slot is killed at once.
        platform::KillTimer(id);
        Timer->TimerID(0);
        netcourier::RaiseUtilError(netcourier::UtilError::TooManyTimers, "MTimer.TimerCreate");
      }
      result = true;
    } else {
      step = 30;
      Timer->Interval(0);
    }
  } catch (...) {
    HuntERR31::ErrorInExit("MTimer.TimerCreate(Timer)", {ArgOf(Timer.get())}, ComponentLogFile());
  }
  return result;
}

bool TimerDestroy(CTimer& Timer) {
  bool result = false;
  try {
    ErrorSteps step;
    step = 10;
    for (std::shared_ptr<CTimer>& slot : table.Used()) {
      if (slot && slot->TimerID() == Timer.TimerID()) {
        step = 20;
        platform::KillTimer(slot->TimerID());
        slot->TimerID(0);
        slot.reset();
        result = true;
        break;
      }
    }
  } catch (...) {
    HuntERR31::ErrorInExit("MTimer.TimerDestroy(Timer)", {ArgOf(&Timer)}, ComponentLogFile());
  }
  return result;
}

void TimerReset(CTimer& Timer) {
  try {
    ErrorSteps step;
    step = 10;
    for (const std::shared_ptr<CTimer>& slot : table.Used()) {
      if (slot && slot->TimerID() == Timer.TimerID()) {
        step = 20;
        platform::SetTimer(slot->TimerID(), static_cast<uint32_t>(Timer.Interval()), TimerProc);
      }
    }
  } catch (...) {
    HuntERR31::ErrorInExit("MTimer.TimerReset(Timer)", {ArgOf(&Timer)}, ComponentLogFile());
  }
}

void TimerProc(uint32_t timerId) {
  for (const std::shared_ptr<CTimer>& slot : table.Used()) {
    if (slot && slot->TimerID() == timerId) {
      const std::shared_ptr<CTimer> timer = slot;  // its handler may empty the slot
      timer->PulseTimer();
      return;
    }
  }
}

uint16_t HighestSlotUsed() { return table.count; }

}  // namespace MTimer
