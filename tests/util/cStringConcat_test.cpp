/*
 * Tests cStringConcat, a text builder whose capacity grows in whole chunks, 32768 bytes unless
 * ChunkSize changes that. SizeEdges runs each SizeCase's steps on a new instance and checks
 * Length, GetString, View and Capacity together. FindInContent checks one-based positions.
 * InvalidArguments checks that refused calls leave content, capacity and chunk size alone and
 * write a log line. Handover covers Release and Reserve, and large buffers whose storage moves.
 */
#include "netcourier/util/cStringConcat.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "util/component_log.h"

namespace {

using netcourier::cStringConcat;
using platform::com::Variant;

// The default chunk size, which every Capacity expectation is measured in.
constexpr int32_t kChunk = 32768;

// What a sequence of operations leaves behind, starting from a new instance.
struct SizeCase {
  const char* name;
  // The steps run on a new instance; content and capacity give the state expected after them.
  std::function<void(cStringConcat&)> steps;
  std::string content;
  int32_t capacity;
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class SizeEdges : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeEdges, LeavesContentAndCapacity) {
  cStringConcat text;
  GetParam().steps(text);
  EXPECT_EQ(text.Length(), static_cast<int32_t>(GetParam().content.size()));
  EXPECT_TRUE(text.GetString() == GetParam().content);
  // GetString and View are checked separately, so the copied form and the borrowed form must
  // agree.
  EXPECT_TRUE(text.View() == GetParam().content);
  EXPECT_EQ(text.Capacity(), GetParam().capacity);
}

// Exactly one chunk, so a single extra byte forces a second one.
const std::string kChunkOfA(kChunk, 'a');

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    cStringConcat, SizeEdges,
    ::testing::Values(
        SizeCase{"NewInstanceIsEmpty", [](cStringConcat&) {}, "", 0},
        SizeCase{"EmptyTextWithFlagAppendsExactlyCrLf", [](cStringConcat& t) { t.Concat("", true); }, "\r\n",
                 kChunk},
        SizeCase{"OneCharacterTakesOneChunk", [](cStringConcat& t) { t.Concat("x"); }, "x", kChunk},
        SizeCase{"OneMoreThanAChunkTakesTwo",
                 [](cStringConcat& t) {
                   // 32768 bytes fill the first chunk exactly, so "b" needs a second chunk:
                   // capacity 65536.
                   t.Concat(kChunkOfA);
                   t.Concat("b");
                 },
                 kChunkOfA + "b", 2 * kChunk},
        SizeCase{"ReInitReleasesEverything",
                 [](cStringConcat& t) {
                   t.Concat("abc");
                   t.ReInit();
                 },
                 "", 0},
        SizeCase{"SetStringEmptyResets",
                 [](cStringConcat& t) {
                   t.SetString("abc");
                   // Setting an empty string drops the capacity to 0, unlike
                   // RemoveAllKeepsTheCapacity below, which keeps one chunk.
                   t.SetString("");
                 },
                 "", 0},
        SizeCase{"SetStringShorterKeepsTheLargerCapacity",
                 [](cStringConcat& t) {
                   t.SetString(kChunkOfA + "b");
                   // SetString does not shrink: the 65536 bytes taken for 32769 characters stay
                   // for "ab".
                   t.SetString("ab");
                 },
                 "ab", 2 * kChunk},
        SizeCase{"InsertAtLengthAppends",
                 [](cStringConcat& t) {
                   t.Concat("abc");
                   // The index is zero-based for Insert, so offset 3 on "abc" means the end,
                   // whereas Find's positions are one-based.
                   EXPECT_TRUE(t.Insert(3, "d"));
                 },
                 "abcd", kChunk},
        SizeCase{"InsertPastLengthChangesNothing",
                 [](cStringConcat& t) {
                   t.Concat("abc");
                   // Offset 4 lies past the three characters, so Insert returns false and nothing
                   // changes.
                   EXPECT_FALSE(t.Insert(4, "d"));
                 },
                 "abc", kChunk},
        SizeCase{"InsertInsideMovesTheRest",
                 [](cStringConcat& t) {
                   t.Concat("abc");
                   EXPECT_TRUE(t.Insert(1, "XY"));
                 },
                 "aXYbc", kChunk},
        SizeCase{"InsertGrowsByChunks",
                 [](cStringConcat& t) {
                   t.Concat(kChunkOfA);
                   // Adding one byte to a full chunk, even at the front, grows the capacity to
                   // 65536.
                   EXPECT_TRUE(t.Insert(0, "b"));
                 },
                 "b" + kChunkOfA, 2 * kChunk},
        SizeCase{"RemoveAllKeepsTheCapacity",
                 [](cStringConcat& t) {
                   t.Concat("abc");
                   EXPECT_TRUE(t.Remove(0, 3));
                 },
                 "", kChunk},
        SizeCase{"RemoveInside",
                 [](cStringConcat& t) {
                   t.Concat("abcd");
                   EXPECT_TRUE(t.Remove(1, 2));
                 },
                 "ad", kChunk},
        SizeCase{"RemovePastTheEndChangesNothing",
                 [](cStringConcat& t) {
                   t.Concat("abc");
                   // Removing two bytes from offset 2 would need four bytes in all. The whole call
                   // is refused rather than trimmed.
                   EXPECT_FALSE(t.Remove(2, 2));
                 },
                 "abc", kChunk},
        SizeCase{"HeapMinimizeLeavesOneChunkOfSpare",
                 [](cStringConcat& t) {
                   t.SetString(std::string(3 * kChunk, 'z'));
                   // This leaves 10 bytes in 98304 of capacity. HeapMinimize shrinks it to the one
                   // chunk that holds them, 32768.
                   t.Remove(10, 3 * kChunk - 10);
                   t.HeapMinimize();
                 },
                 std::string(10, 'z'), kChunk},
        SizeCase{"HeapMinimizeWithinOneChunkOfSpareDoesNothing",
                 [](cStringConcat& t) {
                   t.Concat(kChunkOfA + "b");
                   // 32768 bytes in 65536 leaves exactly one chunk spare, which HeapMinimize
                   // leaves in place.
                   t.Remove(0, 1);
                   t.HeapMinimize();
                 },
                 kChunkOfA.substr(1) + "b", 2 * kChunk},
        SizeCase{"SmallerChunkSizeGrowsInItsSteps",
                 [](cStringConcat& t) {
                   // With chunks of 10 bytes, "abc" takes 10, and 11 characters take 20.
                   t.ChunkSize(10);
                   t.Concat("abc");
                   t.Concat("defghijk");
                 },
                 "abcdefghijk", 20},
        SizeCase{"EveryByteValueSurvives", [](cStringConcat& t) { t.Concat(std::string("\0\xff\r", 3)); },
                 std::string("\0\xff\r", 3), kChunk}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(cStringConcat, CapacityFollowsTheContentInWholeChunksWhilePiecesArrive) {
  cStringConcat text;
  const std::string piece(1000, 'p');
  for (int i = 0; i < 200; ++i) {
    text.Concat(piece);
    int64_t length = text.Length();
    // The capacity is the length rounded up to whole chunks. For example, after 33 pieces 33000
    // bytes take 65536, and 200000 bytes end in 7 chunks, 229376.
    ASSERT_EQ(text.Capacity(), (length + kChunk - 1) / kChunk * kChunk) << "after piece " << i;
  }
  EXPECT_EQ(text.Length(), 200'000);
}

TEST(cStringConcat, ConcatFormsConvertValuesToText) {
  cStringConcat text;
  text.Concat(int32_t{42});
  // Variant(true) appends as "True", and ConcatFollowedBy adds its separator after the value. A
  // true flag adds CRLF, giving "42" + "True," + "x" + "\"q\"\r\n" + "'-5'" + "s\r\n".
  text.ConcatFollowedBy(Variant(true), ",");
  text.ConcatFollowedBy("x", "");
  text.ConcatDoubleQuote("q", true);
  text.ConcatSingleQuote(int16_t{-5});
  text.Concat(std::string("s"), true);
  EXPECT_EQ(text.GetString(), "42True,x\"q\"\r\n'-5's\r\n");
}

struct FindCase {
  const char* toFind;
  int32_t start;
  int32_t compare;
  int32_t position;
};

void PrintTo(const FindCase& c, std::ostream* out) {
  *out << "Find(\"" << c.toFind << "\", " << c.start << ", " << c.compare << ")";
}

class FindInContent : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindInContent, GivesTheOneBasedPositionOrZero) {
  cStringConcat text;
  text.Concat("Hello World");
  const FindCase& c = GetParam();
  // Find returns a one-based position or 0. compare 1 ignores case; start 6 skips the "o" at 5 and
  // finds the one at 8; a negative start searches from the beginning; start 12 lies past the 11
  // characters; an empty search text finds nothing.
  EXPECT_EQ(text.Find(c.toFind, c.start, c.compare), c.position);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(cStringConcat, FindInContent,
                         ::testing::Values(FindCase{"World", 0, 0, 7}, FindCase{"world", 0, 0, 0},
                                           FindCase{"wORLD", 0, 1, 7}, FindCase{"o", 0, 0, 5},
                                           FindCase{"o", 6, 0, 8}, FindCase{"H", -3, 0, 1},
                                           FindCase{"H", 12, 0, 0}, FindCase{"d", 0, 0, 11},
                                           FindCase{"d ", 0, 0, 0}, FindCase{"", 0, 0, 0}));
// clang-format on

TEST(cStringConcat, UnsignedAddWrapsModulo2To32) {
  // The operands are added as unsigned 32-bit values and read back as signed: INT32_MAX + 1 gives
  // INT32_MIN, and INT32_MIN + INT32_MIN = 2^32 wraps to 0.
  EXPECT_EQ(cStringConcat::UnsignedAdd(INT32_MAX, 1), INT32_MIN);
  EXPECT_EQ(cStringConcat::UnsignedAdd(-1, 1), 0);
  EXPECT_EQ(cStringConcat::UnsignedAdd(5, -3), 2);
  EXPECT_EQ(cStringConcat::UnsignedAdd(INT32_MIN, INT32_MIN), 0);
}

// Invalid arguments are refused: logged in the component's log, result false or 0,
// nothing changed.
class InvalidArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    text_.Concat("abc");
    // The mark is taken after "abc" goes in, so Logged sees only what the refused calls wrote.
    logMark_ = util_test::ComponentLogMark();
  }
  void ExpectUnchanged() {
    EXPECT_EQ(text_.GetString(), "abc");
    // Capacity and chunk size are checked too, so a refused call may neither grow the buffer nor
    // change its chunk.
    EXPECT_EQ(text_.Capacity(), kChunk);
    EXPECT_EQ(text_.ChunkSize(), kChunk);
  }
  std::string Logged() const { return util_test::ComponentLogSince(logMark_); }

  cStringConcat text_;
  std::streamoff logMark_ = 0;
};

TEST_F(InvalidArguments, NegativeOffsetsAndLengthsAreRefused) {
  EXPECT_FALSE(text_.Insert(-1, "x"));
  EXPECT_FALSE(text_.Remove(-1, 1));
  EXPECT_FALSE(text_.Remove(0, -1));
  ExpectUnchanged();
  std::string log = Logged();
  // The log line names the method and gives each argument's name and value.
  EXPECT_NE(log.find("cStringConcat.Insert(iIndex=-1, sThis='x')"), std::string::npos) << log;
  EXPECT_NE(log.find("cStringConcat.Remove(iIndex=0, lLen=-1)"), std::string::npos) << log;
}

TEST_F(InvalidArguments, ChunkSizeZeroOrLessIsRefused) {
  text_.ChunkSize(0);
  text_.ChunkSize(-2);
  ExpectUnchanged();
  // The chunk size is still 32768 after the refusals, so 3 + 32768 bytes take two chunks, 65536.
  text_.Concat(std::string(kChunk, 'x'));
  EXPECT_EQ(text_.Capacity(), 2 * kChunk);
  EXPECT_NE(Logged().find("cStringConcat.ChunkSize(Value=-2)"), std::string::npos);
}

TEST_F(InvalidArguments, UnknownComparisonModeFindsNothing) {
  // Only comparison modes 0 and 1 appear in the Find cases; mode 2 returns 0 and is logged.
  EXPECT_EQ(text_.Find("a", 0, 2), 0);
  EXPECT_NE(Logged().find("cStringConcat.Find(sToFind='a', lStartIndex=0, compare=2)"), std::string::npos);
}

TEST(Handover, ReleaseHandsOutTheContentAndEmptiesTheBuilder) {
  cStringConcat text;
  text.Concat("head\r\n\r\nbody");
  // Release hands out the content and leaves the builder like a new one: length 0, capacity 0.
  EXPECT_EQ(text.Release(), "head\r\n\r\nbody");
  EXPECT_EQ(text.Length(), 0);
  EXPECT_EQ(text.Capacity(), 0);
  EXPECT_EQ(text.GetString(), "");
}

TEST(Handover, ReserveKeepsTheSizesAndAppendsWithinItMoveNothing) {
  cStringConcat text;
  text.Concat("a");
  // Reserve leaves Length and the reported Capacity as they were. The data pointer below stays the
  // same up to 100000 bytes, so the appends within the reservation moved nothing.
  text.Reserve(100000);
  EXPECT_EQ(text.Length(), 1);
  EXPECT_EQ(text.Capacity(), kChunk);
  const char* storage = text.View().data();
  text.Concat(std::string(99999, 'b'));
  EXPECT_EQ(text.View().data(), storage);
  EXPECT_EQ(text.Length(), 100000);
}

// Large buffers have their storage made present ahead of the data; that must hold for
// reserved storage, storage that moved while growing, and after the front was removed.
TEST(Handover, LargeBuffersKeepEveryByteWhileTheyFillAndMove) {
  cStringConcat text;
  std::string expected;
  auto append = [&](size_t pieces, size_t size) {
    for (size_t i = 0; i < pieces; ++i) {
      std::string piece(size, static_cast<char>('a' + expected.size() % 26));
      // Each piece's last byte is its index, so a piece copied to the wrong place breaks the
      // comparison.
      piece.back() = static_cast<char>(i);
      text.Concat(piece);
      expected += piece;
    }
  };
  // 50 × 100000 bytes fit in the 6 MiB reserved. After the front is removed, 300 × 131072 =
  // 39321600 bytes go past the reservation and move the storage. After Release, 3 × 5 MiB fill the
  // emptied builder.
  text.Reserve(6 << 20);
  append(50, 100'000);
  ASSERT_TRUE(text.Remove(0, 12345));
  expected.erase(0, 12345);
  append(300, 131'072);
  ASSERT_EQ(text.View(), expected);
  EXPECT_EQ(text.Release(), expected);
  expected.clear();
  append(3, 5 << 20);
  EXPECT_EQ(text.View(), expected);
}

}  // namespace
