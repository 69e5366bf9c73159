/*
 * Tests for the calling thread's message loop. Windows made by CreateMessageWindow get messages
 * through the procedure SetWindowProc installs, PostMessage queues messages for them, WaitMessage
 * reports whether something waits within a timeout, and PumpMessages dispatches what is waiting.
 * The MessageLoopTest fixture gives each test a window whose procedure appends every delivery to
 * received_, so the expectations compare whole delivery sequences. The cases cover order, posts
 * made during dispatch, posts fed by descriptor readiness, destruction and replacement inside a
 * handler, nested pumps, wakeups from other threads, when LoopFd is readable, and how windows
 * belong to the thread that created them.
 */
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/loop_test_support.h"

namespace {

using namespace platform;
using loop_test::PumpUntil;
using namespace std::chrono_literals;

// One delivery as a window procedure saw it; the defaulted equality lets whole vectors of
// deliveries be compared at once.
struct Received {
  WindowHandle window;
  MessageId message;
  uintptr_t wParam;
  intptr_t lParam;
  bool operator==(const Received&) const = default;
};

// A window of the test's thread that records what reaches it.
class MessageLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateMessageWindow("test");
    ASSERT_NE(window_, 0u);
    Record(window_);
  }
  void TearDown() override { DestroyWindow(window_); }

  void Record(WindowHandle window) {
    SetWindowProc(window, [this](WindowHandle w, MessageId m, uintptr_t wp, intptr_t lp) -> intptr_t {
      received_.push_back({w, m, wp, lp});
      return 0;
    });
  }

  WindowHandle window_ = 0;
  std::vector<Received> received_;
};

TEST(RegisterWindowMessage, SameNameSameIdOtherNameOtherId) {
  MessageId socket = RegisterWindowMessage("WinsockMessage");
  // Registered ids lie at 0xC000 or above, and the same name gives the same id each time.
  EXPECT_GE(socket, 0xC000u);
  EXPECT_EQ(RegisterWindowMessage("WinsockMessage"), socket);
  EXPECT_NE(RegisterWindowMessage("ResolveMessage"), socket);
  // Also from another thread: ids are process-wide.
  MessageId fromThread = 0;
  std::thread([&] { fromThread = RegisterWindowMessage("WinsockMessage"); }).join();
  EXPECT_EQ(fromThread, socket);
}

TEST_F(MessageLoopTest, PostedMessagesArriveInOrderWithTheirArguments) {
  ASSERT_TRUE(PostMessage(window_, 0xC001, 7, -1));
  ASSERT_TRUE(PostMessage(window_, 0xC002, 8, 42));
  PumpMessages();
  // Both messages arrive in posting order, each with its own wParam and lParam, including the
  // negative lParam.
  EXPECT_EQ(received_, (std::vector<Received>{{window_, 0xC001, 7, -1}, {window_, 0xC002, 8, 42}}));
}

TEST_F(MessageLoopTest, NothingWaitingMeansWaitTimesOutAndPumpDispatchesNothing) {
  EXPECT_FALSE(WaitMessage(20ms));
  PumpMessages();
  EXPECT_TRUE(received_.empty());
}

TEST_F(MessageLoopTest, UnknownAndDestroyedWindowsRefusePostsAndProcedures) {
  // Handle 0 names no window, so the post is refused.
  EXPECT_FALSE(PostMessage(0, 1, 0, 0));
  WindowHandle other = CreateMessageWindow("other");
  ASSERT_TRUE(DestroyWindow(other));
  // A second destroy of the same handle fails, and the dead handle then refuses both posts and a
  // new procedure.
  EXPECT_FALSE(DestroyWindow(other));
  EXPECT_FALSE(PostMessage(other, 1, 0, 0));
  EXPECT_FALSE(SetWindowProc(other, [](WindowHandle, MessageId, uintptr_t, intptr_t) { return intptr_t{0}; }));
}

TEST_F(MessageLoopTest, MessagePostedDuringDispatchWaitsForTheNextPump) {
  SetWindowProc(window_, [this](WindowHandle w, MessageId m, uintptr_t, intptr_t) -> intptr_t {
    received_.push_back({w, m, 0, 0});
    PostMessage(w, m + 1, 0, 0);  // a handler that always posts again must not starve the caller
    return 0;
  });
  PostMessage(window_, 1, 0, 0);
  PumpMessages();
  ASSERT_EQ(received_.size(), 1u);
  // The message posted during the first pump was held back from that pump, yet WaitMessage already
  // reports it waiting.
  EXPECT_TRUE(WaitMessage(0ms));
  PumpMessages();
  ASSERT_EQ(received_.size(), 2u);
  // The held-back message carries id 2, the first id plus one.
  EXPECT_EQ(received_[1].message, 2u);
}

