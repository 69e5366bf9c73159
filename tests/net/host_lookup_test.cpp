// Host lookups through c-ares: asynchronous ones delivered through the message loop,
// and the blocking ones, all following NETCOURIER_DNS.
#include <gtest/gtest.h>

#include <thread>

#include "NetTestSupport.h"
#include "platform/net/HostLookup.h"
#include "platform/net/Winsock.h"

namespace ws = platform::net;
using namespace nettest;

namespace {

// -1 marks an error that was never filled in by a completion.
struct Completion {
  ws::TaskHandle task = 0;
  int32_t error = -1;
};

// A window that records lookup completions.
class LookupWindow {
 public:
  // Registers the named message and routes it to the recorder; any other message is answered with
  // 0, and the destructor destroys the window.
  LookupWindow()
      : window_(platform::CreateMessageWindow("lookups")),
        message_(platform::RegisterWindowMessage("test.ResolveNotice")) {
    platform::SetWindowProc(window_, [this](platform::WindowHandle, platform::MessageId m, uintptr_t w, intptr_t l) {
      // The task handle comes from wParam and the error from the upper 16 bits of lParam, so an
      // lParam of 11001 << 16 records 11001.
      if (m == message_) completions.push_back({static_cast<ws::TaskHandle>(w), static_cast<int32_t>(l >> 16)});
      return intptr_t{0};
    });
  }
  ~LookupWindow() { platform::DestroyWindow(window_); }

  ws::TaskHandle Start(std::string_view name, std::shared_ptr<ws::HostEntry> buffer,
                       ws::LookupFamilies families = ws::LookupFamilies::Both) {
    return ws::WSAAsyncGetHostByName(window_, message_, name, std::move(buffer), families);
  }

  std::vector<Completion> completions;

 private:
  platform::WindowHandle window_;
  platform::MessageId message_;
};

// localhost resolves from the hosts file; the completion names the same task with error 0, and the
// buffer gets the IPv4 address and the official name.
TEST(HostLookup, a_name_of_the_hosts_file_completes_with_address_and_official_name) {
  LookupWindow window;
  auto buffer = std::make_shared<ws::HostEntry>();
  ws::TaskHandle task = window.Start("localhost", buffer);
  ASSERT_NE(task, 0);
  ASSERT_TRUE(PumpUntil([&] { return !window.completions.empty(); }, 2s));
  EXPECT_EQ(window.completions[0].task, task);
  EXPECT_EQ(window.completions[0].error, 0);
  EXPECT_EQ(ws::inet_ntoa(buffer->address), "127.0.0.1");
  EXPECT_EQ(buffer->officialName, "localhost");
}

// The hosts file is the only source, so an unknown name fails with no network wait, which the 500
// ms bound checks.
TEST(HostLookup, an_unknown_name_fails_at_once_with_11001_from_the_hosts_file) {
  LookupWindow window;
  auto started = std::chrono::steady_clock::now();
  ASSERT_NE(window.Start("no-such-host.invalid", std::make_shared<ws::HostEntry>()), 0);
  ASSERT_TRUE(PumpUntil([&] { return !window.completions.empty(); }, 2s));
  EXPECT_EQ(window.completions[0].error, 11001);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 500ms);
}

// The lookup runs on a thread of its own, so its resolver reads the override pointing at a UDP
// peer that never answers and stays pending long enough to be cancelled.
TEST(HostLookup, a_cancelled_lookup_posts_nothing) {
  LookupWindow window;
  auto buffer = std::make_shared<ws::HostEntry>();
  {
    ScriptedPeer dns(testpeer::SilentUdp());
    std::thread([&] {
      DnsOverride dnsServer("127.0.0.1:" + std::to_string(dns.Port()));
      LookupWindow own;
      ws::TaskHandle task = own.Start("slow.example.test", buffer);
      ASSERT_NE(task, 0);
      // Cancelling a pending task returns 0; nothing is posted during 300 ms of pumping, and a
      // second cancel of the same handle returns SOCKET_ERROR.
      EXPECT_EQ(ws::WSACancelAsyncRequest(task), 0);
      PumpFor(300ms);
      EXPECT_TRUE(own.completions.empty());
      EXPECT_EQ(ws::WSACancelAsyncRequest(task), ws::SOCKET_ERROR) << "already forgotten";
    }).join();
  }
  // Once the thread and the peer are gone, the test's pointer must be the buffer's only owner, so
  // the resolver must have let its reference go.
  EXPECT_EQ(buffer.use_count(), 1) << "the resolver let go of the buffer";
}

