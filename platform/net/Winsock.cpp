/*
 * Implements Winsock 1.1 socket calls over non-blocking Linux sockets held in a per-thread table
 * of small handles. Each call finds its entry with FindSocket, runs the system call on the entry's
 * descriptor, and turns the result into Winsock form through Outcome, which records errno as both
 * the Winsock code and the platform's last error. Calls that change what should be watched set the
 * entry's phase or armed flags and then call Rewatch. TakeFamily may swap the descriptor of a
 * socket that has no address yet for one of another family.
 */
#include "platform/net/Winsock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <unordered_map>

#include "platform/err/ErrObject.h"
#include "platform/net/SocketTable.h"

namespace platform::net {
namespace {

// The largest payload of one IPv4 datagram, reported as the library's datagram limit.
constexpr uint16_t kMaxUdpDatagram = 65507;

// Reached only through the thread_local in Sockets(), so the handles, entries and WSAStartup count
// of one thread are invisible to another; nextHandle starts at 1 and only grows, and startups
// counts WSAStartup calls not yet matched by WSACleanup.
struct ThreadSockets {
  std::unordered_map<SOCKET, detail::SocketEntry> entries;
  SOCKET nextHandle = 1;
  int32_t startups = 0;
};

ThreadSockets& Sockets() {
  thread_local ThreadSockets sockets;
  return sockets;
}

// Records the outcome of a system call: its errno on failure, 0 on success.
int32_t Outcome(long result) {
  // Any negative result is a failure, so a descriptor, a byte count or 0 passes through unchanged;
  // on success only the platform's last error is cleared, and the Winsock last error keeps its old
  // value.
  if (result < 0) {
    RecordErrno(errno);
    return SOCKET_ERROR;
  }
  platform::SetLastDllError(0);
  return static_cast<int32_t>(result);
}

// A handle missing from this thread's table, INVALID_SOCKET and any closed handle included, ends
// here with WSAENOTSOCK and EBADF.
int32_t NotASocket() {
  WSASetLastError(WSAENOTSOCK);
  platform::SetLastDllError(EBADF);
  return SOCKET_ERROR;
}

sockaddr* AsSockaddr(sockaddr_storage& sa) { return reinterpret_cast<sockaddr*>(&sa); }

using AddressCall = int (*)(int, sockaddr*, socklen_t*);

// Shared by getsockname and getpeername; out is written only when the call returns 0.
int32_t ReadAddress(SOCKET s, SocketAddress& out, AddressCall call) {
  auto* entry = detail::FindSocket(s);
  if (!entry) return NotASocket();
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  int32_t rc = Outcome(call(entry->fd, AsSockaddr(sa), &len));
  if (rc == 0) out = SocketAddress::FromSystem(sa);
  return rc;
}

// A socket that has no address yet takes the family of the first address it is used
// with: a new descriptor of that family replaces the old one, with its broadcast option.
// A bound or connected socket keeps its family, and the call fails as the system says.
bool TakeFamily(SOCKET s, detail::SocketEntry& entry, AddressFamily family) {
  // A bound socket keeps its descriptor, and so its address: the other family fails on it.
  const bool unused = (entry.phase == detail::Phase::Idle || entry.phase == detail::Phase::Datagram) && !entry.bound;
  if (entry.family == family || !unused) return true;
  int type = 0;
  int broadcast = 0;
  socklen_t len = sizeof type;
  // The new descriptor copies the old one's SO_TYPE; a failure here or at ::socket leaves the
  // entry on its old descriptor, with errno kept for the caller's Outcome(-1).
  if (::getsockopt(entry.fd, SOL_SOCKET, SO_TYPE, &type, &len) < 0) return false;
  len = sizeof broadcast;
  ::getsockopt(entry.fd, SOL_SOCKET, SO_BROADCAST, &broadcast, &len);
  const int fd = ::socket(SystemFamily(family), type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  if (broadcast) ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast);
  // The old descriptor is closed only once the new one exists; its watch is dropped first and
  // watched reset, so the entry describes an unwatched descriptor when Rewatch runs.
  if (entry.watched) platform::UnwatchFd(entry.fd);
  entry.watched = 0;
  ::close(entry.fd);
  entry.fd = fd;
  entry.family = family;
  detail::Rewatch(s, entry);
  return true;
}

// The first candidate of a family, else the first of all.
const SocketAddress& FirstOfFamily(std::span<const SocketAddress> candidates, AddressFamily family) {
  // candidates must not be empty, since front() is taken when none has the family; connect rejects
  // an empty span before calling this. For a bound socket that fallback has the other family, so
  // its connect fails as the system says.
  const auto found = std::find_if(candidates.begin(), candidates.end(),
                                  [family](const SocketAddress& a) { return a.Family() == family; });
  return found == candidates.end() ? candidates.front() : *found;
}

// Re-arms a notice after a call; errno still holds that call's outcome for Outcome().
void Rearm(SOCKET s, detail::SocketEntry& entry, bool detail::SocketEntry::*armed) {
  const int savedErrno = errno;
  entry.*armed = true;
  detail::Rewatch(s, entry);
  errno = savedErrno;
}

int32_t GetIntOption(SOCKET s, int option, int& value) {
  auto* entry = detail::FindSocket(s);
  if (!entry) return NotASocket();
  socklen_t len = sizeof value;
  return Outcome(::getsockopt(entry->fd, SOL_SOCKET, option, &value, &len));
}

}  // namespace

namespace detail {

SocketEntry* FindSocket(SOCKET s) {
  auto& entries = Sockets().entries;
  auto it = entries.find(s);
  return it == entries.end() ? nullptr : &it->second;
}

// An accepted socket (Phase::Connected) already has a local address, so it starts bound and
// TakeFamily never replaces its descriptor.
SOCKET AddSocket(int fd, Phase phase, AddressFamily family) {
  auto& sockets = Sockets();
  SOCKET handle = sockets.nextHandle++;
  sockets.entries[handle] = SocketEntry{.fd = fd, .phase = phase, .family = family, .bound = phase == Phase::Connected};
  return handle;
}

void RemoveSocket(SOCKET s) { Sockets().entries.erase(s); }

}  // namespace detail

int32_t WSAStartup(uint16_t versionRequested, WSAData& data) {
  // Only the low byte of the requested version (the major number) is checked: 0x0101 or 0x0202
  // pass, while 0x0100 has low byte 0 and returns WSAEINVAL directly without setting the last
  // error. Version 1.1 is reported whatever is asked.
  if ((versionRequested & 0xFF) < 1) return WSAEINVAL;
  ++Sockets().startups;
  data.version = 0x0101;
  data.maxUdpDatagram = kMaxUdpDatagram;
  return 0;
}

int32_t WSACleanup() {
  auto& sockets = Sockets();
  if (sockets.startups == 0) {
    WSASetLastError(WSANOTINITIALISED);
    return SOCKET_ERROR;
  }
  --sockets.startups;
  return 0;
}

SOCKET socket(SocketKind kind) {
  // Only socket() checks the startup count, so it is the one call that fails with
  // WSANOTINITIALISED before WSAStartup on this thread.
  if (Sockets().startups == 0) {
    WSASetLastError(WSANOTINITIALISED);
    return INVALID_SOCKET;
  }
  int type = (kind == SocketKind::Stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
  int fd = ::socket(AF_INET, type, kind == SocketKind::Stream ? IPPROTO_TCP : IPPROTO_UDP);
  if (Outcome(fd) == SOCKET_ERROR) return INVALID_SOCKET;
  return detail::AddSocket(fd, kind == SocketKind::Stream ? detail::Phase::Idle : detail::Phase::Datagram);
}

int32_t closesocket(SOCKET s) {
  auto* entry = detail::FindSocket(s);
  if (!entry) return NotASocket();
  if (entry->watched) platform::UnwatchFd(entry->fd);
  // The descriptor is copied out before RemoveSocket erases the entry that entry points into; the
  // handle is gone even if ::close then fails.
  int fd = entry->fd;
  detail::RemoveSocket(s);
  return Outcome(::close(fd));
}

int32_t connect(SOCKET s, const SocketAddress& to) {
  auto* entry = detail::FindSocket(s);
  if (!entry) return NotASocket();
  if (!TakeFamily(s, *entry, to.Family())) return Outcome(-1);
  int rc = ::connect(entry->fd, to.Raw(), to.RawLength());
  // EINPROGRESS is how a non-blocking connect starts and counts as started; any other error
  // returns before the phase changes. The phase becomes Connecting and closeSent is cleared even
  // when the connect completed at once.
  if (rc < 0 && errno != EINPROGRESS) return Outcome(rc);
  entry->phase = detail::Phase::Connecting;
  entry->closeSent = false;
  detail::Rewatch(s, *entry);
  if (rc == 0) return Outcome(0);
  // Winsock reports a pending non-blocking connect as "would block".
  platform::SetLastDllError(EINPROGRESS);
  WSASetLastError(WSAEWOULDBLOCK);
  return SOCKET_ERROR;
}

int32_t connect(SOCKET s, std::span<const SocketAddress> candidates) {
  auto* entry = detail::FindSocket(s);
  if (!entry) return NotASocket();
  if (candidates.empty()) {
    WSASetLastError(WSAEADDRNOTAVAIL);
    platform::SetLastDllError(EADDRNOTAVAIL);
    return SOCKET_ERROR;
  }
  // A single address, a datagram socket or one already in use connects the plain way; so
  // does a bound socket, from its own address, to the first address of its family.
  if (entry->bound) return connect(s, FirstOfFamily(candidates, entry->family));
  if (candidates.size() == 1 || entry->phase != detail::Phase::Idle) return connect(s, candidates.front());
  entry->race = std::make_unique<detail::ConnectRace>(s, std::vector(candidates.begin(), candidates.end()));
  if (!entry->race->Start()) {
    // errno is saved across race.reset(), so Outcome(-1) reports Start's failure whatever
    // destroying the race does to errno.
    const int failure = errno;
    entry->race.reset();
    errno = failure;
    return Outcome(-1);
  }
  entry->phase = detail::Phase::Racing;
  entry->closeSent = false;
  detail::Rewatch(s, *entry);
  platform::SetLastDllError(EINPROGRESS);
  WSASetLastError(WSAEWOULDBLOCK);
  return SOCKET_ERROR;
}

int32_t bind(SOCKET s, const SocketAddress& local) {
  auto* entry = detail::FindSocket(s);
  if (!entry) return NotASocket();
  if (!TakeFamily(s, *entry, local.Family())) return Outcome(-1);
  const int32_t rc = Outcome(::bind(entry->fd, local.Raw(), local.RawLength()));
  if (rc == 0) entry->bound = true;
  return rc;
}

int32_t listen(SOCKET s, int32_t backlog) {
  auto* entry = detail::FindSocket(s);
  if (!entry) return NotASocket();
  int32_t rc = Outcome(::listen(entry->fd, backlog));
  if (rc == 0) {
    entry->phase = detail::Phase::Listening;
    entry->acceptArmed = true;
    detail::Rewatch(s, *entry);
  }
  return rc;
}

SOCKET accept(SOCKET s, SocketAddress* peer) {
  auto* entry = detail::FindSocket(s);
  if (!entry) return NotASocket();
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  int fd = ::accept4(entry->fd, AsSockaddr(sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  // Rearm runs before Outcome on success and failure alike, for example after EAGAIN, and restores
  // errno so the failure is still reported.
  Rearm(s, *entry, &detail::SocketEntry::acceptArmed);
  if (Outcome(fd) == SOCKET_ERROR) return INVALID_SOCKET;
  if (peer) *peer = SocketAddress::FromSystem(sa);
  // The accepted socket takes the listener's family; peer is written only on success.
  return detail::AddSocket(fd, detail::Phase::Connected, entry->family);
}

int32_t shutdown(SOCKET s, ShutdownHow how) {
  auto* entry = detail::FindSocket(s);
  if (!entry) return NotASocket();
  int sysHow = how == ShutdownHow::Receive ? SHUT_RD : how == ShutdownHow::Send ? SHUT_WR : SHUT_RDWR;
  return Outcome(::shutdown(entry->fd, sysHow));
}

int32_t send(SOCKET s, std::span<const uint8_t> data) {
  auto* entry = detail::FindSocket(s);
  if (!entry) return NotASocket();
  // MSG_NOSIGNAL turns writing to a closed peer into an EPIPE failure instead of SIGPIPE.
  long n = ::send(entry->fd, data.data(), data.size(), MSG_NOSIGNAL);
  // Linux may take part of a buffer where Winsock takes all or blocks: both wait for
  // FD_WRITE before the rest goes.
  if ((n < 0 && errno == EAGAIN) || (n >= 0 && static_cast<size_t>(n) < data.size())) {
    // For example, 10000 bytes of which the kernel takes 6000 returns 6000 and arms the write
    // notice; the remaining 4000 wait for FD_WRITE.
    Rearm(s, *entry, &detail::SocketEntry::writeArmed);
  }
  return Outcome(n);
}

int32_t recv(SOCKET s, std::span<uint8_t> buffer) {
  auto* entry = detail::FindSocket(s);
  if (!entry) return NotASocket();
  long n = ::recv(entry->fd, buffer.data(), buffer.size(), 0);
  // The read notice is re-armed after every recv: data, 0 for a closed peer, or an error.
  Rearm(s, *entry, &detail::SocketEntry::readArmed);
  return Outcome(n);
}

int32_t sendto(SOCKET s, std::span<const uint8_t> data, const SocketAddress& to) {
  auto* entry = detail::FindSocket(s);
  if (!entry) return NotASocket();
  if (!TakeFamily(s, *entry, to.Family())) return Outcome(-1);
  long n = ::sendto(entry->fd, data.data(), data.size(), MSG_NOSIGNAL, to.Raw(), to.RawLength());
  if (n >= 0) entry->bound = true;  // the system chose a local address of this family
  // Unlike send, a short count does not arm the write notice here; only EAGAIN does.
  if (n < 0 && errno == EAGAIN) Rearm(s, *entry, &detail::SocketEntry::writeArmed);
  return Outcome(n);
}

int32_t recvfrom(SOCKET s, std::span<uint8_t> buffer, SocketAddress& from) {
  auto* entry = detail::FindSocket(s);
  if (!entry) return NotASocket();
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  long n = ::recvfrom(entry->fd, buffer.data(), buffer.size(), 0, AsSockaddr(sa), &len);
  Rearm(s, *entry, &detail::SocketEntry::readArmed);
  int32_t rc = Outcome(n);
  if (rc != SOCKET_ERROR) from = SocketAddress::FromSystem(sa);
  return rc;
}

int32_t getsockname(SOCKET s, SocketAddress& local) { return ReadAddress(s, local, ::getsockname); }
int32_t getpeername(SOCKET s, SocketAddress& peer) { return ReadAddress(s, peer, ::getpeername); }

int32_t SetBroadcast(SOCKET s, bool on) {
  auto* entry = detail::FindSocket(s);
  if (!entry) return NotASocket();
  int value = on ? 1 : 0;
  return Outcome(::setsockopt(entry->fd, SOL_SOCKET, SO_BROADCAST, &value, sizeof value));
}

int32_t GetBroadcast(SOCKET s, bool& on) {
  int value = 0;
  int32_t rc = GetIntOption(s, SO_BROADCAST, value);
  if (rc == 0) on = value != 0;
  return rc;
}

int32_t GetReceiveBufferSize(SOCKET s, int32_t& size) { return GetIntOption(s, SO_RCVBUF, size); }

int32_t GetSocketKind(SOCKET s, SocketKind& kind) {
  int value = 0;
  int32_t rc = GetIntOption(s, SO_TYPE, value);
  if (rc == 0) kind = value == SOCK_STREAM ? SocketKind::Stream : SocketKind::Datagram;
  return rc;
}

std::optional<uint32_t> inet_addr(std::string_view dotted) {
  in_addr a{};
  std::string text(dotted);
  // A string_view need not end in a NUL, so the text is copied first; inet_pton takes exactly four
  // decimal parts, so "127.1" or "0x7f.0.0.1" give nullopt.
  if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return a.s_addr;
}

std::string inet_ntoa(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{address};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

}  // namespace platform::net