// A socket notice is posted from a descriptor's readiness; one call delivers both, and
// the readiness the delivered notice then finds, until nothing waits.
TEST_F(MessageLoopTest, OneCallDeliversWhatDescriptorsPostUntilNothingWaits) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_TRUE(WatchFd(fds[0], EPOLLIN, [&](uint32_t) {
    char byte = 0;
    ASSERT_EQ(::read(fds[0], &byte, 1), 1);
    PostMessage(window_, static_cast<MessageId>(byte), 0, 0);
  }));
  SetWindowProc(window_, [&](WindowHandle w, MessageId m, uintptr_t, intptr_t) -> intptr_t {
    received_.push_back({w, m, 0, 0});
    const char next = static_cast<char>(m + 1);
    // Trace: writing byte 1 makes the fd callback post message 1, and its handler writes byte 2;
    // message 2 writes byte 3; message 3 writes nothing. One pump therefore delivers 1, 2 and 3.
    if (m < 3) {
      EXPECT_EQ(::write(fds[1], &next, 1), 1);
    }
    return 0;
  });
  ASSERT_EQ(::write(fds[1], "\1", 1), 1);
  ASSERT_TRUE(WaitMessage(1s));
  PumpMessages();
  ASSERT_EQ(received_.size(), 3u);
  EXPECT_EQ(received_[2].message, 3u);
  // After message 3 neither a byte nor a message is left.
  EXPECT_FALSE(WaitMessage(0ms));
  UnwatchFd(fds[0]);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST_F(MessageLoopTest, DestroyedWindowLosesItsQueuedMessages) {
  WindowHandle doomed = CreateMessageWindow("doomed");
  Record(doomed);
  PostMessage(doomed, 1, 0, 0);
  PostMessage(window_, 2, 0, 0);
  PostMessage(doomed, 3, 0, 0);
  // Destroying doomed drops its queued messages 1 and 3, while message 2 for the fixture window is
  // still delivered.
  ASSERT_TRUE(DestroyWindow(doomed));
  PumpMessages();
  EXPECT_EQ(received_, (std::vector<Received>{{window_, 2, 0, 0}}));
}

TEST_F(MessageLoopTest, WindowDestroyedByAHandlerGetsNoMoreOfTheTakenMessages) {
  WindowHandle doomed = CreateMessageWindow("doomed");
  Record(doomed);
  // This handler replaces the recorder, so nothing from the fixture window is recorded; it
  // destroys doomed before message 2, taken in the same pump, reaches it, so message 2 is dropped
  // too.
  SetWindowProc(window_, [&](WindowHandle, MessageId, uintptr_t, intptr_t) -> intptr_t {
    DestroyWindow(doomed);
    return 0;
  });
  PostMessage(window_, 1, 0, 0);
  PostMessage(doomed, 2, 0, 0);
  PumpMessages();
  EXPECT_TRUE(received_.empty());
  EXPECT_FALSE(WaitMessage(0ms));
}

TEST_F(MessageLoopTest, ProcedureReplacedAndWindowDestroyedInsideItsOwnDispatch) {
  // The running procedure replaces itself and destroys its own window, then still uses captured
  // and received_, so it must stay intact until it returns; SetWindowProc's result is tested only
  // for truth.
  WindowProc recorder = SetWindowProc(window_, [&](WindowHandle w, MessageId, uintptr_t, intptr_t) -> intptr_t {
    // Both drop the procedure that is running now: it must stay intact until it returns.
    auto captured = std::make_shared<std::string>("still here");
    SetWindowProc(w, [captured](WindowHandle, MessageId, uintptr_t, intptr_t) { return intptr_t{0}; });
    DestroyWindow(w);
    received_.push_back({w, 99, captured->size(), 0});
    return 0;
  });
  ASSERT_TRUE(recorder);
  PostMessage(window_, 1, 0, 0);
  PumpMessages();
  // 10 is the length of "still here", read after both the replacement and DestroyWindow.
  EXPECT_EQ(received_, (std::vector<Received>{{window_, 99, 10, 0}}));
}

TEST_F(MessageLoopTest, NestedPumpCarriesOnWithTheMessagesAlreadyTaken) {
  std::vector<std::string> order;
  SetWindowProc(window_, [&](WindowHandle, MessageId m, uintptr_t, intptr_t) -> intptr_t {
    if (m == 1) {
      order.push_back("outer begins");
      // Message 1's handler pumps again: the nested pump delivers 2 and 3, and the outer pump
      // finds none left once the handler returns.
      PumpMessages();
      order.push_back("outer ends");
    } else {
      order.push_back("message " + std::to_string(m));
    }
    return 0;
  });
  PostMessage(window_, 1, 0, 0);
  PostMessage(window_, 2, 0, 0);
  PostMessage(window_, 3, 0, 0);
  PumpMessages();
  EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "message 2", "message 3", "outer ends"}));
}

