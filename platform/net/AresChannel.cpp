/*
 * Sets up resolver channels and turns their answers into the platform's host entries and socket
 * error codes. OpenAresChannel initialises the library once per process, fixes the time-out and
 * tries, and reads an environment override that either limits lookups to the hosts file (the value
 * "files") or names the servers as a comma-separated list. HintsFor shapes a query from the wanted
 * families. EntryFromAddrinfo turns the answer into port-less addresses without duplicates,
 * alternating IPv6 and IPv4. WinsockErrorFromAres maps a failure status to a Winsock code.
 */
#include "platform/net/AresChannel.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/WinsockErrors.h"

namespace platform::net::detail {
namespace {

// c-ares 1.18 ignores the time-out and tries of resolv.conf, so they are set here.
constexpr int kTimeoutMs = 1000;
constexpr int kTries = 2;

struct AresError {
  int status;
  int32_t code;
};

constexpr std::array<AresError, 10> kAresErrors{{
    {ARES_ENOTFOUND, WSAHOST_NOT_FOUND},
    {ARES_ENONAME, WSAHOST_NOT_FOUND},
    {ARES_ENODATA, WSANO_DATA},
    {ARES_ETIMEOUT, WSATRY_AGAIN},
    {ARES_ESERVFAIL, WSATRY_AGAIN},
    {ARES_ECONNREFUSED, WSATRY_AGAIN},
    {ARES_ENOMEM, WSAENOBUFS},
    {ARES_ECANCELLED, WSAEINTR},
    {ARES_EDESTRUCTION, WSAEINTR},
    {ARES_SUCCESS, 0},
}};

void InitLibraryOnce() {
  static std::once_flag once;
  // call_once runs ares_library_init a single time, even when several threads open channels at
  // once.
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

std::string_view DnsOverride() {
  const char* dns = std::getenv("NETCOURIER_DNS");
  // An unset variable gives an empty view, which the callers treat as no override.
  return dns ? dns : "";
}

// RFC 8305, section 4: one family after the other, starting with IPv6.
std::vector<SocketAddress> Interleaved(const std::vector<SocketAddress>& ipv6, const std::vector<SocketAddress>& ipv4) {
  // With ipv6 {a, b, c} and ipv4 {x}, the order is a, x, b, c: once one list runs out, the rest of
  // the other follows in its own order.
  std::vector<SocketAddress> order;
  for (size_t i = 0; i < std::max(ipv6.size(), ipv4.size()); ++i) {
    if (i < ipv6.size()) order.push_back(ipv6[i]);
    if (i < ipv4.size()) order.push_back(ipv4[i]);
  }
  return order;
}

std::string OfficialName(const ares_addrinfo& result, const char* asked) {
  const char* name = result.name ? result.name : asked;
  // The name of the last alias in the list that has one wins; with no alias, the answer's own name
  // is used, then the name that was asked.
  for (const ares_addrinfo_cname* cname = result.cnames; cname; cname = cname->next) {
    if (cname->name) name = cname->name;
  }
  return name;
}

}  // namespace

bool HostsFileOnly() { return DnsOverride() == "files"; }

AresChannel OpenAresChannel(ares_options options, int optmask) {
  InitLibraryOnce();
  std::string servers(DnsOverride());
  char filesOnly[] = "f";
  options.timeout = kTimeoutMs;
  options.tries = kTries;
  optmask |= ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
  if (HostsFileOnly()) {
    options.lookups = filesOnly;
    optmask |= ARES_OPT_LOOKUPS;
  }
  ares_channel raw = nullptr;
  if (ares_init_options(&raw, &options, optmask) != ARES_SUCCESS) return nullptr;
  AresChannel channel(raw);
  if (!servers.empty() && !HostsFileOnly() &&
      ares_set_servers_ports_csv(channel.get(), servers.c_str()) != ARES_SUCCESS) {
    return nullptr;
  }
  return channel;
}

int NextTimeoutMs(ares_channel channel) {
  timeval tv{};
  const timeval* next = ares_timeout(channel, nullptr, &tv);
  // A null result gives the caller one second; otherwise tv_sec 1 and tv_usec 500000 give 1000 +
  // 500 = 1500 ms.
  return next ? static_cast<int>(next->tv_sec * 1000 + next->tv_usec / 1000) : 1000;
}

HostEntry EntryFromAddrinfo(const ares_addrinfo& result, const char* asked) {
  std::vector<SocketAddress> ipv6;
  std::vector<SocketAddress> ipv4;
  for (const ares_addrinfo_node* node = result.nodes; node; node = node->ai_next) {
    // Skips nodes whose address would overrun sockaddr_storage in the copy below.
    if (!node->ai_addr || node->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage storage{};
    std::memcpy(&storage, node->ai_addr, node->ai_addrlen);
    SocketAddress address = SocketAddress::FromSystem(storage);
    // Clearing the port lets the same address under different ports count once in the duplicate
    // check.
    address.Port(0);
    auto& list = address.Family() == AddressFamily::IPv6 ? ipv6 : ipv4;
    if (std::find(list.begin(), list.end(), address) == list.end()) list.push_back(address);
  }
  HostEntry entry;
  // Only the first IPv4 address fills the single-address field; with none it keeps HostEntry's
  // default.
  if (!ipv4.empty()) entry.address = *ipv4.front().IPv4();
  entry.addresses = Interleaved(ipv6, ipv4);
  entry.officialName = OfficialName(result, asked);
  return entry;
}

ares_addrinfo_hints HintsFor(LookupFamilies families) {
  ares_addrinfo_hints hints{};
  hints.ai_family = families == LookupFamilies::IPv4Only   ? AF_INET
                    : families == LookupFamilies::IPv6Only ? AF_INET6
                                                           : AF_UNSPEC;
  hints.ai_flags = ARES_AI_CANONNAME;
  return hints;
}

int32_t WinsockErrorFromAres(int status) {
  auto row =
      std::find_if(kAresErrors.begin(), kAresErrors.end(), [status](const AresError& e) { return e.status == status; });
  // Refusals, malformed answers and bad names cannot succeed by asking again.
  return row == kAresErrors.end() ? WSANO_RECOVERY : row->code;
}

}  // namespace platform::net::detail
