/*
 * Implements the Variant's type reporting and the runtime's conversions between its kinds. Numeric
 * targets share one path: NumberOf turns any number-like kind, text included, into a double, and
 * RoundedTo or the range checks then narrow it. These raise Overflow, Type mismatch or Invalid use
 * of Null through the helpers below. Text goes to and from the forms in TextForms, and ChangeType
 * sends a type number to the matching To method.
 */
#include "platform/com/Variant.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "platform/com/ComErrors.h"
#include "platform/com/Object.h"
#include "platform/com/TextForms.h"
#include "platform/err/ErrObject.h"

namespace platform::com {
namespace {

// Lets one std::visit take a separate lambda for each alternative, as Type and ToText do.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Clang 14 does not deduce an aggregate's template arguments by itself.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

[[noreturn]] void TypeMismatch() { Raise(kErrTypeMismatch, ""); }
[[noreturn]] void Overflow() { Raise(kErrOverflow, ""); }
[[noreturn]] void NullUsed() { RaiseComError(kErrInvalidUseOfNull); }

// The number an error value stands for: the runtime's own number for its errors.
int32_t ErrorNumber(int32_t scode) {
  if (scode == kParamNotFound) return kErrNamedArgMissing;
  // Scodes in the 0x800A facility carry the runtime's error number in the low word, so 0x800A000D
  // gives 13.
  if ((static_cast<uint32_t>(scode) & 0xFFFF0000u) == 0x800A0000u) return scode & 0xFFFF;
  return scode;
}

double TextNumber(const std::string& text) {
  const auto number = ParseNumber(text);
  if (!number) TypeMismatch();
  return *number;
}

// The value of a number-like variant, for the numeric conversions.
double NumberOf(const Variant& v) {
  // Null is checked first so it raises 94 rather than 13. Boolean True is -1 and Empty is 0;
  // errors, objects and arrays reach the final Type mismatch.
  if (v.IsNull()) NullUsed();
  if (const auto* text = v.Get<std::string>()) return TextNumber(*text);
  if (const auto* currency = v.Get<Currency>()) return currency->ToDouble();
  if (const auto* date = v.Get<Date>()) return date->serial;
  if (const auto* boolean = v.Get<bool>()) return *boolean ? -1.0 : 0.0;
  if (const auto* i = v.Get<int16_t>()) return *i;
  if (const auto* l = v.Get<int32_t>()) return *l;
  if (const auto* s = v.Get<float>()) return *s;
  if (const auto* d = v.Get<double>()) return *d;
  if (const auto* b = v.Get<uint8_t>()) return *b;
  if (v.IsEmpty()) return 0.0;
  TypeMismatch();
}

// Whole numbers round half to even, as the runtime's integer conversions do
// (nearbyint under the default rounding mode).
template <class Integer>
Integer RoundedTo(double value) {
  const double rounded = std::nearbyint(value);
  // The negated test also catches NaN, whose comparisons are all false. Rounding comes before the
  // check, so 2.5 gives 2, 3.5 gives 4, and 32767.5 rounds to 32768 and overflows an Integer.
  if (!(rounded >= std::numeric_limits<Integer>::min() && rounded <= std::numeric_limits<Integer>::max())) {
    Overflow();
  }
  return static_cast<Integer>(rounded);
}

}  // namespace

Currency Currency::FromDouble(double value) {
  // Rounds after scaling to ten-thousandths; a NaN fails the range test below and raises Overflow.
  const double scaled = std::nearbyint(value * 10000.0);
  // 2^63 is exactly representable; anything at or beyond it does not fit.
  if (!(scaled >= -0x1p63 && scaled < 0x1p63)) Overflow();
  return Currency{static_cast<int64_t>(scaled)};
}

VarType Variant::Type() const {
  return std::visit(Overloaded{
                        [](std::monostate) { return VarType::Empty; },
                        [](NullValue) { return VarType::Null; },
                        [](ErrorValue) { return VarType::Error; },
                        [](int16_t) { return VarType::Integer; },
                        [](int32_t) { return VarType::Long; },
                        [](float) { return VarType::Single; },
                        [](double) { return VarType::Double; },
                        [](Currency) { return VarType::Currency; },
                        [](Date) { return VarType::Date; },
                        [](bool) { return VarType::Boolean; },
                        [](uint8_t) { return VarType::Byte; },
                        [](const ByteArray&) { return VarType::ByteArray; },
                        [](const std::string&) { return VarType::String; },
                        [](const ObjectRef&) { return VarType::Object; },
                        [](const VariantArray&) { return VarType::VariantArray; },
                    },
                    value_);
}

// Only the error value with kParamNotFound, the one Variant::Missing creates, counts as missing.
bool Variant::IsMissing() const {
  const auto* error = Get<ErrorValue>();
  return error && error->scode == kParamNotFound;
}

bool Variant::IsArray() const { return Get<ByteArray>() || Get<VariantArray>(); }

bool Variant::IsNumeric() const {
  switch (Type()) {
    case VarType::Empty:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Boolean:
    case VarType::Byte: return true;
    // Empty and Boolean count as numeric, Date and Null do not; a text counts when ParseNumber
    // reads it, radix forms included.
    case VarType::String: return ParseNumber(*Get<std::string>()).has_value();
    default: return false;
  }
}

// An object converts through DefaultValue's result, and a byte array becomes one character per
// byte. Null and arrays of variants raise.
std::string Variant::ToText() const {
  return std::visit(Overloaded{
                        [](std::monostate) { return std::string(); },
                        [](NullValue) -> std::string { NullUsed(); },
                        [](ErrorValue e) { return "Error " + std::to_string(ErrorNumber(e.scode)); },
                        [](int16_t i) { return std::to_string(i); },
                        [](int32_t l) { return std::to_string(l); },
                        [](float s) { return SingleText(s); },
                        [](double d) { return DoubleText(d); },
                        [](Currency c) { return CurrencyText(c.scaled); },
                        [](Date d) { return DateText(d.serial); },
                        [](bool b) { return std::string(b ? "True" : "False"); },
                        [](uint8_t b) { return std::to_string(b); },
                        [](const ByteArray& bytes) { return std::string(bytes.begin(), bytes.end()); },
                        [](const std::string& text) { return text; },
                        [](const ObjectRef& object) { return DefaultValue(object).ToText(); },
                        [](const VariantArray&) -> std::string { TypeMismatch(); },
                    },
                    value_);
}

int16_t Variant::ToInteger() const {
  // The exact kind returns unchanged, skipping the round trip through double.
  if (const auto* i = Get<int16_t>()) return *i;
  return RoundedTo<int16_t>(NumberOf(*this));
}

int32_t Variant::ToLong() const {
  if (const auto* l = Get<int32_t>()) return *l;
  return RoundedTo<int32_t>(NumberOf(*this));
}

uint8_t Variant::ToByte() const {
  if (const auto* b = Get<uint8_t>()) return *b;
  return RoundedTo<uint8_t>(NumberOf(*this));
}

float Variant::ToSingle() const {
  const double value = NumberOf(*this);
  // The fabs test covers finite doubles a float cannot hold, such as 1E39; the infinity test
  // covers ParseNumber's result for overflowing text.
  if (std::isinf(value) || std::fabs(value) > FLT_MAX) Overflow();
  return static_cast<float>(value);
}

double Variant::ToDouble() const {
  const double value = NumberOf(*this);
  // ParseNumber maps "1E400" to an infinity, which raises Overflow here; "1E-400" reads as 0 and
  // passes.
  if (std::isinf(value)) Overflow();
  return value;
}

Currency Variant::ToCurrency() const {
  if (const auto* c = Get<Currency>()) return *c;
  // A Long scales exactly in int64, with no rounding through double.
  if (const auto* l = Get<int32_t>()) return Currency{int64_t{*l} * 10000};
  return Currency::FromDouble(NumberOf(*this));
}

Date Variant::ToDate() const {
  if (const auto* d = Get<Date>()) return *d;
  double serial = 0;
  // Text goes through ParseDate, not ParseNumber. So "45000", having no '/' or '-', fails as a
  // time and raises Type mismatch.
  if (const auto* text = Get<std::string>()) {
    const auto parsed = ParseDate(*text);
    if (!parsed) TypeMismatch();
    serial = *parsed;
  } else {
    serial = NumberOf(*this);
  }
  // Numbers are range-checked too, so 3000000 raises Overflow.
  if (!InDateRange(serial)) Overflow();
  return Date{serial};
}

bool Variant::ToBoolean() const {
  if (const auto* b = Get<bool>()) return *b;
  // Currency tests its scaled integer, so even 0.0001 is True.
  if (const auto* c = Get<Currency>()) return c->scaled != 0;
  if (const auto* text = Get<std::string>()) {
    // "True" and "False" match in any letter case; any other text must read as a number or it
    // raises Type mismatch.
    if (SameNoCase(*text, "True")) return true;
    if (SameNoCase(*text, "False")) return false;
  }
  return NumberOf(*this) != 0.0;
}

ByteArray Variant::ToByteArray() const {
  if (const auto* bytes = Get<ByteArray>()) return *bytes;
  if (const auto* text = Get<std::string>()) return ByteArray(text->begin(), text->end());
  // Null raises 94 before the general mismatch.
  if (IsNull()) NullUsed();
  TypeMismatch();
}

ObjectRef Variant::ToObject() const {
  if (const auto* object = Get<ObjectRef>()) return *object;
  TypeMismatch();
}

std::string Variant::TypeName() const {
  switch (Type()) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Error: return "Error";
    case VarType::Integer: return "Integer";
    case VarType::Long: return "Long";
    case VarType::Single: return "Single";
    case VarType::Double: return "Double";
    case VarType::Currency: return "Currency";
    case VarType::Date: return "Date";
    case VarType::Boolean: return "Boolean";
    case VarType::Byte: return "Byte";
    case VarType::ByteArray: return "Byte()";
    case VarType::VariantArray: return "Variant()";
    case VarType::String: return "String";
    case VarType::Object: {
      const ObjectRef& object = *Get<ObjectRef>();
      // An empty object reference reports "Nothing".
      return object ? object->TypeName() : "Nothing";
    }
    default: return "Unknown";
  }
}

Variant ChangeType(const Variant& value, VarType type) {
  switch (type) {
    case VarType::Integer: return value.ToInteger();
    case VarType::Long: return value.ToLong();
    case VarType::Single: return value.ToSingle();
    case VarType::Double: return value.ToDouble();
    case VarType::Currency: return value.ToCurrency();
    case VarType::Date: return value.ToDate();
    case VarType::String: return value.ToText();
    case VarType::Object: return value.ToObject();
    case VarType::Boolean: return value.ToBoolean();
    case VarType::Byte: return value.ToByte();
    case VarType::ByteArray: return value.ToByteArray();
    case VarType::VariantArray:
      // An array of variants converts only from itself; a byte array does not qualify.
      if (!value.Get<VariantArray>()) TypeMismatch();
      return value;
    // Empty, Null, Error, Variant and Array come back unchanged.
    default: return value;
  }
}

}  // namespace platform::com
