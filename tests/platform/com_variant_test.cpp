/*
 * Tests the Variant value type and its byte images: type numbers and names, text forms, reading
 * numbers and dates from text, rounding half to even, Currency scaled by 10000, range checks, and
 * which failed conversion raises which error. Failures surface as RaisedError, which ErrorNumberOf
 * reduces to its number so case tables can compare against the ComErrors constants. ByteImage
 * turns a value into its little-endian memory image, and FromByteImage reads one back for a named
 * type, zero-filling short input and ignoring excess.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "platform/com/ByteImage.h"
#include "platform/com/ComErrors.h"
#include "platform/com/Variant.h"
#include "platform/err/ErrObject.h"

namespace platform::com {
namespace {

// The number of the error `action` raises; 0 when it raises none.
int32_t ErrorNumberOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const RaisedError& error) {
    return error.Fields().Number;
  }
  return 0;
}

TEST(VariantTypes, ReportTheRuntimeTypeNumbersAndNames) {
  struct Case {
    Variant value;
    int32_t type;
    const char* name;
  };
  // Missing has type 10 and the name Error; the array kinds report their own numbers and names
  // ending in "()".
  const Case cases[] = {
      {Variant(), 0, "Empty"},
      {Variant::Null(), 1, "Null"},
      {Variant(int16_t{1}), 2, "Integer"},
      {Variant(1), 3, "Long"},
      {Variant(1.0f), 4, "Single"},
      {Variant(1.0), 5, "Double"},
      {Variant(Currency{1}), 6, "Currency"},
      {Variant(Date{1}), 7, "Date"},
      {Variant("a"), 8, "String"},
      {Variant(ObjectRef()), 9, "Nothing"},
      {Variant::Missing(), 10, "Error"},
      {Variant(true), 11, "Boolean"},
      {Variant(uint8_t{1}), 17, "Byte"},
      {Variant(ByteArray{1}), 8209, "Byte()"},
      {Variant(VariantArray{1}), 8204, "Variant()"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<int32_t>(c.value.Type()), c.type) << c.name;
    EXPECT_EQ(c.value.TypeName(), c.name);
  }
  EXPECT_TRUE(Variant::Missing().IsMissing());
  // Only the Missing error value counts as missing; another error value does not.
  EXPECT_FALSE(Variant(ErrorValue{5}).IsMissing());
}

TEST(VariantText, GivesTheOrdinaryTextForms) {
  // Doubles print up to 15 significant digits and switch to an exponent from 1E+15 on, with at
  // least two exponent digits; negative zero prints "0". Singles keep 7 digits. Currency prints
  // scaled by 1/10000: 35000 gives 3.5 and -1 gives -0.0001, even at the int64 minimum. A Date's
  // whole part counts days and its fraction the time, 0.75 being 6:00 PM; serial 0 prints only the
  // time.
  const std::pair<Variant, const char*> cases[] = {
      {Variant(), ""},
      {Variant(3.5), "3.5"},
      {Variant(-0.25), "-0.25"},
      {Variant(1.0 / 3.0), "0.333333333333333"},
      {Variant(123456789012345.0), "123456789012345"},
      {Variant(1e15), "1E+15"},
      {Variant(1e20), "1E+20"},
      {Variant(-2.5e-7), "-2.5E-07"},
      {Variant(0.0001), "0.0001"},
      {Variant(-0.0), "0"},
      {Variant(3.1f), "3.1"},
      {Variant(16777216.0f), "1.677722E+07"},
      {Variant(int16_t{-32768}), "-32768"},
      {Variant(int32_t{2147483647}), "2147483647"},
      {Variant(uint8_t{255}), "255"},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant(Currency{35000}), "3.5"},
      {Variant(Currency{-1}), "-0.0001"},
      {Variant(Currency{std::numeric_limits<int64_t>::min()}), "-922337203685477.5808"},
      {Variant(Date{36526}), "1/1/2000"},
      {Variant(Date{36526.75}), "1/1/2000 6:00:00 PM"},
      {Variant(Date{0}), "12:00:00 AM"},
      {Variant(Date{0.5 + 1.0 / 86400}), "12:00:01 PM"},
      {Variant(Date{-1.25}), "12/29/1899 6:00:00 AM"},
      {Variant::Missing(), "Error 448"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(value.ToText(), text) << value.TypeName();
  }
  // A byte array's text is its bytes as they stand, NUL and 0xFF included.
  EXPECT_EQ(Variant(ByteArray{'a', 0, 0xFF}).ToText(), std::string("a\0\xFF", 3));
}

TEST(VariantText, DatesReadBackFromTheirTextForms) {
  // Each serial is printed, parsed back and must come within 1e-9 of a day; the list includes
  // negative serials and a time with whole seconds.
  const double serials[] = {36526.0, 36526.75, 0.25, 2958465.0, -657434.0, -657434.5, -2.75, 45000.5 + 61.0 / 86400};
  for (double serial : serials) {
    const Date date = Variant(Variant(Date{serial}).ToText()).ToDate();
    EXPECT_NEAR(date.serial, serial, 1e-9) << serial;
  }
  // A year-month-day form with 24-hour time also parses: 13:30 adds 13.5/24 of a day.
  EXPECT_DOUBLE_EQ(Variant("2000-01-02 13:30").ToDate().serial, 36527 + 13.5 / 24);
  // An impossible day, minute or hour, a missing year, words, PM after an hour above 12, and empty
  // text all give a type mismatch.
  for (const char* text : {"2/30/2000", "13:60", "1/1", "noon", "25:00", "13:00 PM", ""}) {
    EXPECT_EQ(ErrorNumberOf([&] { Variant(text).ToDate(); }), kErrTypeMismatch) << text;
  }
}

TEST(VariantNumbers, BooleanTrueIsAllOnes) {
  // True converts to -1 in every numeric kind, -10000 scaled as Currency, so it overflows Byte,
  // which has no negatives.
  EXPECT_EQ(Variant(true).ToLong(), -1);
  EXPECT_EQ(Variant(true).ToInteger(), -1);
  EXPECT_EQ(Variant(true).ToDouble(), -1.0);
  EXPECT_EQ(Variant(true).ToCurrency(), Currency{-10000});
  EXPECT_EQ(Variant(false).ToLong(), 0);
  EXPECT_EQ(ErrorNumberOf([] { Variant(true).ToByte(); }), kErrOverflow);
  // Any nonzero number is true; text reads as True or False in any letter case, or as a number.
  EXPECT_TRUE(Variant(-1).ToBoolean());
  EXPECT_TRUE(Variant(0.5).ToBoolean());
  EXPECT_TRUE(Variant(Currency{1}).ToBoolean());
  EXPECT_FALSE(Variant(0).ToBoolean());
  EXPECT_TRUE(Variant("tRUE").ToBoolean());
  EXPECT_FALSE(Variant("False").ToBoolean());
  EXPECT_TRUE(Variant("2").ToBoolean());
  EXPECT_EQ(ErrorNumberOf([] { Variant("yes").ToBoolean(); }), kErrTypeMismatch);
}

TEST(VariantNumbers, WholeNumbersRoundHalfToEven) {
  // Ties go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, while 2.51 rounds up; text,
  // Single, Currency and Date round alike, and Empty is 0.
  const std::pair<Variant, int32_t> cases[] = {
      {Variant(0.5), 0},
      {Variant(1.5), 2},
      {Variant(2.5), 2},
      {Variant(-2.5), -2},
      {Variant(3.5), 4},
      {Variant(2.51), 3},
      {Variant(-0.49), 0},
      {Variant(2.5f), 2},
      {Variant("2.5"), 2},
      {Variant(" 3.5 "), 4},
      {Variant(Currency{25000}), 2},
      {Variant(Currency{35000}), 4},
      {Variant(Date{1.5}), 2},
      {Variant(), 0},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(value.ToLong(), expected) << value.ToText();
    EXPECT_EQ(value.ToInteger(), expected) << value.ToText();
  }
  // 254.5 ties to the even 254, inside Byte range.
  EXPECT_EQ(Variant(254.5).ToByte(), 254);
}

TEST(VariantNumbers, CurrencyIsScaledByTenThousand) {
  EXPECT_EQ(Variant(3.5).ToCurrency().scaled, 35000);
  // 1.23456 scales to 12345.6 and rounds to 12346; 0.00025 scales to 2.5 and ties down to 2,
  // 0.00035 to 3.5 and up to 4.
  EXPECT_EQ(Variant(1.23456).ToCurrency().scaled, 12346);
  EXPECT_EQ(Variant(0.00025).ToCurrency().scaled, 2);  // half to even
  EXPECT_EQ(Variant(0.00035).ToCurrency().scaled, 4);
  EXPECT_EQ(Variant(2.00005).ToCurrency().scaled, 20000);
  EXPECT_EQ(Variant(123456789).ToCurrency().scaled, 1234567890000);
  EXPECT_EQ(Variant("12.34").ToCurrency().scaled, 123400);
  EXPECT_DOUBLE_EQ(Variant(Currency{12345}).ToDouble(), 1.2345);
  // 1e15 scaled by 10000 is 1e19, beyond the largest int64, so it overflows.
  EXPECT_EQ(ErrorNumberOf([] { Variant(1e15).ToCurrency(); }), kErrOverflow);
  EXPECT_EQ(ErrorNumberOf([] { Currency::FromDouble(-1e15); }), kErrOverflow);
}

TEST(VariantNumbers, TextReadsAsTheRuntimeReadsNumbers) {
  // Accepted: blanks around the number, a sign, thousands commas, a leading or trailing point, E
  // or D exponents, &H hex and &O octal; &hFFFFFFFF reads as the 32-bit pattern of -1.
  const std::pair<const char*, double> cases[] = {
      {"42", 42},       {"  -7 ", -7}, {"+3.25", 3.25},    {"1,234,567", 1234567}, {".5", 0.5}, {"1E3", 1000},
      {"2.5d-1", 0.25}, {"&H10", 16},  {"&hFFFFFFFF", -1}, {"&O17", 15},           {"5.", 5},
  };
  for (const auto& [text, number] : cases) {
    EXPECT_DOUBLE_EQ(Variant(text).ToDouble(), number) << text;
    EXPECT_TRUE(Variant(text).IsNumeric()) << text;
  }
  // Rejected as no number: empty or blank text, inner blanks, an exponent without digits, a
  // leading comma, 0x hex, hex wider than 32 bits, inf and nan, two points, two signs.
  const char* const notNumbers[] = {"",   " ",           "abc", "1 2", "1e",    ",5", "0x10",
                                    "&H", "&H100000000", "inf", "nan", "1.2.3", "--1"};
  for (const char* text : notNumbers) {
    EXPECT_EQ(ErrorNumberOf([&] { Variant(text).ToDouble(); }), kErrTypeMismatch) << text;
    EXPECT_FALSE(Variant(text).IsNumeric()) << text;
  }
  // Too large a magnitude overflows, while too small a one becomes 0 without error.
  EXPECT_EQ(ErrorNumberOf([] { Variant("1e999").ToDouble(); }), kErrOverflow);
  EXPECT_EQ(Variant("1e-999").ToDouble(), 0.0);
}

TEST(VariantNumbers, ValuesOutOfRangeOverflow) {
  // Rounding comes before the range check: 32767.5 ties to 32768 and overflows, as 2147483647.5
  // ties to 2147483648; NaN overflows too.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[] { Variant(32767.5).ToInteger(); }, "32767.5 to Integer"},
      {[] { Variant(-32768.6).ToInteger(); }, "-32768.6 to Integer"},
      {[] { Variant(40000).ToInteger(); }, "40000 to Integer"},
      {[] { Variant(2147483647.5).ToLong(); }, "2147483647.5 to Long"},
      {[] { Variant(-2147483649.0).ToLong(); }, "-2147483649 to Long"},
      {[] { Variant(std::nan("")).ToLong(); }, "NaN to Long"},
      {[] { Variant(256).ToByte(); }, "256 to Byte"},
      {[] { Variant(-1).ToByte(); }, "-1 to Byte"},
      {[] { Variant(1e39).ToSingle(); }, "1e39 to Single"},
      {[] { Variant(Currency{std::numeric_limits<int64_t>::max()}).ToLong(); }, "large Currency to Long"},
      {[] { Variant(3e6).ToDate(); }, "3e6 to Date"},
      {[] { Variant(-657435.0).ToDate(); }, "the day before 1/1/100 to Date"},
      {[] { Variant(Date{1e300}).ToText(); }, "Date 1e300 to text"},
  };
  for (const auto& [action, what] : cases) EXPECT_EQ(ErrorNumberOf(action), kErrOverflow) << what;
  // 32767.4 rounds down into range, and the exact Long minimum fits.
  EXPECT_EQ(Variant(32767.4).ToInteger(), 32767);
  EXPECT_EQ(Variant(-2147483648.0).ToLong(), std::numeric_limits<int32_t>::min());
}

TEST(VariantNumbers, NullAndNonNumbersAreRejected) {
  // Null raises invalid use of Null for text, numbers, Boolean and bytes; arrays, error values and
  // non-objects give type mismatches; an empty object reference raises kErrNoObject.
  const std::pair<std::function<void()>, int32_t> cases[] = {
      {[] { Variant::Null().ToText(); }, kErrInvalidUseOfNull},
      {[] { Variant::Null().ToLong(); }, kErrInvalidUseOfNull},
      {[] { Variant::Null().ToBoolean(); }, kErrInvalidUseOfNull},
      {[] { Variant::Null().ToByteArray(); }, kErrInvalidUseOfNull},
      {[] { Variant::Missing().ToLong(); }, kErrTypeMismatch},
      {[] { Variant(VariantArray{1}).ToLong(); }, kErrTypeMismatch},
      {[] { Variant(VariantArray{1}).ToText(); }, kErrTypeMismatch},
      {[] { Variant(ByteArray{1}).ToLong(); }, kErrTypeMismatch},
      {[] { Variant(1).ToByteArray(); }, kErrTypeMismatch},
      {[] { Variant("x").ToObject(); }, kErrTypeMismatch},
      {[] { Variant(ObjectRef()).ToText(); }, kErrNoObject},
      {[] { ChangeType(Variant("x"), VarType::Long); }, kErrTypeMismatch},
      {[] { ChangeType(Variant(1), VarType::VariantArray); }, kErrTypeMismatch},
  };
  for (const auto& [action, number] : cases) EXPECT_EQ(ErrorNumberOf(action), number);

  try {
    Variant::Null().ToText();
  } catch (const RaisedError& error) {
    EXPECT_EQ(error.Fields().Description, "Invalid use of Null");
    // Raising also leaves the same number in the shared Err() state.
    EXPECT_EQ(Err().Number, kErrInvalidUseOfNull);
  }
}

TEST(VariantNumbers, ChangeTypeConvertsToTheNamedKind) {
  // ChangeType to Variant leaves the value, Null included, as it was; to ByteArray it takes the
  // text's bytes.
  EXPECT_EQ(ChangeType(Variant("12"), VarType::Integer), Variant(int16_t{12}));
  EXPECT_EQ(ChangeType(Variant(2.5), VarType::Long), Variant(2));
  EXPECT_EQ(ChangeType(Variant(7), VarType::String), Variant("7"));
  EXPECT_EQ(ChangeType(Variant(1), VarType::Boolean), Variant(true));
  EXPECT_EQ(ChangeType(Variant("ab"), VarType::ByteArray), Variant(ByteArray{'a', 'b'}));
  EXPECT_EQ(ChangeType(Variant::Null(), VarType::Variant), Variant::Null());
  EXPECT_EQ(ChangeType(Variant(1.5), VarType::Variant), Variant(1.5));
}

TEST(ByteImages, FixedSizeKindsAreLittleEndianMemoryImages) {
  // Each fixed-size kind gives its little-endian image, Integer 0x1234 becoming 0x34 then 0x12;
  // True is two bytes of all ones, text gives its raw bytes, and Empty, Null and Variant arrays
  // give no bytes.
  const std::pair<Variant, ByteArray> cases[] = {
      {Variant(int16_t{0x1234}), {0x34, 0x12}},
      {Variant(1), {1, 0, 0, 0}},
      {Variant(-2), {0xFE, 0xFF, 0xFF, 0xFF}},
      {Variant(1.0f), {0, 0, 0x80, 0x3F}},
      {Variant(1.0), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {Variant(Currency{10000}), {0x10, 0x27, 0, 0, 0, 0, 0, 0}},
      {Variant(Date{2.0}), {0, 0, 0, 0, 0, 0, 0, 0x40}},
      {Variant(true), {0xFF, 0xFF}},
      {Variant(false), {0, 0}},
      {Variant(uint8_t{0xAB}), {0xAB}},
      {Variant(ByteArray{0, 1, 2}), {0, 1, 2}},
      {Variant(std::string("a\0\xFF", 3)), {'a', 0, 0xFF}},
      {Variant(""), {}},
      {Variant(), {}},
      {Variant::Null(), {}},
      {Variant(VariantArray{1}), {}},
  };
  for (const auto& [value, bytes] : cases) {
    EXPECT_EQ(ByteImage(value), bytes) << value.TypeName();
    // Reads the image back for every kind that has bytes except String, which the next test checks
    // on its own.
    if (!bytes.empty() && value.Type() != VarType::String) {
      EXPECT_EQ(FromByteImage(value.Type(), bytes), value) << value.TypeName();
    }
  }
}

TEST(ByteImages, ShortInputIsZeroFilledAndLongInputTakesTheFront) {
  const ByteArray one{0x01};
  // The single byte is zero-filled to four, giving 1.
  EXPECT_EQ(FromByteImage(VarType::Long, one), Variant(1));
  EXPECT_EQ(FromByteImage(VarType::Integer, ByteArray{}), Variant(int16_t{0}));
  EXPECT_EQ(FromByteImage(VarType::Double, one)->Type(), VarType::Double);
  // Boolean reads only the first two bytes: {1} gives true, {0,0,1} false because the 1 lies
  // beyond them.
  EXPECT_EQ(FromByteImage(VarType::Boolean, one), Variant(true));
  EXPECT_EQ(FromByteImage(VarType::Boolean, ByteArray{0, 0, 1}), Variant(false));
  // Bytes after the first four are ignored.
  EXPECT_EQ(FromByteImage(VarType::Long, ByteArray{1, 0, 0, 0, 9, 9}), Variant(1));
  EXPECT_EQ(FromByteImage(VarType::String, ByteArray{'h', 0, 'i'}), Variant(std::string("h\0i", 3)));
  // Object and Empty have no byte form, so no value comes back.
  EXPECT_FALSE(FromByteImage(VarType::Object, one).has_value());
  EXPECT_FALSE(FromByteImage(VarType::Empty, one).has_value());

  // Only the span handed over is read, however short.
  const ByteArray backing{1, 2, 3, 4, 5, 6, 7, 8};
  // Only the bytes 1 and 2 are read, little-endian 0x0201, and the rest is zero-filled though the
  // backing holds more.
  EXPECT_EQ(FromByteImage(VarType::Currency, std::span(backing).first(2)), Variant(Currency{0x0201}));
}

}  // namespace
}  // namespace platform::com
