/*
 * Gives each thread that calls EnsureFaultStack its own alternate signal stack. The stack is made
 * by a thread_local's constructor on the first call and taken down by its destructor when the
 * thread ends.
 */
#include "platform/fault/FaultStack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

namespace platform {
namespace {

constexpr size_t kMinimumStack = 64 * 1024;

class ThreadFaultStack {
 public:
  ThreadFaultStack() {
    stack_t current{};
    // A stack already in place, whoever installed it, is kept and nothing is mapped.
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return;
    guard_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_ = std::max(kMinimumStack, static_cast<size_t>(SIGSTKSZ) * 4);
    // The guard page takes the low end of the mapping, below Stack(), since the stack grows toward
    // lower addresses.
    void* memory = mmap(nullptr, guard_ + size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    memory_ = static_cast<char*>(memory);
    mprotect(memory_, guard_, PROT_NONE);  // an overflow of this stack faults too, and ends the process
    stack_t stack{};
    stack.ss_sp = Stack();
    stack.ss_size = size_;
    if (sigaltstack(&stack, nullptr) != 0) Unmap();
  }

  ~ThreadFaultStack() {
    if (memory_ == nullptr) return;
    stack_t current{};
    // Another stack put in place of ours may still point into it: leave it mapped then.
    if (sigaltstack(nullptr, &current) != 0 || current.ss_sp != Stack()) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // If disabling fails, the kernel may still use this memory, so it stays mapped.
    if (sigaltstack(&off, nullptr) == 0) Unmap();
  }

  ThreadFaultStack(const ThreadFaultStack&) = delete;
  ThreadFaultStack& operator=(const ThreadFaultStack&) = delete;

 private:
  char* Stack() const { return memory_ + guard_; }
  void Unmap() {
    munmap(memory_, guard_ + size_);
    memory_ = nullptr;
  }

  char* memory_ = nullptr;
  size_t guard_ = 0;
  size_t size_ = 0;
};

}  // namespace

void EnsureFaultStack() {
  thread_local ThreadFaultStack stack;
  (void)stack;
}

}  // namespace platform
