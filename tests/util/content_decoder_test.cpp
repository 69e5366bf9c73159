// Content codings undone piece by piece: every coding whole and byte by byte, cut and
// corrupt streams, the sink stopping the decoding, and which Content-Encoding values decode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netcourier/util/ContentDecoder.h"
#include "support/CodedBodies.h"

namespace netcourier {
namespace {

// 307200 bytes of sample text; every coding case must decode back to exactly this.
const std::string kPlain = coded::SampleText(300 * 1024);

struct CodedCase {
  std::string name;
  std::string contentEncoding;
  std::string body;
};

std::vector<CodedCase> EveryCoding() {
  // Two halves of 153600 bytes are coded apart and joined, so the decoder has to go on past the
  // end of a first gzip member or zstd frame.
  const std::string half = kPlain.substr(0, kPlain.size() / 2), rest = kPlain.substr(kPlain.size() / 2);
  // For "gzip, br" the body is Brotli over gzip, so the decoder undoes the last listed coding
  // first; the last case checks spaces, mixed case and a skipped identity.
  return {
      {"gzip", "gzip", coded::Gzip(kPlain)},
      {"gzip_members_one_after_another", "gzip", coded::Gzip(half) + coded::Gzip(rest)},
      {"deflate_zlib_wrapped", "deflate", coded::Deflated(kPlain, coded::ZlibForm::Zlib)},
      {"deflate_raw", "deflate", coded::Deflated(kPlain, coded::ZlibForm::Raw)},
      {"br", "br", coded::Brotli(kPlain)},
      {"zstd", "zstd", coded::Zstd(kPlain)},
      {"zstd_frames_one_after_another", "zstd", coded::Zstd(half) + coded::Zstd(rest)},
      {"gzip_then_br", "gzip, br", coded::Brotli(coded::Gzip(kPlain))},
      {"names_in_any_case_with_identity", " GZip , identity", coded::Gzip(kPlain)},
  };
}

// The decoded text, fed in pieces of pieceSize; every piece of output within kDecodedPiece.
std::string Decode(ContentDecoder& decoder, std::string_view coded, size_t pieceSize, bool& fed) {
  std::string out;
  fed = true;
  // The last piece may be short because substr clips it: 10 bytes in pieces of 4 feed 4, 4 and 2;
  // the loop also stops at the first piece Feed rejects, leaving fed false.
  for (size_t at = 0; at < coded.size() && fed; at += pieceSize) {
    fed = decoder.Feed(coded.substr(at, pieceSize), [&](std::string_view piece) {
      EXPECT_LE(piece.size(), kDecodedPiece);
      out.append(piece);
      // Returning true tells the decoder to keep going.
      return true;
    });
  }
  return out;
}

TEST(ContentDecoderTest, every_coding_decodes_whole_and_byte_by_byte) {
  for (const CodedCase& c : EveryCoding()) {
    // The same body fed at once, one byte per call, and in 4093-byte pieces, so piece boundaries
    // fall at different places in headers and blocks.
    for (const size_t pieceSize : {c.body.size(), size_t{1}, size_t{4093}}) {
      SCOPED_TRACE(c.name + " in pieces of " + std::to_string(pieceSize));
      const auto decoder = MakeContentDecoder(c.contentEncoding);
      ASSERT_NE(decoder, nullptr);
      bool fed = false;
      EXPECT_EQ(Decode(*decoder, c.body, pieceSize, fed), kPlain);
      EXPECT_TRUE(fed) << decoder->Failure();
      EXPECT_TRUE(decoder->Finished());
      EXPECT_EQ(decoder->Failure(), "");
    }
  }
}

TEST(ContentDecoderTest, a_cut_stream_decodes_as_far_as_it_goes_and_is_not_finished) {
  for (const CodedCase& c : EveryCoding()) {
    SCOPED_TRACE(c.name);
    const auto decoder = MakeContentDecoder(c.contentEncoding);
    bool fed = false;
    // Dropping the last 5 bytes cuts into the end of the stream: the output may stop anywhere but
    // must be a prefix of the text, with no failure and no Finished.
    const std::string out = Decode(*decoder, std::string_view(c.body).substr(0, c.body.size() - 5), 1000, fed);
    EXPECT_TRUE(fed) << decoder->Failure();
    EXPECT_FALSE(decoder->Finished());
    EXPECT_EQ(out, kPlain.substr(0, out.size()));
  }
}

TEST(ContentDecoderTest, corrupt_data_or_data_after_the_end_fail_with_a_reason) {
  std::string gzipWrongCheck = coded::Gzip(kPlain);
  gzipWrongCheck[gzipWrongCheck.size() - 6] ^= 0x40;  // inside the CRC-32 of the trailer
  const std::string garbage(64, '\xff');
  // The last two cases add one byte after a complete stream, which must fail rather than be
  // dropped.
  const CodedCase cases[] = {
      {"gzip_with_a_wrong_check", "gzip", gzipWrongCheck},
      {"gzip_that_is_none", "gzip", garbage},
      {"deflate_that_is_none", "deflate", garbage},
      {"br_that_is_none", "br", garbage},
      {"zstd_that_is_none", "zstd", garbage},
      {"br_with_data_after_its_end", "br", coded::Brotli("abc") + "x"},
      {"deflate_with_data_after_its_end", "deflate", coded::Deflated("abc", coded::ZlibForm::Zlib) + "x"},
  };
  for (const CodedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoder = MakeContentDecoder(c.contentEncoding);
    bool fed = true;
    Decode(*decoder, c.body, c.body.size(), fed);
    EXPECT_FALSE(fed);
    EXPECT_NE(decoder->Failure(), "");
    // A failure is kept: any later Feed is refused too.
    EXPECT_FALSE(decoder->Feed("more", [](std::string_view) { return true; })) << "takes nothing after a failure";
  }
}

// A bomb's decoder must stop at once when its taker says so, not decode the rest first.
TEST(ContentDecoderTest, the_sink_stops_the_decoding_at_its_piece) {
  // 16 << 20 is 16777216 zero bytes, a body that codes small but decodes large.
  const std::string zeros(16 << 20, '\0');
  for (const CodedCase& c : {CodedCase{"gzip", "gzip", coded::Gzip(zeros)}, CodedCase{"br", "br", coded::Brotli(zeros)},
                             CodedCase{"zstd", "zstd", coded::Zstd(zeros)}}) {
    SCOPED_TRACE(c.name);
    const auto decoder = MakeContentDecoder(c.contentEncoding);
    int pieces = 0;
    // The sink returns true for the first piece (1 < 2) and false for the second (2 < 2), so Feed
    // returns false.
    EXPECT_FALSE(decoder->Feed(c.body, [&](std::string_view) { return ++pieces < 2; }));
    // Exactly two means no piece was delivered after the refusal.
    EXPECT_EQ(pieces, 2);
    // A stop asked for by the sink is not a failure.
    EXPECT_EQ(decoder->Failure(), "");
  }
}

TEST(ContentDecoderTest, only_known_codings_make_a_decoder) {
  const struct {
    std::string value;
    bool decodes;
  } cases[] = {{"gzip", true},
               {"x-gzip", true},
               {"deflate", true},
               {"br", true},
               {"zstd", true},
               {"zstd, br", true},
               {"", false},
               {"identity", false},
               {"compress", false},
               {"gzip, compress", false},
               {"gzip, gzip, gzip, gzip, gzip, gzip", false}};
  // "x-gzip" is taken like gzip; identity alone, an empty value, any unknown coding in a list, and
  // a chain of six gzips make no decoder.
  for (const auto& c : cases) {
    EXPECT_EQ(MakeContentDecoder(c.value) != nullptr, c.decodes) << c.value;
  }
}

}  // namespace
}  // namespace netcourier
