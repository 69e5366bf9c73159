// An endpoint of either family (IPv4 or IPv6), as the socket calls take and give it.
// Its text is the standard one: dotted IPv4, or IPv6 in the compressed notation of
// RFC 5952 ("::1", "2001:db8::1"); an IPv4-mapped IPv6 address reads as its IPv4 form.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::net {

enum class AddressFamily { IPv4, IPv6 };

// The system's number for a family (AF_INET, AF_INET6).
int SystemFamily(AddressFamily family);

class SocketAddress {
 public:
  // 0.0.0.0, port 0: any local IPv4 address.
  SocketAddress();
  // An IPv4 endpoint: the address in network byte order, the port in host order.
  SocketAddress(uint32_t ipv4, uint16_t port);
  // The wildcard address of a family ("0.0.0.0" or "::").
  static SocketAddress Any(AddressFamily family, uint16_t port = 0);
  // A numeric address: dotted IPv4, or IPv6 with or without its brackets. None for a
  // name or anything else; an IPv6 zone ("fe80::1%eth0") is not taken either.
  static std::optional<SocketAddress> Parse(std::string_view text, uint16_t port = 0);
  // What a system call filled in; an IPv4-mapped IPv6 address becomes plain IPv4.
  static SocketAddress FromSystem(const sockaddr_storage& storage);

  AddressFamily Family() const;
  uint16_t Port() const;
  void Port(uint16_t port);
  std::string Text() const;
  // The IPv4 address in network byte order; none for IPv6.
  std::optional<uint32_t> IPv4() const;
  // The address alone in network byte order: 4 bytes (IPv4) or 16 (IPv6).
  std::string Bytes() const;

  const sockaddr* Raw() const { return reinterpret_cast<const sockaddr*>(&storage_); }
  socklen_t RawLength() const;

  bool operator==(const SocketAddress& other) const;

 private:
  sockaddr_storage storage_{};
};

}  // namespace platform::net
