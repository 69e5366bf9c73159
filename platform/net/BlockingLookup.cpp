// The blocking lookups, on a channel of their own that is run to completion here, so
// they follow NETCOURIER_DNS like the asynchronous ones.
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/err/ErrObject.h"
#include "platform/net/AresChannel.h"
#include "platform/net/HostLookup.h"

namespace platform::net {
namespace {

// The result of one blocking lookup, filled in by OnHost. status starts as ARES_ENOTFOUND, so a
// channel that fails to open reads as "not found", with no address and no name.
struct Outcome {
  bool done = false;
  int status = ARES_ENOTFOUND;
  std::optional<SocketAddress> address;
  std::string name;
};

// The first address of a look-up's answer, of the family the answer names.
std::optional<SocketAddress> FirstAddress(const hostent& host) {
  // An answer without any address yields none.
  if (!host.h_addr_list || !host.h_addr_list[0]) return std::nullopt;
  sockaddr_storage storage{};
  // The length is checked together with the family, so the memcpy reads exactly as many bytes as
  // the answer says it holds.
  if (host.h_addrtype == AF_INET6 && host.h_length == sizeof(in6_addr)) {
    auto& ipv6 = reinterpret_cast<sockaddr_in6&>(storage);
    ipv6.sin6_family = AF_INET6;
    std::memcpy(&ipv6.sin6_addr, host.h_addr_list[0], sizeof ipv6.sin6_addr);
  } else if (host.h_addrtype == AF_INET && host.h_length == sizeof(in_addr)) {
    auto& ipv4 = reinterpret_cast<sockaddr_in&>(storage);
    ipv4.sin_family = AF_INET;
    std::memcpy(&ipv4.sin_addr, host.h_addr_list[0], sizeof ipv4.sin_addr);
  } else {
    return std::nullopt;
  }
  // FromSystem turns an IPv4-mapped IPv6 address into IPv4; GetHostAddress then rejects it when
  // IPv6 was asked for.
  return SocketAddress::FromSystem(storage);
}

// done is set first, on failure too, so RunUntilDone stops whatever the outcome. The hostent
// belongs to c-ares, so the name and address are copied out of it.
void OnHost(void* outcome, int status, int, hostent* host) {
  auto& out = *static_cast<Outcome*>(outcome);
  out.done = true;
  out.status = status;
  if (status != ARES_SUCCESS || !host) return;
  if (host->h_name) out.name = host->h_name;
  out.address = FirstAddress(*host);
}

// Each pass asks c-ares for its sockets and polls them for at most the next time-out. It then
// hands c-ares the sockets that are ready, or, after a time-out or a poll error, lets it handle
// only its time-outs.
void RunUntilDone(ares_channel channel, const Outcome& out) {
  while (!out.done) {
    std::array<ares_socket_t, ARES_GETSOCK_MAXNUM> socks{};
    // For each slot i, the returned bits say whether socks[i] waits to read, to write, or both.
    int bits = ares_getsock(channel, socks.data(), ARES_GETSOCK_MAXNUM);
    std::vector<pollfd> fds;
    for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
      short events = (ARES_GETSOCK_READABLE(bits, i) ? POLLIN : 0) | (ARES_GETSOCK_WRITABLE(bits, i) ? POLLOUT : 0);
      if (events) fds.push_back({socks[i], events, 0});
    }
    int ready = ::poll(fds.data(), fds.size(), detail::NextTimeoutMs(channel));
    // The thread's last error carries poll's errno, or 0 when poll did not fail.
    platform::SetLastDllError(ready < 0 ? errno : 0);
    if (ready <= 0) {
      ares_process_fd(channel, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      continue;
    }
    for (const pollfd& p : fds) {
      if (!p.revents) continue;
      // An error or hang-up is passed on as readable, so that c-ares reads the socket and meets
      // the failure.
      ares_process_fd(channel, (p.revents & (POLLIN | POLLERR | POLLHUP)) ? p.fd : ARES_SOCKET_BAD,
                      (p.revents & POLLOUT) ? p.fd : ARES_SOCKET_BAD);
    }
  }
}

// Each call gets a fresh channel, which is destroyed when Run returns. The start callback issues
// the query, and RunUntilDone drives it until OnHost has run.
Outcome Run(const std::function<void(ares_channel, Outcome&)>& start) {
  Outcome out;
  detail::AresChannel channel = detail::OpenAresChannel();
  if (!channel) return out;
  start(channel.get(), out);
  RunUntilDone(channel.get(), out);
  return out;
}

}  // namespace

std::optional<uint32_t> GetHostByName(std::string_view name) {
  const std::optional<SocketAddress> address = GetHostAddress(name, AddressFamily::IPv4);
  // The IPv4 address comes back in network byte order.
  return address ? address->IPv4() : std::nullopt;
}

std::optional<SocketAddress> GetHostAddress(std::string_view name, AddressFamily family) {
  std::string text(name);
  Outcome out = Run([&text, family](ares_channel channel, Outcome& o) {
    ares_gethostbyname(channel, text.c_str(), SystemFamily(family), &OnHost, &o);
  });
  // An answer of the other family (an IPv4-mapped one read as IPv4) is not what was asked.
  if (out.address && out.address->Family() != family) return std::nullopt;
  return out.address;
}

std::optional<std::string> GetHostByAddress(const SocketAddress& address) {
  Outcome out = Run([&address](ares_channel channel, Outcome& o) {
    if (auto ipv4 = address.IPv4()) {
      ares_gethostbyaddr(channel, &*ipv4, sizeof *ipv4, AF_INET, &OnHost, &o);
    } else {
      // Any address that is not IPv4 is read as a sockaddr_in6.
      const auto& ipv6 = reinterpret_cast<const sockaddr_in6*>(address.Raw())->sin6_addr;
      ares_gethostbyaddr(channel, &ipv6, sizeof ipv6, AF_INET6, &OnHost, &o);
    }
  });
  // An answer without a name counts as none.
  if (out.status != ARES_SUCCESS || out.name.empty()) return std::nullopt;
  return out.name;
}

}  // namespace platform::net