TEST_F(MessageLoopTest, PostFromAnotherThreadWakesTheWaitingLoop) {
  // The poster sleeps 30 ms so the main thread is most likely already inside WaitMessage; the 5 s
  // bound stops a missed wakeup from hanging the test.
  std::thread poster([window = window_] {
    std::this_thread::sleep_for(30ms);
    PostMessage(window, 5, 1, 2);
  });
  bool woke = WaitMessage(5s);
  poster.join();
  EXPECT_TRUE(woke);
  PumpMessages();
  EXPECT_EQ(received_, (std::vector<Received>{{window_, 5, 1, 2}}));
}

TEST_F(MessageLoopTest, LoopFdIsReadableWhileAMessageWaits) {
  // poll with a zero timeout returns 0 before the post, 1 while the message waits, and 0 again
  // once it is pumped.
  pollfd loopFd{LoopFd(), POLLIN, 0};
  ASSERT_GE(loopFd.fd, 0);
  EXPECT_EQ(::poll(&loopFd, 1, 0), 0);
  PostMessage(window_, 1, 0, 0);
  EXPECT_EQ(::poll(&loopFd, 1, 0), 1);
  PumpMessages();
  EXPECT_EQ(::poll(&loopFd, 1, 0), 0);
}

// A handler's own posts wake nothing while the pump runs; a wait inside the handler (a
// nested loop) still sees them, and so does the loop's fd once the pump has returned.
TEST_F(MessageLoopTest, WhatAHandlerPostsIsSeenByAWaitInsideItAndByTheLoopFdAfterThePump) {
  // Run twice: once the handler returns right after posting, once it also waits, with a zero
  // timeout, inside its own dispatch.
  for (const bool waitsInside : {false, true}) {
    SCOPED_TRACE(waitsInside ? "the handler waits" : "the handler returns");
    received_.clear();
    bool waitSawIt = false;
    SetWindowProc(window_, [&](WindowHandle w, MessageId m, uintptr_t, intptr_t) -> intptr_t {
      received_.push_back({w, m, 0, 0});
      if (m != 1) return 0;
      PostMessage(w, 2, 0, 0);
      if (waitsInside) waitSawIt = WaitMessage(0ms);
      return 0;
    });
    PostMessage(window_, 1, 0, 0);
    PumpMessages();
    EXPECT_EQ(waitSawIt, waitsInside);
    pollfd loopFd{LoopFd(), POLLIN, 0};
    // Either way, once the outer pump has returned, LoopFd is readable for message 2, which the
    // second pump then delivers.
    EXPECT_EQ(::poll(&loopFd, 1, 0), 1);
    PumpMessages();
    EXPECT_EQ(received_, (std::vector<Received>{{window_, 1, 0, 0}, {window_, 2, 0, 0}}));
    EXPECT_EQ(::poll(&loopFd, 1, 0), 0);
  }
}

// Until a host asks for the loop's descriptor, the thread's own posts leave the eventfd
// alone: the loop's own wait sees them, and so does the descriptor once it is handed out.
TEST(MessageLoopOwnPosts, SeenByTheWaitAndByTheDescriptorHandedOutLater) {
  // A fresh thread, so LoopFd has not yet been asked for on that thread's loop.
  std::thread([] {
    const WindowHandle window = CreateMessageWindow("own posts");
    int delivered = 0;
    SetWindowProc(window, [&](WindowHandle, MessageId, uintptr_t, intptr_t) -> intptr_t { return ++delivered; });
    ASSERT_TRUE(PostMessage(window, 1, 0, 0));
    EXPECT_TRUE(WaitMessage(0ms));
    PumpMessages();
    EXPECT_EQ(delivered, 1);
    EXPECT_FALSE(WaitMessage(0ms));
    ASSERT_TRUE(PostMessage(window, 2, 0, 0));
    // The descriptor, asked for only after message 2 was posted, already reports it as readable.
    pollfd loopFd{LoopFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&loopFd, 1, 0), 1);
    PumpMessages();
    EXPECT_EQ(delivered, 2);
    EXPECT_EQ(::poll(&loopFd, 1, 0), 0);
    DestroyWindow(window);
  }).join();
}

TEST_F(MessageLoopTest, WindowsBelongToTheirThreadAndGoWithIt) {
  WindowHandle foreign = 0;
  // The creating thread ends at join and takes its loop with it, so the handle here refuses posts
  // and destruction.
  std::thread([&] { foreign = CreateMessageWindow("foreign"); }).join();
  ASSERT_NE(foreign, 0u);
  EXPECT_NE(foreign, window_);
  EXPECT_FALSE(PostMessage(foreign, 1, 0, 0));  // its loop ended with the thread
  EXPECT_FALSE(DestroyWindow(foreign));
}

TEST_F(MessageLoopTest, OnlyTheOwningThreadMayDestroyAWindow) {
  bool destroyed = true;
  // Destruction from another thread fails, and the window keeps accepting posts.
  std::thread([&] { destroyed = DestroyWindow(window_); }).join();
  EXPECT_FALSE(destroyed);
  EXPECT_TRUE(PostMessage(window_, 1, 0, 0));
}

}  // namespace
