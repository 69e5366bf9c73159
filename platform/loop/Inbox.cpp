/*
 * A mutex-guarded deque of posted messages paired with a nonblocking eventfd. signalled_ lets the
 * eventfd receive at most one write until it is cleared, and TakeAll and Drop clear it once the
 * queue is empty, so the descriptor is readable only while messages wait.
 */
#include "platform/loop/Inbox.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/loop/SystemCall.h"

namespace platform {

Inbox::Inbox() : wakeFd_(Recorded(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))) {
  // Failure throws with the errno of eventfd.
  if (!wakeFd_) throw std::system_error(errno, std::system_category(), "eventfd");
}

void Inbox::Post(const PostedMessage& message) {
  std::lock_guard lock(mutex_);
  queue_.push_back(message);
  Signal();
}

void Inbox::PostQuietly(const PostedMessage& message) {
  std::lock_guard lock(mutex_);
  queue_.push_back(message);
}

void Inbox::Wake() {
  std::lock_guard lock(mutex_);
  if (!queue_.empty()) Signal();
}

bool Inbox::HoldsMessages() {
  std::lock_guard lock(mutex_);
  return !queue_.empty();
}

void Inbox::TakeAll(std::deque<PostedMessage>& into) {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return;
  into.insert(into.end(), queue_.begin(), queue_.end());
  queue_.clear();
  ClearSignal();
}

void Inbox::Drop(WindowHandle window) {
  std::lock_guard lock(mutex_);
  // The signal is cleared only when this erase removed messages and left the queue empty.
  if (std::erase_if(queue_, [window](const PostedMessage& m) { return m.window == window; }) > 0 && queue_.empty()) {
    ClearSignal();
  }
}

void Inbox::Signal() {
  // Repeated posts add nothing to the count, so the single read in ClearSignal brings the counter
  // back to zero.
  if (signalled_) return;
  const uint64_t one = 1;
  Recorded(::write(wakeFd_.Get(), &one, sizeof one));
  signalled_ = true;
}

void Inbox::ClearSignal() {
  if (!signalled_) return;
  uint64_t count = 0;
  Recorded(::read(wakeFd_.Get(), &count, sizeof count));
  signalled_ = false;
}

}  // namespace platform
