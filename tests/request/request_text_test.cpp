// The request text for each kind of address and option, byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "netcourier/request/RequestComposition.h"
#include "netcourier/util/Base64.h"

namespace netcourier {
namespace {

// Agent text used by every case that does not set its own.
constexpr std::string_view kAgent = "Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)";

// One case: address, form query, previous host and head options as inputs, and the text, host and
// secure flag as expected outputs.
struct RequestCase {
  std::string name{};
  std::string url{};
  std::string postQuery{};
  // Host used when the address carries none, as after a relative redirect.
  std::string previousHost{};
  std::string user{}, password{}, cookie{}, referrer{};
  std::string agent{kAgent};
  bool noCache = false;
  bool keepAlive = false;
  std::string expectedHost{};
  bool expectedSecure = false;
  std::string expectedText{};
};

// Builds the request as the courier's pieces do it: form data from the query, an address split
// that knows whether a POST follows, and credentials, then the composed head. The split address is
// handed back through the second argument for checking.
std::string TextFor(const RequestCase& c, RequestAddress& address) {
  const std::string postData = FormDataOf(c.postQuery);
  address = SplitAddress(c.url, c.previousHost, !postData.empty());
  // Credentials are Base64 of user ":" password whenever either part is set, so a user alone or a
  // password alone still gives an Authorization line.
  const std::string credentials =
      c.user.empty() && c.password.empty() ? std::string() : Base64Encode(c.user + ":" + c.password);
  RequestHeadFields fields;
  fields.requestUri = address.requestUri;
  fields.hostName = address.hostName;
  fields.postData = postData;
  fields.agent = c.agent;
  fields.cookie = c.cookie;
  fields.referrer = c.referrer;
  fields.basicCredentials = credentials;
  fields.isSecure = address.isSecure;
  fields.noCache = c.noCache;
  fields.keepAlive = c.keepAlive;
  return ComposeRequestText(fields);
}

// Closing lines of a head that neither keeps its connection nor asks for no cache.
const std::string kTail = "Connection: close\r\nAccept: */*\r\n";

// clang-format off
std::vector<RequestCase> Cases() {
  std::vector<RequestCase> cases;
  auto add = [&](RequestCase c) { cases.push_back(std::move(c)); };
  // A GET names only path and query and goes as HTTP/1.1.
  add({.name = "plain_get", .url = "http://example.test/a/b?x=1", .expectedHost = "example.test",
       .expectedText = "GET /a/b?x=1 HTTP/1.1\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\n"
                       "Host: example.test\r\n" + kTail + "\r\n"});
  // The scheme matches in any case, and an address without a path asks for "/".
  add({.name = "scheme_in_any_case_and_no_path", .url = "HTTP://Host", .expectedHost = "Host",
       .expectedText = "GET / HTTP/1.1\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\n"
                       "Host: Host\r\n" + kTail + "\r\n"});
  add({.name = "port_stays_in_host", .url = "http://host:81/x", .expectedHost = "host:81",
       .expectedText = "GET /x HTTP/1.1\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\n"
                       "Host: host:81\r\n" + kTail + "\r\n"});
  // A secure request line ends after its target, with no version.
  add({.name = "secure_get_has_no_version", .url = "https://h/p", .expectedHost = "h", .expectedSecure = true,
       .expectedText = "GET /p\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\n"
                       "Host: h\r\n" + kTail + "\r\n"});
  add({.name = "secure_without_path", .url = "https://h", .expectedHost = "h", .expectedSecure = true,
       .expectedText = "GET /\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\n"
                       "Host: h\r\n" + kTail + "\r\n"});
  // The leading '?' is dropped, so "a=1&b=2" gives Content-Length 7. The target is the full
  // address with HTTP/1.0, and the body is followed by three CRLFs.
  add({.name = "post_form_absolute_target", .url = "http://h/p", .postQuery = "?a=1&b=2", .expectedHost = "h",
       .expectedText = "POST http://h/p HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                       "Content-Length: 7\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 5.0; Windows 98)\r\n"
                       "Host: h\r\n" + kTail + "\r\na=1&b=2\r\n\r\n\r\n"});
  // Only the first of two leading '&' goes, leaving "&x" with length 2.
  add({.name = "post_drops_leading_ampersand_only_once", .url = "http://h/", .postQuery = "&&x", .agent = "A",
       .expectedHost = "h",
       .expectedText = "POST http://h/ HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                       "Content-Length: 2\r\nUser-Agent: A\r\nHost: h\r\n" + kTail + "\r\n&x\r\n\r\n\r\n"});
  add({.name = "secure_post", .url = "https://h/p", .postQuery = "a=1", .agent = "A", .expectedHost = "h",
       .expectedSecure = true,
       .expectedText = "POST https://h/p\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                       "Content-Length: 3\r\nUser-Agent: A\r\nHost: h\r\n" + kTail + "\r\na=1\r\n\r\n\r\n"});
  add({.name = "post_without_scheme_is_absolute_once", .url = "host/page", .postQuery = "a=1", .agent = "A",
       .expectedHost = "host",
       .expectedText = "POST http://host/page HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                       "Content-Length: 3\r\nUser-Agent: A\r\nHost: host\r\n" + kTail + "\r\na=1\r\n\r\n\r\n"});
  // Optional lines come after the closing lines in the order Cookie, Referer, Authorization.
  add({.name = "all_optional_lines", .url = "http://h/", .user = "u", .password = "p", .cookie = "k=v; j=w",
       .referrer = "http://r/", .agent = "A", .expectedHost = "h",
       .expectedText = "GET / HTTP/1.1\r\nUser-Agent: A\r\nHost: h\r\n" + kTail +
                       "Cookie: k=v; j=w\r\nReferer: http://r/\r\nAuthorization: Basic dTpw\r\n\r\n"});
  add({.name = "user_without_password", .url = "http://h/", .user = "u", .agent = "A", .expectedHost = "h",
       .expectedText = "GET / HTTP/1.1\r\nUser-Agent: A\r\nHost: h\r\n" + kTail +
                       "Authorization: Basic dTo=\r\n\r\n"});
  add({.name = "password_without_user", .url = "http://h/", .password = "p", .agent = "A", .expectedHost = "h",
       .expectedText = "GET / HTTP/1.1\r\nUser-Agent: A\r\nHost: h\r\n" + kTail +
                       "Authorization: Basic OnA=\r\n\r\n"});
  // No-cache puts Cache-Control where Connection and Accept would be.
  add({.name = "no_cache_replaces_connection_and_accept", .url = "http://h/", .agent = "A", .noCache = true,
       .expectedHost = "h",
       .expectedText = "GET / HTTP/1.1\r\nUser-Agent: A\r\nHost: h\r\nCache-Control: no-cache\r\n\r\n"});
  add({.name = "empty_agent_keeps_the_line", .url = "http://h/", .agent = "", .expectedHost = "h",
       .expectedText = "GET / HTTP/1.1\r\nUser-Agent: \r\nHost: h\r\n" + kTail + "\r\n"});
  add({.name = "relative_address_reuses_host", .url = "/next", .previousHost = "prev", .agent = "A",
       .expectedHost = "prev",
       .expectedText = "GET /next HTTP/1.1\r\nUser-Agent: A\r\nHost: prev\r\n" + kTail + "\r\n"});
  // A host-and-page address without a scheme makes even a GET name its full address.
  add({.name = "host_and_page_without_scheme", .url = "host/page", .agent = "A", .expectedHost = "host",
       .expectedText = "GET http://host/page HTTP/1.1\r\nUser-Agent: A\r\nHost: host\r\n" + kTail + "\r\n"});
  // Every blank in the path and the query becomes %20, the trailing one too.
  add({.name = "blanks_in_path_and_query_go_as_percent_20", .url = "http://h/a b/c?q=x y&r= ", .agent = "A",
       .expectedHost = "h",
       .expectedText = "GET /a%20b/c?q=x%20y&r=%20 HTTP/1.1\r\nUser-Agent: A\r\nHost: h\r\n" + kTail + "\r\n"});
  // The target's blank is escaped, but the form body goes as given, so its 5 bytes keep the blank.
  add({.name = "blank_in_a_post_target_but_not_in_the_form", .url = "/a b", .postQuery = "q=x y",
       .previousHost = "h", .agent = "A", .expectedHost = "h",
       .expectedText = "POST http://h/a%20b HTTP/1.0\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                       "Content-Length: 5\r\nUser-Agent: A\r\nHost: h\r\n" + kTail + "\r\nq=x y\r\n\r\n\r\n"});
  add({.name = "host_alone", .url = "host", .agent = "A", .expectedHost = "host",
       .expectedText = "GET http://host/ HTTP/1.1\r\nUser-Agent: A\r\nHost: host\r\n" + kTail + "\r\n"});
  // A kept connection: HTTP/1.1 for both methods, no "Connection: close", and a POST body
  // that ends at its Content-Length.
  add({.name = "kept_get_has_no_connection_close", .url = "http://h/k", .agent = "A", .keepAlive = true,
       .expectedHost = "h",
       .expectedText = "GET /k HTTP/1.1\r\nUser-Agent: A\r\nHost: h\r\nAccept: */*\r\n\r\n"});
  // A kept POST goes as HTTP/1.1 and has no CRLFs after its 3-byte body.
  add({.name = "kept_post_is_http_1_1_and_ends_at_its_length", .url = "http://h/p", .postQuery = "a=1",
       .agent = "A", .keepAlive = true, .expectedHost = "h",
       .expectedText = "POST http://h/p HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                       "Content-Length: 3\r\nUser-Agent: A\r\nHost: h\r\nAccept: */*\r\n\r\na=1"});
  // With both options, the head matches the no-cache head, since that already drops Connection and
  // Accept.
  add({.name = "kept_with_no_cache", .url = "http://h/", .agent = "A", .noCache = true, .keepAlive = true,
       .expectedHost = "h",
       .expectedText = "GET / HTTP/1.1\r\nUser-Agent: A\r\nHost: h\r\nCache-Control: no-cache\r\n\r\n"});
  return cases;
}
// clang-format on

class RequestText : public testing::TestWithParam<RequestCase> {};

// Checks the composed text and also the host and secure flag taken from the address.
TEST_P(RequestText, is_composed_byte_for_byte) {
  const RequestCase& c = GetParam();
  RequestAddress address;
  EXPECT_EQ(TextFor(c, address), c.expectedText);
  EXPECT_EQ(address.hostName, c.expectedHost);
  EXPECT_EQ(address.isSecure, c.expectedSecure);
}

// Each case is reported under its own name.
INSTANTIATE_TEST_SUITE_P(Cases, RequestText, testing::ValuesIn(Cases()),
                         [](const auto& info) { return info.param.name; });

// The port after the colon is taken out of the host, an empty port or none gives the default of
// 80, and brackets are stripped from an IPv6 host. Ports of 0 or above 65535, negatives, trailing
// letters and overflowing digits give no target.
TEST(ConnectTarget, takes_the_port_out_of_the_host_or_uses_the_default) {
  struct Case {
    std::string hostName;
    std::optional<ConnectTarget> expected;
  } cases[] = {
      {"host", ConnectTarget{"host", 80}},
      {"host:8080", ConnectTarget{"host", 8080}},
      {"host:", ConnectTarget{"host", 80}},
      {"127.0.0.1:65535", ConnectTarget{"127.0.0.1", 65535}},
      {"[::1]:8080", ConnectTarget{"::1", 8080}},
      {"[::1]", ConnectTarget{"::1", 80}},
      {"host:0", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:-1", std::nullopt},
      {"host:80x", std::nullopt},
      {"host:99999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ConnectTarget> target = ConnectTargetOf(c.hostName, 80);
    ASSERT_EQ(target.has_value(), c.expected.has_value()) << c.hostName;
    if (!target) continue;
    EXPECT_EQ(target->name, c.expected->name) << c.hostName;
    EXPECT_EQ(target->port, c.expected->port) << c.hostName;
  }
}

// Two origins match only when scheme and port match; the host compares in any case, and a
// subdomain is a different host.
TEST(RequestOrigin, is_the_scheme_the_host_in_any_case_and_the_port) {
  const RequestOrigin origin = OriginOf(false, {"Example.TEST", 80});
  EXPECT_EQ(OriginOf(false, {"example.test", 80}), origin);
  EXPECT_NE(OriginOf(true, {"example.test", 80}), origin);
  EXPECT_NE(OriginOf(false, {"example.test", 81}), origin);
  EXPECT_NE(OriginOf(false, {"www.example.test", 80}), origin);
}

struct EscapeCase {
  std::string in;
  bool typeUnix;
  std::string out;
};

// With the flag set, '+' becomes %2B, a blank becomes '+', '=' becomes %3D and an apostrophe %27.
// Without it, a blank becomes %20 and '=' and the apostrophe stay. '&', ':', '/' and CR LF become
// escapes, while '%', '?', '#', a lone CR and high bytes are kept.
TEST(FixForQuery, escapes_exactly_the_listed_characters) {
  const EscapeCase cases[] = {
      {"a+b c=d", true, "a%2Bb+c%3Dd"},
      {"a+b c=d", false, "a%2Bb%20c=d"},
      {"it's", true, "it%27s"},
      {"it's", false, "it's"},
      {"a&b:c/d\r\ne", false, "a%26b%3Ac%2Fd%0D%0Ae"},
      {"%?#\r\x80", false, "%?#\r\x80"},
      {"", true, ""},
  };
  for (const EscapeCase& c : cases) {
    EXPECT_EQ(FixForQuery(c.in, c.typeUnix), c.out) << c.in;
  }
}

// Each 3 input bytes give 4 characters, and a last group of 1 or 2 bytes is padded with two or one
// '='. Decoding each text gives the same bytes back.
TEST(Base64, encodes_with_standard_padding_and_decodes_back) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\x00\xff\xfe", 3), "AP/+"},
      {"user:pass word", "dXNlcjpwYXNzIHdvcmQ="},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(Base64Encode(bytes), text);
    EXPECT_EQ(Base64Decode(text), bytes) << text;
  }
}

// The decoder rejects nothing; each group of 4 characters gives 3 bytes whatever they are.
TEST(Base64, decodes_characters_outside_the_alphabet_as_64) {
  // "*" counts as 64: the group still gives three bytes, and nothing is skipped.
  EXPECT_EQ(Base64Decode("Zm*v").size(), 3u);
  EXPECT_EQ(Base64Decode("Zm9v\r\nZm9v").size(), 6u);  // (10 div 4) x 3
}

}  // namespace
}  // namespace netcourier
