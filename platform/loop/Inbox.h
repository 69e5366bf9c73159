// The posted-message queue of one loop: the only part of a loop that other threads
// touch. An eventfd is readable while the queue holds messages, so the loop's epoll set
// (and a host's own event loop) wakes for a post from any thread. A post the loop's own
// thread makes can be quiet: the loop's Wait looks at the queue itself.
#pragma once

#include <deque>
#include <mutex>

#include "platform/loop/MessageLoop.h"
#include "platform/loop/UniqueFd.h"

namespace platform {

struct PostedMessage {
  WindowHandle window = 0;
  MessageId message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

class Inbox {
 public:
  Inbox();  // throws std::system_error when no eventfd can be had

  int WakeFd() const { return wakeFd_.Get(); }

  void Post(const PostedMessage& message);
  // A post from inside the owning loop's pump: the eventfd is left alone until Wake.
  void PostQuietly(const PostedMessage& message);
  // Makes the eventfd readable if quiet posts still wait.
  void Wake();
  bool HoldsMessages();
  // Moves every queued message to the end of `into`.
  void TakeAll(std::deque<PostedMessage>& into);
  // Forgets the queued messages of a window that has gone.
  void Drop(WindowHandle window);

 private:
  void Signal();
  void ClearSignal();

  std::mutex mutex_;
  std::deque<PostedMessage> queue_;
  bool signalled_ = false;  // the eventfd holds a count
  UniqueFd wakeFd_;
};

}  // namespace platform
