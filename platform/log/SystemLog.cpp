/*
 * Sends one syslog datagram for each call over a fresh Unix datagram socket to a path kept behind
 * a mutex, which SetSystemLogSocket may replace. The entry reads "<11>Mmm dd hh:mm:ss
 * identity[pid]: text".
 */
#include "platform/log/SystemLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/err/ErrObject.h"
#include "platform/loop/UniqueFd.h"

namespace platform {
namespace {

constexpr int kUserFacility = 1 << 3;
constexpr int kErrorSeverity = 3;

std::mutex socketPathMutex;
std::string socketPath = "/dev/log";

std::string SocketPath() {
  // The copy is taken under the lock, so a concurrent SetSystemLogSocket cannot change the path
  // while it is being used.
  std::lock_guard lock(socketPathMutex);
  return socketPath;
}

// "Mmm dd hh:mm:ss" in local time, as syslog daemons expect in front of the identity.
std::string Timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::array<char, 32> text{};
  // %e pads the day with a space, as in "Mar  5 09:07:02"; strftime returns 0 when the text does
  // not fit, leaving an empty timestamp.
  return std::string(text.data(), std::strftime(text.data(), text.size(), "%b %e %H:%M:%S", &local));
}

std::string Datagram(std::string_view identity, std::string_view text) {
  // The priority is facility user (1 << 3 = 8) ORed with severity error (3), which gives 11.
  std::string datagram = "<" + std::to_string(kUserFacility | kErrorSeverity) + ">" + Timestamp() + " ";
  datagram += identity;
  datagram += "[" + std::to_string(::getpid()) + "]: ";
  datagram += text;
  return datagram;
}

}  // namespace

bool WriteSystemLog(std::string_view identity, std::string_view text) {
  const std::string path = SocketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must keep a terminating NUL, so a path of its full length fails, and no last error is
  // set.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  const UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    SetLastDllError(errno);
    return false;
  }
  const std::string datagram = Datagram(identity, text);
  // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE; a partial send also counts as failure.
  const ssize_t sent = ::sendto(fd.Get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  SetLastDllError(sent < 0 ? errno : 0);
  return sent == static_cast<ssize_t>(datagram.size());
}

void SetSystemLogSocket(std::string path) {
  std::lock_guard lock(socketPathMutex);
  socketPath = std::move(path);
}

}  // namespace platform
