// Reading a reply head and body: status, fields, chunked coding, progress, messages,
// and the queue records.
#include <gtest/gtest.h>

#include "netcourier/request/ChunkedDecoder.h"
#include "netcourier/request/ReplyProcessing.h"
#include "netcourier/request/UrlQueue.h"

namespace netcourier {
namespace {

TEST(ReplyHead, status_is_the_three_digits_after_the_first_blank) {
  // "HTTP/1.1 20" has only two digits, and "2x0" is not all digits. Both give 0, as does an empty
  // or non-HTTP head.
  const std::pair<std::string, int16_t> cases[] = {
      {"HTTP/1.1 404 Not Found", 404}, {"HTTP/1.0 200", 200}, {"HTTP/1.1 20", 0},
      {"HTTP/1.1 2x0 Odd", 0},         {"garbage", 0},        {"", 0},
  };
  for (const auto& [head, status] : cases) EXPECT_EQ(GetHttpResponseCode(head), status) << head;
}

TEST(ReplyHead, field_values_are_found_by_name_in_any_case) {
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nlocation:/next  \r\nX-Empty:\r\nSet-Cookie: a=1\r\n"
      "Set-Cookie: b=2\r\nLast: end";
  // Shows that values are trimmed (the spaces after "/next", and no space after "location:"), that
  // an empty value gives "", that a repeated name gives its first value, and that the last field
  // needs no CRLF. Neither the status line nor "Content", a prefix of a name, matches any field.
  const std::pair<std::string, std::string> cases[] = {
      {"Content-Type", "text/html"},
      {"CONTENT-TYPE", "text/html"},
      {"Location", "/next"},
      {"X-Empty", ""},
      {"Set-Cookie", "a=1"},
      {"Last", "end"},
      {"Missing", ""},
      {"HTTP/1.1 200 OK", ""},
      {"Content", ""},
  };
  for (const auto& [name, value] : cases) EXPECT_EQ(GetHttpHeaderFieldValue(head, name), value) << name;
}

TEST(ReplyHead, proxy_scheme_comes_from_the_last_challenge) {
  // With two challenges, the scheme is the first word of the last one, "Basic"; with none it is
  // empty.
  EXPECT_EQ(GetProxyAuthenticationScheme("HTTP/1.1 407 X\r\nProxy-Authenticate: NTLM\r\n"
                                         "Proxy-Authenticate: Basic realm=\"p\""),
            "Basic");
  EXPECT_EQ(GetProxyAuthenticationScheme("HTTP/1.1 407 X\r\nProxy-Authenticate: NTLM"), "NTLM");
  EXPECT_EQ(GetProxyAuthenticationScheme("HTTP/1.1 407 X"), "");
}

TEST(ReplyHead, content_length_that_is_not_a_number_counts_as_absent) {
  // Any value that is not a whole non-negative number is absent: "4x", "-1", a 20-digit number too
  // big for 64 bits, and a field whose name only ends in Content-Length. 5000000000 is kept.
  EXPECT_EQ(ContentLengthOf("HTTP/1.1 200 OK\r\nContent-Length: 42"), 42);
  EXPECT_EQ(ContentLengthOf("HTTP/1.1 200 OK\r\ncontent-length:0"), 0);
  EXPECT_EQ(ContentLengthOf("HTTP/1.1 200 OK\r\nContent-Length: 4x"), std::nullopt);
  EXPECT_EQ(ContentLengthOf("HTTP/1.1 200 OK\r\nContent-Length: -1"), std::nullopt);
  EXPECT_EQ(ContentLengthOf("HTTP/1.1 200 OK\r\nX-Content-Length: 5"), std::nullopt);
  EXPECT_EQ(ContentLengthOf("HTTP/1.1 200 OK\r\nContent-Length: 5000000000"), 5000000000);
  EXPECT_EQ(ContentLengthOf("HTTP/1.1 200 OK\r\nContent-Length: 99999999999999999999"), std::nullopt);
}

TEST(ChunkedCoding, chunks_are_joined_and_trailers_dropped) {
  // Sizes are hexadecimal ("1a" is 26, "A" is 10). Spaces around the size and ";ext=1" are
  // ignored, and the trailer after the last chunk is dropped.
  const std::pair<std::string, std::string> cases[] = {
      {"1a\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n", "abcdefghijklmnopqrstuvwxyz"},
      {" 3 \r\nabc\r\n2;ext=1\r\nde\r\n0\r\nTrailer: x\r\n\r\n", "abcde"},
      {"A\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
      {"0\r\n\r\n", ""},
      {"4\r\na\r\nb\r\n0\r\n\r\n", "a\r\nb"},  // chunk data may hold CRLF
  };
  for (const auto& [coded, plain] : cases) EXPECT_EQ(DecodeChunkedMessage(coded), plain) << coded;
}

TEST(ChunkedCoding, undecodable_body_gives_empty_text) {
  // A broken size line, a cut chunk and a body with no last chunk all give empty text, never the
  // part decoded before the break.
  const std::string cases[] = {"zz\r\nabc\r\n0\r\n\r\n", "5\r\nabc", "3\r\nabc\r\n", "no line end"};
  for (const std::string& coded : cases) EXPECT_EQ(DecodeChunkedMessage(coded), "") << coded;
}

// The same body fed whole and one character at a time decodes alike.
TEST(ChunkedDecoding, pieces_of_any_size_give_the_same_chunks_and_end_at_the_empty_line) {
  // "next reply" follows the empty line that ends the trailers, so it belongs to whatever comes
  // after this body.
  const std::string coded = "1a\r\nabcdefghijklmnopqrstuvwxyz\r\n2;x=1\r\nAB\r\n0\r\nT: 1\r\n\r\nnext reply";
  for (const size_t pieceSize : {coded.size(), size_t{1}, size_t{7}}) {
    ChunkedDecoder decoder;
    std::string decoded;
    size_t used = 0;
    for (size_t at = 0; at < coded.size(); at += pieceSize) {
      // Feed returns how many bytes of the piece it consumed. The sum over all pieces is where the
      // body ended.
      used += decoder.Feed(std::string_view(coded).substr(at, pieceSize), [&](std::string_view d) { decoded += d; });
    }
    EXPECT_EQ(decoded, "abcdefghijklmnopqrstuvwxyzAB") << pieceSize;
    EXPECT_TRUE(decoder.Done()) << pieceSize;
    // Even when "next" arrives in the same piece as the final empty line, the decoder consumes
    // nothing past that line.
    EXPECT_EQ(used, coded.find("next")) << pieceSize;
  }
}

TEST(ChunkedDecoding, broken_size_lines_fail_with_a_reason) {
  // A size line holding only an extension has no digits. "11111111111111111" is 17 hexadecimal
  // digits, beyond 64 bits. "10000000001" is 0x10000000001, or 1099511627777, which fits in 64
  // bits but is still refused.
  const std::pair<std::string, std::string> cases[] = {
      {"zz\r\nabc\r\n", "chunk size is not a hexadecimal number"},
      {"3\r\nabc\r\n;ext\r\n", "chunk size is not a hexadecimal number"},
      {"11111111111111111\r\n", "chunk size too large"},
      {"10000000001\r\n", "chunk size too large"},
  };
  for (const auto& [coded, reason] : cases) {
    ChunkedDecoder decoder;
    decoder.Feed(coded, [](std::string_view) {});
    EXPECT_TRUE(decoder.Failed()) << coded;
    EXPECT_EQ(decoder.Failure(), reason) << coded;
  }
}

TEST(ChunkedDecoding, last_chunk_is_seen_before_its_trailers_end) {
  ChunkedDecoder decoder;
  decoder.Feed("2\r\nab\r\n", [](std::string_view) {});
  EXPECT_FALSE(decoder.LastChunkSeen());
  // The "0" line marks the last chunk, but Done waits for the empty line that ends the trailers.
  decoder.Feed("0\r\nTrailer: t\r\n", [](std::string_view) {});
  EXPECT_TRUE(decoder.LastChunkSeen());
  EXPECT_FALSE(decoder.Done());
  decoder.Feed("\r\n", [](std::string_view) {});
  EXPECT_TRUE(decoder.Done());
}

TEST(Progress, percentage_of_the_announced_length) {
  struct Case {
    int64_t received, length;
    int16_t percent;
  } cases[] = {
      {250, 1000, 25}, {1000, 1000, 100}, {200, 250, 100},  // 200 / (250 / 100)
      {10, 20, 50},    {25, 50, 50},      {60, 50, 100},   {0, 1, 0}, {2500000000, 5000000000, 50},  // beyond 32 bits
  };
  // Small lengths still give exact percentages (10 of 20 is 50), receiving more than announced is
  // capped at 100 (60 of 50), and 2500000000 of 5000000000 gives 50 without overflow.
  for (const Case& c : cases)
    EXPECT_EQ(ProgressPercent(c.received, c.length), c.percent) << c.received << "/" << c.length;
}

TEST(StatusMessages, failures_have_their_text_and_other_statuses_none) {
  // Texts are matched exactly, including the spacing in "503 -Service".
  EXPECT_EQ(StatusFailureMessage(404, ""), "404 - File not found");
  EXPECT_EQ(StatusFailureMessage(503, ""), "503 -Service Unavailable");
  // For 407, the text depends on the proxy scheme taken from the head: Basic is named, and NTLM is
  // reported as unsupported.
  EXPECT_EQ(StatusFailureMessage(407, "HTTP/1.1 407 P\r\nProxy-Authenticate: Basic realm=x"),
            "Basic Proxy Authentification required");
  EXPECT_EQ(StatusFailureMessage(407, "HTTP/1.1 407 P\r\nProxy-Authenticate: NTLM"),
            "Unsupported Proxy Authentification required");
  // These statuses give no message, including the failure statuses 402, 416 and 506, as well as
  // status 0.
  for (const int16_t status : {200, 302, 402, 416, 506, 0}) EXPECT_EQ(StatusFailureMessage(status, ""), std::nullopt);
}

TEST(UrlQueue, records_come_back_oldest_first) {
  std::string queue;
  PushRecord(queue, {"http://a/", 8080, true, "u", "p", "r", "q=1", "id1"});
  PushRecord(queue, {"http://b/", 80, false, "", "", "", "", ""});
  // Fields are joined by tabs, the redirect flag is written as 1 or 0, and records are separated
  // by CRLF, with none after the last.
  EXPECT_EQ(queue, "http://a/\t8080\t1\tu\tp\tr\tq=1\tid1\r\nhttp://b/\t80\t0\t\t\t\t\t");
  const auto first = PopRecord(queue);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->URL, "http://a/");
  EXPECT_EQ(first->Port, 8080);
  EXPECT_TRUE(first->redirect);
  EXPECT_EQ(first->uniqueID, "id1");
  const auto second = PopRecord(queue);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->redirect);
  EXPECT_EQ(queue, "");
  // Popping an empty queue gives an empty optional.
  EXPECT_FALSE(PopRecord(queue));
}

TEST(UrlQueue, record_with_a_tab_in_a_field_is_dropped) {
  std::string queue;
  PushRecord(queue, {"http://a/", 80, true, "", "", "tab\there", "", ""});
  PushRecord(queue, {"http://b/", 80, true, "", "", "", "", ""});
  EXPECT_FALSE(PopRecord(queue));
  EXPECT_EQ(PopRecord(queue)->URL, "http://b/");
}

}  // namespace
}  // namespace netcourier
