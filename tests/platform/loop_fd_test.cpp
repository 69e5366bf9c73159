/*
 * Tests for watching descriptors on the calling thread's loop. A pipe gives a readable end and a
 * writable end, WatchFd registers epoll events with a callback, and WaitMessage and PumpMessages
 * report and run the ready callbacks. The cases cover level-triggered delivery, watching again,
 * unwatching from inside a callback, and refusal of an invalid descriptor. Watches are removed
 * before the Pipe's UniqueFd members close the ends.
 */
#include <sys/epoll.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/loop/UniqueFd.h"
#include "platform/loop_test_support.h"

namespace {

using namespace platform;
using namespace std::chrono_literals;

struct Pipe {
  Pipe() {
    std::array<int, 2> fds{};
    EXPECT_EQ(::pipe(fds.data()), 0);
    read = UniqueFd(fds[0]);
    write = UniqueFd(fds[1]);
  }
  // Put writes one byte so the read end turns readable; Take reads it back so the read end stops
  // being readable.
  void Put() { ASSERT_EQ(::write(write.Get(), "x", 1), 1); }
  void Take() {
    char byte = 0;
    ASSERT_EQ(::read(read.Get(), &byte, 1), 1);
  }
  UniqueFd read;
  UniqueFd write;
};

TEST(LoopWatch, LevelTriggeredOneCallPerPassWhileReady) {
  Pipe pipe;
  std::vector<uint32_t> seen;
  ASSERT_TRUE(WatchFd(pipe.read.Get(), EPOLLIN, [&](uint32_t events) { seen.push_back(events); }));
  EXPECT_FALSE(WaitMessage(0ms));
  pipe.Put();
  EXPECT_TRUE(WaitMessage(1s));
  PumpMessages();
  // The byte is still unread, so with level triggering each of the two passes calls the callback
  // again with EPOLLIN.
  PumpMessages();
  EXPECT_EQ(seen, (std::vector<uint32_t>{EPOLLIN, EPOLLIN}));
  pipe.Take();
  // Take drained the byte, so this pump calls nothing and the count stays at two.
  PumpMessages();
  EXPECT_EQ(seen.size(), 2u);
  UnwatchFd(pipe.read.Get());
}

TEST(LoopWatch, WatchingAgainReplacesEventsAndCallback) {
  Pipe pipe;
  int first = 0;
  int second = 0;
  // The write end of an empty pipe is writable at once, so the first pump calls this callback.
  WatchFd(pipe.write.Get(), EPOLLOUT, [&](uint32_t) { ++first; });
  PumpMessages();
  ASSERT_EQ(first, 1);
  // Asking for nothing that is ready: the writable pipe no longer reports.
  ASSERT_TRUE(WatchFd(pipe.write.Get(), 0, [&](uint32_t) { ++second; }));
  EXPECT_FALSE(WaitMessage(0ms));
  PumpMessages();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  UnwatchFd(pipe.write.Get());
}

TEST(LoopWatch, DescriptorUnwatchedByAnotherCallbackOfTheSamePassIsNotCalled) {
  Pipe a;
  Pipe b;
  int calls = 0;
  auto dropOther = [&](int other) {
    return [&, other](uint32_t) {
      ++calls;
      UnwatchFd(other);
    };
  };
  // Both pipes are ready in the same pass, and each callback unwatches the other one, so whichever
  // runs first removes the second and only one call happens.
  WatchFd(a.read.Get(), EPOLLIN, dropOther(b.read.Get()));
  WatchFd(b.read.Get(), EPOLLIN, dropOther(a.read.Get()));
  a.Put();
  b.Put();
  PumpMessages();
  EXPECT_EQ(calls, 1);
  UnwatchFd(a.read.Get());
  UnwatchFd(b.read.Get());
}

TEST(LoopWatch, CallbackMayUnwatchItselfAndAWatchDoesNotOutliveIt) {
  Pipe pipe;
  int calls = 0;
  int fd = pipe.read.Get();
  WatchFd(fd, EPOLLIN, [&, fd](uint32_t) {
    UnwatchFd(fd);
    ++calls;
  });
  pipe.Put();
  PumpMessages();
  PumpMessages();
  // The byte stays unread, yet the second pump finds no watch left, and a zero wait reports
  // nothing.
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(WaitMessage(0ms));
}

TEST(LoopWatch, UnwatchableDescriptorIsRefused) {
  EXPECT_FALSE(WatchFd(-1, EPOLLIN, [](uint32_t) {}));
}

}  // namespace
