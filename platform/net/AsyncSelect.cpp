// WSAAsyncSelect on epoll readiness, with the Winsock 1.1 re-arming rules: connect once
// with its outcome; read once per readiness until the next receive call; write after a
// connect and after a send that could not take everything; accept until the next
// accept call; close once, when the peer's FIN (or a reset) is seen.
#include <sys/epoll.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/err/ErrObject.h"
#include "platform/net/SocketTable.h"

namespace platform::net {
namespace {

using detail::Phase;
using detail::SocketEntry;

void Notify(SOCKET s, SocketEntry& entry, int32_t event, int32_t error) {
  entry.unwantedSeen = false;
  if ((entry.mask & event) == 0) return;
  intptr_t lParam = static_cast<intptr_t>(event) | (static_cast<intptr_t>(error) << 16);
  platform::PostMessage(entry.window, entry.message, static_cast<uintptr_t>(s), lParam);
}

int32_t PendingError(const SocketEntry& entry) {
  int value = 0;
  socklen_t len = sizeof value;
  if (::getsockopt(entry.fd, SOL_SOCKET, SO_ERROR, &value, &len) < 0) value = errno;
  return WinsockErrorFromErrno(value);
}

constexpr uint32_t kIn = EPOLLIN;
constexpr uint32_t kOut = EPOLLOUT;
constexpr uint32_t kPeerClosed = EPOLLRDHUP;

uint32_t WantedEvents(const SocketEntry& entry) {
  if (entry.mask == 0 || entry.window == 0) return 0;
  uint32_t read = entry.readArmed ? kIn : 0;
  uint32_t write = entry.writeArmed ? kOut : 0;
  switch (entry.phase) {
    case Phase::Idle: return 0;
    case Phase::Connecting: return kOut;
    case Phase::Racing: return 0;
    case Phase::Listening: return entry.acceptArmed ? kIn : 0;
    case Phase::Datagram: return read | write;
    case Phase::Connected: return entry.closeSent ? write : kPeerClosed | read | write;
  }
  return 0;
}

void StreamReady(SOCKET s, SocketEntry& entry, uint32_t events) {
  if (!entry.closeSent && (events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
    // The close handler drains whatever data still waits, so no read notice is needed.
    entry.closeSent = true;
    Notify(s, entry, FD_CLOSE, (events & EPOLLERR) ? PendingError(entry) : 0);
  } else if (entry.readArmed && (events & EPOLLIN)) {
    entry.readArmed = false;
    Notify(s, entry, FD_READ, 0);
  }
  if (entry.writeArmed && (events & (EPOLLOUT | EPOLLHUP | EPOLLERR))) {
    entry.writeArmed = false;
    Notify(s, entry, FD_WRITE, 0);
  }
}

void DatagramReady(SOCKET s, SocketEntry& entry, uint32_t events) {
  if (events & EPOLLERR) PendingError(entry);  // clears an ICMP error nobody asked for
  if (entry.readArmed && (events & EPOLLIN)) {
    entry.readArmed = false;
    Notify(s, entry, FD_READ, 0);
  }
  if (entry.writeArmed && (events & EPOLLOUT)) {
    entry.writeArmed = false;
    Notify(s, entry, FD_WRITE, 0);
  }
}

void OnReady(SOCKET s, uint32_t events) {
  SocketEntry* entry = detail::FindSocket(s);
  if (!entry) return;
  // A notice posted in one pass is dispatched in the next, after that pass has polled:
  // the readiness it answers is seen once more before the receive re-arms it. Only an
  // event that keeps firing unwanted is dropped from the watch.
  bool firedUnwanted = (events & ~WantedEvents(*entry)) != 0;
  bool dropUnwanted = firedUnwanted && entry->unwantedSeen;
  if (firedUnwanted) entry->unwantedSeen = true;
  switch (entry->phase) {
    case Phase::Idle: break;
    case Phase::Connecting: detail::ReportConnect(s, *entry, PendingError(*entry)); break;
    case Phase::Racing: break;
    case Phase::Listening:
      if (entry->acceptArmed && (events & EPOLLIN)) {
        entry->acceptArmed = false;
        Notify(s, *entry, FD_ACCEPT, 0);
      }
      break;
    case Phase::Connected: StreamReady(s, *entry, events); break;
    case Phase::Datagram: DatagramReady(s, *entry, events); break;
  }
  detail::Rewatch(s, *entry, dropUnwanted);
}

}  // namespace

void detail::ReportConnect(SOCKET s, SocketEntry& entry, int32_t error) {
  entry.phase = error ? Phase::Idle : Phase::Connected;
  Notify(s, entry, FD_CONNECT, error);
  if (error == 0) Notify(s, entry, FD_WRITE, 0);
}

void detail::Rewatch(SOCKET s, SocketEntry& entry, bool dropUnwanted) {
  uint32_t wanted = WantedEvents(entry);
  // Events no longer wanted stay watched until they fire: a read notice re-armed by the
  // next receive, as it mostly is within the same pass, then costs no system call.
  if (!dropUnwanted) wanted |= entry.watched;
  if (wanted == entry.watched) return;
  // An fd stays out of the set while nothing is wanted: a hung-up socket would
  // otherwise report EPOLLHUP on every pass.
  if (wanted == 0) {
    platform::UnwatchFd(entry.fd);
    entry.watched = 0;
  } else if (platform::WatchFd(entry.fd, wanted, [s](uint32_t events) { OnReady(s, events); })) {
    entry.watched = wanted;
  }
}

int32_t WSAAsyncSelect(SOCKET s, WindowHandle window, MessageId message, int32_t eventMask) {
  SocketEntry* entry = detail::FindSocket(s);
  if (!entry) {
    WSASetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  entry->window = window;
  entry->message = message;
  entry->mask = eventMask;
  entry->readArmed = true;
  entry->acceptArmed = true;
  // As in Winsock, a connected socket reports that it can take data at once.
  entry->writeArmed = entry->phase == Phase::Connected;
  detail::Rewatch(s, *entry, true);
  platform::SetLastDllError(0);
  return 0;
}

}  // namespace platform::net
