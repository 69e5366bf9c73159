// Process-wide: which loop's inbox receives the messages of each window, and the
// registered message names. Window handles are never reused within a process.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/loop/Inbox.h"

namespace platform {

class WindowRegistry {
 public:
  static WindowRegistry& Instance();

  WindowHandle Add(std::shared_ptr<Inbox> owner);
  void Remove(WindowHandle window);
  std::shared_ptr<Inbox> InboxOf(WindowHandle window);

  MessageId IdForName(std::string_view name);

 private:
  std::mutex mutex_;
  WindowHandle lastHandle_ = 0;
  std::unordered_map<WindowHandle, std::shared_ptr<Inbox>> windows_;
  std::unordered_map<std::string, MessageId> messageIds_;
};

}  // namespace platform
