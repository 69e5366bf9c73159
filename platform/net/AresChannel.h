// A c-ares channel set up the component's way: the system's resolver configuration with
// a short time-out, or the override of NETCOURIER_DNS ("files": the hosts file only;
// anything else: a server list such as "127.0.0.1:5353,127.0.0.1:5354").
#pragma once

#include <ares.h>

#include <cstdint>
#include <memory>
#include <type_traits>

#include "platform/net/HostLookup.h"

namespace platform::net::detail {

struct AresChannelDeleter {
  void operator()(ares_channel channel) const { ares_destroy(channel); }
};
using AresChannel = std::unique_ptr<std::remove_pointer_t<ares_channel>, AresChannelDeleter>;

// NETCOURIER_DNS says "files": names come from the hosts file alone.
bool HostsFileOnly();

// Null when the channel cannot be made; `options`/`optmask` add to the component's own.
AresChannel OpenAresChannel(ares_options options = {}, int optmask = 0);

// Milliseconds until the channel's next time-out is due; a second when none is pending.
int NextTimeoutMs(ares_channel channel);

// The addresses and official name of a completed ares_getaddrinfo, in the order to try
// them; the name asked for stands in when the answer names none.
HostEntry EntryFromAddrinfo(const ares_addrinfo& result, const char* asked);

// The hints of ares_getaddrinfo for the families a lookup asks for.
ares_addrinfo_hints HintsFor(LookupFamilies families);

// The Winsock code for a c-ares status (11001 not found, 11002 try again, ...).
int32_t WinsockErrorFromAres(int status);

}  // namespace platform::net::detail
