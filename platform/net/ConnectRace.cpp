/*
 * Races one stream socket's connection over its candidate addresses. Start and StartNext open a
 * non-blocking socket for the next candidate that can be tried, watch it for writability, and set
 * a delay timer that starts the following candidate if this one is still pending. OnAttemptReady
 * reads the attempt's outcome: a success goes to End, and a failure closes that attempt and moves
 * straight to the next candidate. End puts the winner's descriptor into the socket's entry,
 * reports the connect, and frees the race. The watch and timer callbacks find the race again by
 * socket handle, so once the socket is gone or its race has ended they do nothing.
 */
#include "platform/net/ConnectRace.h"

#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/loop/MessageLoop.h"
#include "platform/net/SocketTable.h"

namespace platform::net::detail {
namespace {

// After a non-blocking connect, SO_ERROR holds its outcome: 0 means connected, anything else is
// the errno. If getsockopt itself fails, its errno stands in.
int PendingErrno(int fd) {
  int value = 0;
  socklen_t len = sizeof value;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &value, &len) < 0) value = errno;
  return value;
}

// Null once the socket is closed or its race has ended.
ConnectRace* RaceOf(SOCKET s) {
  SocketEntry* entry = FindSocket(s);
  return entry ? entry->race.get() : nullptr;
}

}  // namespace

ConnectRace::ConnectRace(SOCKET socket, std::vector<SocketAddress> candidates)
    : socket_(socket), candidates_(std::move(candidates)) {}

ConnectRace::~ConnectRace() {
  if (delayTimer_) platform::KillTimer(delayTimer_);
  for (const Attempt& attempt : attempts_) {
    platform::UnwatchFd(attempt.fd);
    ::close(attempt.fd);
  }
}

bool ConnectRace::Start() {
  if (StartNext()) return true;
  errno = lastErrno_;
  return false;
}

// An address that fails at once (no route, no such family here) gives way to the next.
bool ConnectRace::StartNext() {
  while (next_ < candidates_.size()) {
    const SocketAddress& to = candidates_[next_++];
    const int fd = ::socket(SystemFamily(to.Family()), SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      lastErrno_ = errno;
      continue;
    }
    // EINPROGRESS is the usual outcome of a non-blocking connect. An immediate success also keeps
    // the attempt, and the watch then reports it as ready.
    if (::connect(fd, to.Raw(), to.RawLength()) < 0 && errno != EINPROGRESS) {
      lastErrno_ = errno;
      ::close(fd);
      continue;
    }
    attempts_.push_back({fd, to.Family()});
    const SOCKET s = socket_;
    platform::WatchFd(fd, EPOLLOUT, [s, fd](uint32_t) {
      if (ConnectRace* race = RaceOf(s)) race->OnAttemptReady(fd);
    });
    // The timer runs only while candidates remain. With three addresses still pending, they start
    // at 0, 250 and 500 ms; the last start kills the timer.
    if (next_ < candidates_.size()) {
      delayTimer_ = platform::SetTimer(delayTimer_, kConnectionAttemptDelayMs, [s](uint32_t) {
        if (ConnectRace* race = RaceOf(s)) race->OnDelay();
      });
    } else if (delayTimer_) {
      platform::KillTimer(delayTimer_);
      delayTimer_ = 0;
    }
    return true;
  }
  return false;
}

void ConnectRace::OnDelay() { StartNext(); }

void ConnectRace::OnAttemptReady(int fd) {
  const auto attempt = std::find_if(attempts_.begin(), attempts_.end(), [fd](const Attempt& a) { return a.fd == fd; });
  if (attempt == attempts_.end()) return;
  const int error = PendingErrno(fd);
  if (error == 0) {
    const AddressFamily family = attempt->family;
    platform::UnwatchFd(fd);
    attempts_.erase(attempt);
    End(fd, family, 0);
    return;
  }
  // The latest failure is kept; it is reported only once no attempt and no candidate is left.
  lastErrno_ = error;
  CloseAttempt(fd);
  // A failure does not wait out the delay: the next address is tried at once.
  if (!StartNext() && attempts_.empty()) End(-1, AddressFamily::IPv4, WinsockErrorFromErrno(lastErrno_));
}

void ConnectRace::CloseAttempt(int fd) {
  platform::UnwatchFd(fd);
  ::close(fd);
  std::erase_if(attempts_, [fd](const Attempt& a) { return a.fd == fd; });
}

void ConnectRace::End(int winnerFd, AddressFamily family, int32_t error) {
  const SOCKET s = socket_;
  SocketEntry& entry = *FindSocket(s);
  // Freed when this function returns, with the attempts that lost.
  const std::unique_ptr<ConnectRace> self = std::move(entry.race);
  if (winnerFd >= 0) {
    // The old descriptor is unwatched before it is closed, so the loop keeps no watch on a closed
    // fd. Rewatch then watches the winner for the Connected phase.
    if (entry.watched) platform::UnwatchFd(entry.fd);
    entry.watched = 0;
    ::close(entry.fd);
    entry.fd = winnerFd;
    entry.family = family;
  }
  ReportConnect(s, entry, error);
  Rewatch(s, entry);
}

}  // namespace platform::net::detail
