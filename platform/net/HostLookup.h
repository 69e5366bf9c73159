// Host-name lookups: the asynchronous WSAAsyncGetHostByName, driven by the calling
// thread's message loop, and the blocking forward and reverse lookups. All of them
// follow the resolver configuration of NETCOURIER_DNS (see AresChannel.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/loop/MessageLoop.h"
#include "platform/net/SocketAddress.h"

namespace platform::net {

// What a completed lookup leaves in its buffer.
struct HostEntry {
  uint32_t address = 0;  // the first IPv4 address, network byte order; 0 when it has none
  // Every address, in the order to try them (RFC 8305): the families alternate, IPv6
  // first. The port of each is 0.
  std::vector<SocketAddress> addresses;
  std::string officialName;
};

// Which addresses a lookup asks for: A and AAAA records, or one of them.
enum class LookupFamilies { Both, IPv4Only, IPv6Only };

using TaskHandle = int32_t;  // 0 is no task

// Starts a lookup; on completion `message` is posted to `window` with the task as
// wParam and the error code << 16 as lParam, `buffer` filled on success. 0 on failure
// (WSAGetLastError tells why).
TaskHandle WSAAsyncGetHostByName(WindowHandle window, MessageId message, std::string_view name,
                                 std::shared_ptr<HostEntry> buffer, LookupFamilies families = LookupFamilies::Both);

// The lookup ends without a completion message. SOCKET_ERROR for an unknown task.
int32_t WSACancelAsyncRequest(TaskHandle task);

// Blocking lookups: the first IPv4 address of a name; its first address of one family;
// the official name of an address of either family.
std::optional<uint32_t> GetHostByName(std::string_view name);
std::optional<SocketAddress> GetHostAddress(std::string_view name, AddressFamily family);
std::optional<std::string> GetHostByAddress(const SocketAddress& address);

}  // namespace platform::net
