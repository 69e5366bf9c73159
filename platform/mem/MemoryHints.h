// Hints to the system about how a program's memory will be used.
#pragma once

#include <cstddef>
#include <span>

namespace platform {

// Makes the whole pages inside the buffer present and writable in one call, ahead of the
// writes that would otherwise take a page fault each. Only a hint: a system that cannot
// do it leaves the pages to fault in as they are written.
void PrepareForWriting(std::span<char> buffer);

}  // namespace platform
