/*
 * Holds each endpoint in a sockaddr_storage that contains either a sockaddr_in or a sockaddr_in6.
 * ss_family decides which view every accessor reads, and any family but AF_INET6 is read as IPv4.
 * Constructors, Parse and FromSystem set the family first and then the port through Port(), which
 * picks the field by that family. IPv4 addresses keep their network byte order untouched; ports
 * are converted between host and network order.
 */
#include "platform/net/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace platform::net {
namespace {

// Views of the storage as one family's structure, which sockaddr_storage is large enough to hold.
sockaddr_in& AsIPv4(sockaddr_storage& storage) { return reinterpret_cast<sockaddr_in&>(storage); }
const sockaddr_in& AsIPv4(const sockaddr_storage& storage) { return reinterpret_cast<const sockaddr_in&>(storage); }
sockaddr_in6& AsIPv6(sockaddr_storage& storage) { return reinterpret_cast<sockaddr_in6&>(storage); }
const sockaddr_in6& AsIPv6(const sockaddr_storage& storage) { return reinterpret_cast<const sockaddr_in6&>(storage); }

// "[::1]" names the address "::1", as URLs write it.
std::string_view WithoutBrackets(std::string_view text) {
  // Only a pair of brackets is removed: "[::1" stays as it is and then fails to parse.
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') return text.substr(1, text.size() - 2);
  return text;
}

}  // namespace

int SystemFamily(AddressFamily family) { return family == AddressFamily::IPv6 ? AF_INET6 : AF_INET; }

SocketAddress::SocketAddress() : SocketAddress(0, 0) {}

SocketAddress::SocketAddress(uint32_t ipv4, uint16_t port) {
  sockaddr_in& sa = AsIPv4(storage_);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = ipv4;
  sa.sin_port = htons(port);
}

SocketAddress SocketAddress::Any(AddressFamily family, uint16_t port) {
  // It starts as IPv4. For IPv6 the storage is cleared so that no IPv4 bytes remain, and the port
  // is written again into the IPv6 field.
  SocketAddress any(0, port);
  if (family == AddressFamily::IPv6) {
    any.storage_ = {};
    AsIPv6(any.storage_).sin6_family = AF_INET6;
    AsIPv6(any.storage_).sin6_addr = in6addr_any;
    any.Port(port);
  }
  return any;
}

std::optional<SocketAddress> SocketAddress::Parse(std::string_view text, uint16_t port) {
  const bool bracketed = text.starts_with('[');
  const std::string plain(WithoutBrackets(text));
  SocketAddress address(0, port);
  in_addr ipv4{};
  if (!bracketed && ::inet_pton(AF_INET, plain.c_str(), &ipv4) == 1) return SocketAddress(ipv4.s_addr, port);
  in6_addr ipv6{};
  if (::inet_pton(AF_INET6, plain.c_str(), &ipv6) != 1) return std::nullopt;
  // Cleared because the address began as IPv4.
  address.storage_ = {};
  AsIPv6(address.storage_).sin6_family = AF_INET6;
  AsIPv6(address.storage_).sin6_addr = ipv6;
  address.Port(port);
  return address;
}

SocketAddress SocketAddress::FromSystem(const sockaddr_storage& storage) {
  SocketAddress address;
  // Anything but IPv6 is copied as it stands.
  if (storage.ss_family != AF_INET6) {
    address.storage_ = storage;
    return address;
  }
  const sockaddr_in6& sa = AsIPv6(storage);
  if (!IN6_IS_ADDR_V4MAPPED(&sa.sin6_addr)) {
    address.storage_ = storage;
    return address;
  }
  uint32_t ipv4 = 0;
  std::memcpy(&ipv4, &sa.sin6_addr.s6_addr[12], sizeof ipv4);
  return SocketAddress(ipv4, ntohs(sa.sin6_port));
}

AddressFamily SocketAddress::Family() const {
  return storage_.ss_family == AF_INET6 ? AddressFamily::IPv6 : AddressFamily::IPv4;
}

uint16_t SocketAddress::Port() const {
  return ntohs(Family() == AddressFamily::IPv6 ? AsIPv6(storage_).sin6_port : AsIPv4(storage_).sin_port);
}

void SocketAddress::Port(uint16_t port) {
  if (Family() == AddressFamily::IPv6) {
    AsIPv6(storage_).sin6_port = htons(port);
  } else {
    AsIPv4(storage_).sin_port = htons(port);
  }
}

std::string SocketAddress::Text() const {
  // The buffer fits the longest IPv6 text and is zero-filled, so the result is "" if inet_ntop
  // fails.
  char text[INET6_ADDRSTRLEN] = {};
  if (Family() == AddressFamily::IPv6) {
    ::inet_ntop(AF_INET6, &AsIPv6(storage_).sin6_addr, text, sizeof text);
  } else {
    ::inet_ntop(AF_INET, &AsIPv4(storage_).sin_addr, text, sizeof text);
  }
  return text;
}

std::optional<uint32_t> SocketAddress::IPv4() const {
  if (Family() == AddressFamily::IPv6) return std::nullopt;
  return AsIPv4(storage_).sin_addr.s_addr;
}

std::string SocketAddress::Bytes() const {
  if (Family() == AddressFamily::IPv6) {
    const in6_addr& ipv6 = AsIPv6(storage_).sin6_addr;
    // 16 bytes for IPv6 and, below, 4 for IPv4, both in the order they sit in memory.
    return {reinterpret_cast<const char*>(ipv6.s6_addr), sizeof ipv6.s6_addr};
  }
  const in_addr& ipv4 = AsIPv4(storage_).sin_addr;
  return {reinterpret_cast<const char*>(&ipv4.s_addr), sizeof ipv4.s_addr};
}

socklen_t SocketAddress::RawLength() const {
  return Family() == AddressFamily::IPv6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

bool SocketAddress::operator==(const SocketAddress& other) const {
  // Compares the whole structure for this address's length, padding included. Addresses of
  // different families never match, because the lengths must agree.
  return std::memcmp(Raw(), other.Raw(), RawLength()) == 0 && RawLength() == other.RawLength();
}

}  // namespace platform::net
