// Compressed replies through the object: what it asks for, Body, Head, the reports, the
// download file and the body listener with the coding undone, and the failures of a
// corrupt body and of one that decodes past MaxDecodedSize.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "request/PeerFixture.h"
#include "support/CodedBodies.h"

namespace testpeer {
namespace {

using testing::ElementsAre;

// Sent verbatim as the Accept-Encoding header; the first test checks that the request carries
// exactly this value.
const std::string kAsked = "gzip, deflate, br, zstd";
// 204800 bytes; the limit tests use kText.size() and kText.size() - 1 as exact boundaries.
const std::string kText = coded::SampleText(200 * 1024);

// Content-Length is the size of the coded body, the bytes actually on the wire.
std::string CodedReply(const std::string& type, const std::string& coding, const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Encoding: " + coding +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Splits the body into 1000-byte chunks, each with a hex size line; 2500 bytes give chunks of 3e8,
// 3e8 and 1f4, then the zero chunk and the empty trailer.
std::string Chunked(const std::string& body) {
  std::ostringstream text;
  for (size_t at = 0; at < body.size(); at += 1000) {
    const std::string piece = body.substr(at, 1000);
    text << std::hex << piece.size() << "\r\n" << piece << "\r\n";
  }
  text << "0\r\n\r\n";
  return text.str();
}

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The pieces the body listener got, joined.
std::string StreamedBody(const std::vector<std::string>& events) {
  std::string body;
  for (const std::string& event : events) {
    // Cuts "Body " (5 characters) and the closing " []" (3); this works only because these tests
    // leave uniqueID empty.
    if (event.starts_with("Body ")) body += event.substr(5, event.size() - 5 - 3);  // "Body <data> []"
  }
  return body;
}

// The request the peer read, once it has ended the connection and said so.
std::string RequestSeenBy(const ScriptedPeer& peer) {
  // Received(0) is read only once the peer reports one finished connection; a timed-out pump fails
  // the test.
  EXPECT_TRUE(PumpUntil([&] { return peer.Connections().size() == 1; }));
  return peer.Received(0);
}

class CompressedReplyTest : public RequestTest {
 protected:
  void SetUp() override {
    RequestTest::SetUp();
    courier->AcceptEncoding(kAsked);
  }
};

TEST_F(CompressedReplyTest, every_coding_reaches_body_and_report_decoded_while_head_keeps_its_fields) {
  const struct {
    std::string name;
    std::string reply;
  } cases[] = {
      {"gzip", CodedReply("text/plain", "gzip", coded::Gzip(kText))},
      {"deflate", CodedReply("text/plain", "deflate", coded::Deflated(kText, coded::ZlibForm::Zlib))},
      {"br", CodedReply("text/plain", "br", coded::Brotli(kText))},
      {"zstd", CodedReply("text/plain", "zstd", coded::Zstd(kText))},
      {"chunked_gzip",
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n" +
           Chunked(coded::Gzip(kText))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer(OneReply(c.reply));
    host->events.clear();
    ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
    EXPECT_THAT(host->events, ElementsAre("Completed 1 0 " + kText + " []"));
    EXPECT_EQ(courier->Body(), kText);
    // Head keeps Content-Encoding and Content-Length exactly as sent, even though Body holds the
    // decoded text.
    EXPECT_EQ(courier->Head(), c.reply.substr(0, c.reply.find("\r\n\r\n")));
    EXPECT_THAT(RequestSeenBy(peer), testing::HasSubstr("\r\nAccept-Encoding: " + kAsked + "\r\n"));
  }
}

TEST_F(CompressedReplyTest, without_AcceptEncoding_nothing_is_asked_and_nothing_decoded) {
  // An empty value sends no header and leaves the gzip bytes in Body undecoded.
  courier->AcceptEncoding("");
  const std::string reply = CodedReply("text/plain", "gzip", coded::Gzip("plain"));
  ScriptedPeer peer(OneReply(reply));
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_EQ(courier->Body(), coded::Gzip("plain"));
  EXPECT_THAT(RequestSeenBy(peer), testing::Not(testing::HasSubstr("Accept-Encoding")));
}

TEST_F(CompressedReplyTest, download_file_and_body_listener_get_the_body_decoded) {
  // The NUL, 0x01 and 0xff bytes, with the octet-stream type, make the reply binary, so it is
  // saved to a download file.
  const std::string binary = kText + std::string("\0\x01\xff", 3);
  ScriptedPeer peer(OneReply(CodedReply("application/octet-stream", "br", coded::Brotli(binary))));
  courier->AdviseBody(host, true);
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  EXPECT_TRUE(courier->isBinary());
  EXPECT_EQ(FileText(courier->SavedFileName()), binary);
  EXPECT_EQ(StreamedBody(host->events), binary);
  std::filesystem::remove(courier->SavedFileName());
}

// A host that only streams a large text body need not have it kept as well.
TEST_F(CompressedReplyTest, a_text_body_the_listener_alone_takes_is_not_kept) {
  // With keepText false the listener still gets the whole decoded text, while Body and the
  // RetValue in Completed are empty.
  for (const bool keepText : {true, false}) {
    SCOPED_TRACE(keepText);
    ScriptedPeer peer(OneReply(CodedReply("text/plain", "gzip", coded::Gzip(kText))));
    host->events.clear();
    courier->AdviseBody(host, false, keepText);
    ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
    EXPECT_EQ(StreamedBody(host->events), kText);
    EXPECT_EQ(courier->Body(), keepText ? kText : "");
    EXPECT_EQ(host->events.back(), "Completed 1 0 " + (keepText ? kText : "") + " []");
  }
}

// Each failure is one OnError, and the last reply's Head and Body stay.
TEST_F(CompressedReplyTest, corrupt_cut_or_oversized_body_fails_once_with_its_reason) {
  std::string corrupt = coded::Gzip(kText);
  // XOR-ing bytes 20 to 39 damages the deflate data after gzip's 10-byte header.
  for (size_t i = 20; i < 40; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
  // 4 MiB of zeros compresses to very little but decodes far past the 1 MiB limit of that case.
  const std::string zeros(4 << 20, '\0');
  const struct {
    std::string name;
    int64_t limit;
    std::string reply;
    std::string error;
  } cases[] = {
      {"corrupt", 1 << 30, CodedReply("text/plain", "gzip", corrupt), "Error 99 Corrupt compressed reply (gzip): "},
      {"cut", 1 << 30, CodedReply("text/plain", "zstd", coded::Zstd(kText).substr(0, 100)),
       "Error 99 Compressed reply cut short (zstd) []"},
      {"over_the_limit", 1 << 20, CodedReply("application/octet-stream", "gzip", coded::Gzip(zeros)),
       "Error 99 Decoded reply larger than MaxDecodedSize (1048576 bytes) []"},
      {"one_byte_over", static_cast<int64_t>(kText.size()) - 1, CodedReply("text/plain", "gzip", coded::Gzip(kText)),
       "Error 99 Decoded reply larger than MaxDecodedSize (" + std::to_string(kText.size() - 1) + " bytes) []"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A good request first makes "ok" the last Body, so the check below shows that a failed reply
    // leaves it in place.
    ScriptedPeer before(OneReply("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok"));
    ASSERT_TRUE(courier->getHTTP(before.Url(), before.Port()));
    // Set after the good request, so the limit applies only to the failing one.
    courier->MaxDecodedSize(c.limit);
    host->events.clear();
    ScriptedPeer peer(OneReply(c.reply));
    EXPECT_FALSE(courier->getHTTP(peer.Url(), peer.Port()));
    // A failure raises OnError alone, with no Completed after it.
    ASSERT_EQ(host->events.size(), 1u) << testing::PrintToString(host->events);
    // Compared by prefix, because the corrupt case's message ends with the decoder's own detail
    // after ": ".
    EXPECT_TRUE(host->events[0].starts_with(c.error)) << host->events[0];
    EXPECT_EQ(courier->Body(), "ok");
    EXPECT_FALSE(courier->isBusy());
  }
}

TEST_F(CompressedReplyTest, the_limit_admits_a_body_of_exactly_its_size_and_0_means_none) {
  // A limit equal to the decoded size passes, while kText.size() - 1 fails in the test above; 0
  // sets no limit at all.
  for (const int64_t limit : {static_cast<int64_t>(kText.size()), int64_t{0}}) {
    SCOPED_TRACE(limit);
    courier->MaxDecodedSize(limit);
    ScriptedPeer peer(OneReply(CodedReply("text/plain", "gzip", coded::Gzip(kText))));
    ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
    EXPECT_EQ(courier->Body(), kText);
  }
}

// Content-Length counts the coded bytes on the wire: progress ends at 100 as they end.
TEST_F(CompressedReplyTest, progress_counts_the_coded_bytes) {
  const std::string body = coded::Gzip(kText);
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  // Two halves with pauses between them, so progress is reported while the body arrives.
  const size_t half = body.size() / 2;
  ScriptedPeer peer(Script(
      {Answer({Send(head), Pause(50), Send(body.substr(0, half)), Pause(50), Send(body.substr(half)), Close()})}));
  ASSERT_TRUE(courier->getHTTP(peer.Url(), peer.Port()));
  // The connection may hand the halves over in more pieces; decoded bytes would pass 100 at once.
  std::vector<int> percents;
  for (const std::string& event : host->events) {
    if (event.starts_with("Percent ")) percents.push_back(std::stoi(event.substr(8)));
  }
  ASSERT_FALSE(percents.empty());
  // A first value at or below 50 shows that percentages follow coded bytes; decoded bytes would
  // exceed Content-Length early.
  EXPECT_LE(percents.front(), 50);
  EXPECT_EQ(percents.back(), 100);
  EXPECT_EQ(host->events.back(), "Completed 1 0 " + kText + " []");
}

TEST_F(CompressedReplyTest, an_AcceptEncoding_that_would_break_the_head_is_refused) {
  courier->AcceptEncoding("gzip\r\nX-Injected: 1");
  // The value is refused before any connection; port 1 is never reached, and the one event is the
  // error.
  EXPECT_FALSE(courier->getHTTP("http://127.0.0.1:1/", 1));
  EXPECT_THAT(host->events, ElementsAre("Error 99 CR, LF or NUL in AcceptEncoding []"));
}

}  // namespace
}  // namespace testpeer
