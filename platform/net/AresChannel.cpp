#include "platform/net/AresChannel.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>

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
  std::call_once(once, [] { ares_library_init(ARES_LIB_INIT_ALL); });
}

std::string_view DnsOverride() {
  const char* dns = std::getenv("NETCOURIER_DNS");
  return dns ? dns : "";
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
  return next ? static_cast<int>(next->tv_sec * 1000 + next->tv_usec / 1000) : 1000;
}

int32_t WinsockErrorFromAres(int status) {
  auto row =
      std::find_if(kAresErrors.begin(), kAresErrors.end(), [status](const AresError& e) { return e.status == status; });
  // Refusals, malformed answers and bad names cannot succeed by asking again.
  return row == kAresErrors.end() ? WSANO_RECOVERY : row->code;
}

}  // namespace platform::net::detail
