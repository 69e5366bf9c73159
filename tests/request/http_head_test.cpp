// The one reader of reply heads, as both the request and the proxy tunnel call it: the status
// of the first line and the scheme of the last challenge, the request's own names giving the
// same answers as the tunnel's.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "netcourier/request/ReplyProcessing.h"
#include "netcourier/util/HttpHead.h"

namespace netcourier {
namespace {

TEST(HttpHead, status_is_read_alike_for_the_request_and_the_tunnel) {
  // Both readers take the three digits after the first blank. "504 Gateway" reads "Gat" and " 200"
  // reads " 20", both giving 0. So do a short or signed code and an empty head.
  const std::pair<std::string, int16_t> cases[] = {
      {"HTTP/1.1 404 Not Found\r\nServer: x", 404},
      {"HTTP/1.0 200", 200},
      {"504", 504},  // no blank: the first three characters
      {"504 Gateway", 0},
      {"HTTP/1.1  200 OK", 0},
      {"HTTP/1.1 20", 0},
      {"HTTP/1.1 -20 x", 0},
      {"HTTP/1.1 2x0 Odd", 0},
      {"", 0},
  };
  for (const auto& [head, status] : cases) {
    EXPECT_EQ(ReplyStatusCode(head), status) << head;
    EXPECT_EQ(GetHttpResponseCode(head), status) << head;
  }
}

// The fields after a 407's status line, "@" standing for the field's name.
std::string HeadWith(std::string fields, const std::string& name) {
  // Every '@' is replaced by the name. "X-@" thus names X-Proxy-Authenticate, a different field
  // that yields no scheme.
  for (size_t at = fields.find('@'); at != std::string::npos; at = fields.find('@', at)) fields.replace(at, 1, name);
  return "HTTP/1.0 407 x\r\n" + fields;
}

TEST(HttpHead, challenge_scheme_is_the_last_fields_value_up_to_a_blank_or_a_tab) {
  struct Case {
    std::string fields;
    std::string scheme;
    std::string rest;
  };
  // A blank or a tab ends the scheme, and leading blanks are skipped. The last such field wins,
  // and its empty rest clears what came before. A value with no line end is still read.
  const Case cases[] = {
      {"@: NTLM TlRMTVNT\r\n\r\n", "NTLM", "TlRMTVNT"},
      {"@: NTLM\tTlRMTVNT\r\n\r\n", "NTLM", "TlRMTVNT"},
      {"@:  Basic realm=\"a b\"\r\n\r\n", "Basic", "realm=\"a b\""},
      {"@: Basic a\r\n@: NTLM\r\n\r\n", "NTLM", ""},
      {"@: Negotiate", "Negotiate", ""},
      {"@:\r\n\r\n", "", ""},
      {"X-@: NTLM abc\r\n\r\n", "", ""},
      {"\r\n", "", ""},
  };
  for (const auto& [fields, scheme, rest] : cases) {
    const std::string head = HeadWith(fields, "Proxy-Authenticate");
    // The out-parameter is overwritten even when no scheme is found, as the empty cases show.
    std::string proxyEnc = "left from before";
    EXPECT_EQ(GetProxyAuthenticationScheme(head, proxyEnc), scheme) << head;
    EXPECT_EQ(proxyEnc, rest) << head;
    EXPECT_EQ(GetProxyAuthenticationScheme(head), scheme) << head;
    // The field name is matched regardless of case, and WWW-Authenticate is read by the same
    // rules.
    EXPECT_EQ(GetProxyAuthenticationScheme(HeadWith(fields, "proxy-authenticate")), scheme) << head;
    EXPECT_EQ(GetAuthenticationScheme(HeadWith(fields, "WWW-Authenticate")), scheme) << head;
  }
  EXPECT_EQ(GetProxyAuthenticationScheme("Proxy-Authenticate: NTLM abc\r\n\r\n"), "")
      << "the status line holds no field";
}

TEST(HttpHead, reason_is_what_follows_the_status_code) {
  // The reason runs from after the code's blank to the line end. A code with no blank after it, a
  // four-digit code or an empty head gives an empty reason.
  const std::pair<std::string, std::string> cases[] = {
      {"HTTP/1.1 404 Not Found\r\nServer: x", "Not Found"},
      {"HTTP/1.1 418 I'm a teapot", "I'm a teapot"},
      {"HTTP/1.1 200 \r\n", ""},
      {"HTTP/1.0 200\r\nX: y z", ""},
      {"HTTP/1.1 2000 OK", ""},
      {"", ""},
  };
  for (const auto& [head, reason] : cases) EXPECT_EQ(ReplyReason(head), reason) << head;
}

TEST(HttpHead, repeated_fields_are_combined_in_the_order_received) {
  const std::string head =
      "HTTP/1.1 200 OK\r\nVary: Accept\r\nset-cookie: a=1; Expires=Wed, 21 Oct 2026\r\nX-Empty:\r\n"
      "vary:  Cookie \r\nSet-Cookie: b=2\r\nContent-Type: text/plain";
  // Names match regardless of case. Repeated values are trimmed and joined with ", ", but
  // Set-Cookie values are joined with a line feed, so the comma in the first cookie's date stays
  // distinct from the separator. An empty value gives "", an absent field gives no value, and the
  // status line is never a field.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"VARY", "Accept, Cookie"},     {"Set-Cookie", "a=1; Expires=Wed, 21 Oct 2026\nb=2"},
      {"content-type", "text/plain"}, {"X-Empty", ""},
      {"Missing", std::nullopt},      {"HTTP/1.1 200 OK", std::nullopt},
  };
  for (const auto& [name, value] : cases) EXPECT_EQ(CombinedFieldValue(head, name), value) << name;
  EXPECT_EQ(CombinedFieldValue("Vary: Accept\r\n", "Vary"), std::nullopt) << "the status line holds no field";
}

}  // namespace
}  // namespace netcourier
