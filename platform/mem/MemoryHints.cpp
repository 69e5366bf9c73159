#include "platform/mem/MemoryHints.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/loop/SystemCall.h"

namespace platform {

// The page holding the first byte is part of the buffer and so is mapped; the partial
// page at the end may not be, and faults in on its own.
void PrepareForWriting(std::span<char> buffer) {
  static const auto pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(buffer.data()) & ~(pageSize - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer.data()) + buffer.size()) & ~(pageSize - 1);
  if (end <= begin) return;
  Recorded(::madvise(reinterpret_cast<char*>(begin), end - begin, MADV_POPULATE_WRITE));
}

}  // namespace platform
