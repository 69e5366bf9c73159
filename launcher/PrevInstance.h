// The previous-instance test: one running launcher per user and program folder.
#pragma once

#include <string>
#include <string_view>

namespace qartodeck {

// An exclusive lock held for the life of the object. The kernel drops it when the
// process ends, however it ends, so a crashed launcher never blocks the next start.
class InstanceLock {
 public:
  explicit InstanceLock(const std::string& lockFile);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when another holder has the lock. A lock file that cannot be made counts as
  // no other instance: the start goes on rather than refusing every start.
  bool AnotherInstanceRunning() const { return heldElsewhere_; }

 private:
  int fd_ = -1;
  bool heldElsewhere_ = false;
};

// The lock file for a program folder, in the user's runtime folder.
std::string InstanceLockFile(std::string_view programFolder);

}  // namespace qartodeck
