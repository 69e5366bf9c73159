// Alternate signal stacks, one per thread: a thread that overflows its own stack can
// only reach the fault filter on one. The filter's registration gives the registering
// thread its stack, and each thread's message loop gives that thread its own, so every
// thread that runs the library's objects has one. A thread that has none (one the
// library never sees) gets no report of a stack overflow: the kernel cannot start the
// handler there and ends the process by SIGSEGV at once.
#pragma once

namespace platform {

// Gives the calling thread an alternate signal stack, kept until the thread ends, unless
// it already has one (its own, or a sanitizer's).
void EnsureFaultStack();

}  // namespace platform