// With a silent server the lookup ends with 11002 after at least 900 ms, and the 8 s bound leaves
// room for the retries.
TEST(HostLookup, a_server_that_never_answers_fails_after_the_set_time_out) {
  ScriptedPeer dns(testpeer::SilentUdp());
  std::thread([&] {
    DnsOverride dnsServer("127.0.0.1:" + std::to_string(dns.Port()));
    LookupWindow window;
    auto started = std::chrono::steady_clock::now();
    ASSERT_NE(window.Start("silent.example.test", std::make_shared<ws::HostEntry>()), 0);
    ASSERT_TRUE(PumpUntil([&] { return !window.completions.empty(); }, 8s));
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(window.completions[0].error, 11002);
    EXPECT_GE(took, 900ms) << "about one second per try";
  }).join();
}

std::vector<std::string> Texts(const std::vector<ws::SocketAddress>& addresses) {
  std::vector<std::string> texts;
  for (const ws::SocketAddress& address : addresses) texts.push_back(address.Text());
  return texts;
}

// Every case asks the same scripted server. With Both, ::1 leads the list although the server
// lists it last, and address holds the first IPv4 entry; with no IPv4 entry, address stays
// 0.0.0.0.
TEST(HostLookup, a_name_server_is_asked_for_both_families_and_ipv6_comes_first_in_turns) {
  struct Case {
    std::string name;
    ws::LookupFamilies families;
    std::vector<std::string> addresses;
    std::string firstIPv4;
  } cases[] = {
      {"dual.example.test", ws::LookupFamilies::Both, {"::1", "127.0.0.1", "127.0.0.2"}, "127.0.0.1"},
      {"dual.example.test", ws::LookupFamilies::IPv4Only, {"127.0.0.1", "127.0.0.2"}, "127.0.0.1"},
      {"dual.example.test", ws::LookupFamilies::IPv6Only, {"::1"}, "0.0.0.0"},
      {"six.example.test", ws::LookupFamilies::Both, {"::1"}, "0.0.0.0"},
  };
  ScriptedPeer dns(
      testpeer::NameServer({{"dual.example.test", {"127.0.0.1", "127.0.0.2", "::1"}}, {"six.example.test", {"::1"}}}));
  std::thread([&] {
    DnsOverride dnsServer("127.0.0.1:" + std::to_string(dns.Port()));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " " + std::to_string(static_cast<int>(c.families)));
      // A new window and buffer for each case keep completions[0] and the address list from
      // carrying over between cases.
      LookupWindow window;
      auto buffer = std::make_shared<ws::HostEntry>();
      ASSERT_NE(window.Start(c.name, buffer, c.families), 0);
      ASSERT_TRUE(PumpUntil([&] { return !window.completions.empty(); }, 5s));
      EXPECT_EQ(window.completions[0].error, 0);
      EXPECT_EQ(Texts(buffer->addresses), c.addresses);
      EXPECT_EQ(ws::inet_ntoa(buffer->address), c.firstIPv4);
      EXPECT_EQ(buffer->officialName, c.name);
    }
  }).join();
}

// Asking only for IPv6 of a name that has only an IPv4 record completes with 11004, not with the
// not-found code 11001.
TEST(HostLookup, a_name_with_no_address_of_the_family_asked_for_has_no_data) {
  ScriptedPeer dns(testpeer::NameServer({{"four.example.test", {"127.0.0.1"}}}));
  std::thread([&] {
    DnsOverride dnsServer("127.0.0.1:" + std::to_string(dns.Port()));
    LookupWindow window;
    ASSERT_NE(window.Start("four.example.test", std::make_shared<ws::HostEntry>(), ws::LookupFamilies::IPv6Only), 0);
    ASSERT_TRUE(PumpUntil([&] { return !window.completions.empty(); }, 5s));
    EXPECT_EQ(window.completions[0].error, 11004);
  }).join();
}

TEST(HostLookup, blocking_lookups_follow_the_hosts_file) {
  EXPECT_EQ(ws::inet_ntoa(ws::GetHostByName("localhost").value_or(0)), "127.0.0.1");
  EXPECT_FALSE(ws::GetHostByName("no-such-host.invalid").has_value());
  EXPECT_EQ(ws::GetHostByAddress(*ws::SocketAddress::Parse("127.0.0.1")).value_or(""), "localhost");
  EXPECT_FALSE(ws::GetHostByAddress(*ws::SocketAddress::Parse("127.9.9.9")).has_value());
}

}  // namespace
