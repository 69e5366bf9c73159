#include "platform/loop/WindowRegistry.h"

namespace platform {
namespace {

// Registered message ids start where the system's own end.
constexpr MessageId kFirstRegisteredMessage = 0xC000;

}  // namespace

WindowRegistry& WindowRegistry::Instance() {
  // Never destroyed: loops of threads still running at process exit may still use it.
  static WindowRegistry& registry = *new WindowRegistry;
  return registry;
}

WindowHandle WindowRegistry::Add(std::shared_ptr<Inbox> owner) {
  std::lock_guard lock(mutex_);
  WindowHandle window = ++lastHandle_;
  windows_.emplace(window, std::move(owner));
  return window;
}

void WindowRegistry::Remove(WindowHandle window) {
  std::lock_guard lock(mutex_);
  windows_.erase(window);
}

std::shared_ptr<Inbox> WindowRegistry::InboxOf(WindowHandle window) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(window);
  return found == windows_.end() ? nullptr : found->second;
}

MessageId WindowRegistry::IdForName(std::string_view name) {
  std::lock_guard lock(mutex_);
  auto [entry, added] =
      messageIds_.try_emplace(std::string(name), kFirstRegisteredMessage + static_cast<MessageId>(messageIds_.size()));
  return entry->second;
}

}  // namespace platform
