// Endpoints of both families: which texts are numeric addresses, and the standard text
// (dotted IPv4, RFC 5952 IPv6) each one shows.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "platform/net/SocketAddress.h"

namespace ws = platform::net;

namespace {

// IPv6 is shown in compressed lowercase form: 2001:0DB8:0000:0000:0001:0000:0000:0001 becomes
// 2001:db8::1:0:0:1, where the first of two equal zero runs collapses, while a single zero group,
// as in 2001:db8:0:1:..., stays written out.
TEST(SocketAddress, numeric_texts_of_both_families_read_back_in_standard_form) {
  struct Case {
    std::string text;
    ws::AddressFamily family;
    std::string shown;
  } cases[] = {
      {"127.0.0.1", ws::AddressFamily::IPv4, "127.0.0.1"},
      {"::1", ws::AddressFamily::IPv6, "::1"},
      {"[::1]", ws::AddressFamily::IPv6, "::1"},
      {"0:0:0:0:0:0:0:1", ws::AddressFamily::IPv6, "::1"},
      {"2001:0DB8:0000:0000:0001:0000:0000:0001", ws::AddressFamily::IPv6, "2001:db8::1:0:0:1"},
      {"2001:db8:0:1:1:1:1:1", ws::AddressFamily::IPv6, "2001:db8:0:1:1:1:1:1"},
      {"::", ws::AddressFamily::IPv6, "::"},
      // An IPv4-mapped address given as text stays IPv6; only what the system reports is unmapped.
      {"::ffff:192.0.2.1", ws::AddressFamily::IPv6, "::ffff:192.0.2.1"},
  };
  for (const Case& c : cases) {
    const std::optional<ws::SocketAddress> address = ws::SocketAddress::Parse(c.text, 8080);
    ASSERT_TRUE(address.has_value()) << c.text;
    EXPECT_EQ(address->Family(), c.family) << c.text;
    EXPECT_EQ(address->Text(), c.shown) << c.text;
    EXPECT_EQ(address->Port(), 8080) << c.text;
  }
}

// Rejected: empty text, host names, short or out-of-range IPv4, brackets around IPv4, unbalanced
// brackets, an attached port, a doubled ::, a zone suffix and a leading space.
TEST(SocketAddress, names_and_malformed_texts_are_not_addresses) {
  for (const char* text : {"", "localhost", "1.2.3", "1.2.3.256", "[127.0.0.1]", "[::1", "::1]", "[::1]:80", "1::2::3",
                           "::1%lo", " ::1"}) {
    EXPECT_FALSE(ws::SocketAddress::Parse(text).has_value()) << text;
  }
}

TEST(SocketAddress, an_ipv4_mapped_address_from_the_system_reads_as_ipv4) {
  sockaddr_storage storage{};
  auto& mapped = reinterpret_cast<sockaddr_in6&>(storage);
  mapped.sin6_family = AF_INET6;
  mapped.sin6_port = htons(4321);
  ASSERT_EQ(::inet_pton(AF_INET6, "::ffff:127.0.0.2", &mapped.sin6_addr), 1);
  const ws::SocketAddress address = ws::SocketAddress::FromSystem(storage);
  EXPECT_EQ(address.Family(), ws::AddressFamily::IPv4);
  EXPECT_EQ(address.Text(), "127.0.0.2");
  EXPECT_EQ(address.Port(), 4321);
  EXPECT_EQ(address, *ws::SocketAddress::Parse("127.0.0.2", 4321));
}

}  // namespace
