// Variant: a value of any of the kinds the system's late-bound calls, events and
// socket data carry, with the runtime's type numbers and conversions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::com {

class Object;
using ObjectRef = std::shared_ptr<Object>;

// The runtime's type numbers, as VarType reports them.
enum class VarType : int32_t {
  Empty = 0,
  Null = 1,
  Integer = 2,  // 16-bit
  Long = 3,     // 32-bit
  Single = 4,
  Double = 5,
  Currency = 6,
  Date = 7,
  String = 8,
  Object = 9,
  Error = 10,
  Boolean = 11,
  Variant = 12,
  Byte = 17,
  Array = 8192,
  ByteArray = 8192 + 17,     // 8209
  VariantArray = 8192 + 12,  // 8204
};

// A 64-bit integer scaled by 10,000.
struct Currency {
  int64_t scaled = 0;
  static Currency FromDouble(double value);
  double ToDouble() const { return static_cast<double>(scaled) / 10000.0; }
  bool operator==(const Currency&) const = default;
};

// A date as the runtime keeps it: days since 30 December 1899, time as the fraction.
struct Date {
  double serial = 0;
  bool operator==(const Date&) const = default;
};

// An error value; DISP_E_PARAMNOTFOUND marks an omitted optional argument.
struct ErrorValue {
  int32_t scode = 0;
  bool operator==(const ErrorValue&) const = default;
};
inline constexpr int32_t kParamNotFound = static_cast<int32_t>(0x80020004u);

struct NullValue {
  bool operator==(const NullValue&) const = default;
};

using ByteArray = std::vector<uint8_t>;

class Variant;
using VariantArray = std::vector<Variant>;

class Variant {
 public:
  Variant() = default;  // Empty
  Variant(NullValue) : value_(NullValue{}) {}
  Variant(ErrorValue e) : value_(e) {}
  Variant(int16_t v) : value_(v) {}
  Variant(int32_t v) : value_(v) {}
  Variant(float v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(Currency v) : value_(v) {}
  Variant(Date v) : value_(v) {}
  Variant(bool v) : value_(v) {}
  Variant(uint8_t v) : value_(v) {}
  Variant(ByteArray v) : value_(std::move(v)) {}
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(const char* v) : value_(std::string(v)) {}
  Variant(ObjectRef v) : value_(std::move(v)) {}
  Variant(VariantArray v) : value_(std::move(v)) {}

  static Variant Null() { return Variant(NullValue{}); }
  static Variant Missing() { return Variant(ErrorValue{kParamNotFound}); }

  VarType Type() const;
  bool IsEmpty() const { return Type() == VarType::Empty; }
  bool IsNull() const { return Type() == VarType::Null; }
  bool IsMissing() const;  // an error value with DISP_E_PARAMNOTFOUND
  bool IsObject() const { return Type() == VarType::Object; }
  bool IsArray() const;    // a byte array or an array of variants
  bool IsNumeric() const;  // a number, or a text that reads as one

  // The stored value of the exact kind; nullptr when the variant holds another kind.
  template <class T>
  const T* Get() const {
    return std::get_if<T>(&value_);
  }
  template <class T>
  T* Get() {
    return std::get_if<T>(&value_);
  }

  // The runtime's conversions (CStr, CInt, CLng, CSng, CDbl, CCur, CDate, CBool, CByte).
  // A value that cannot be converted raises 13 "Type mismatch"; one outside the
  // target's range raises 6 "Overflow"; Null raises 94 "Invalid use of Null".
  std::string ToText() const;
  int16_t ToInteger() const;
  int32_t ToLong() const;
  float ToSingle() const;
  double ToDouble() const;
  Currency ToCurrency() const;
  Date ToDate() const;
  bool ToBoolean() const;
  uint8_t ToByte() const;
  ByteArray ToByteArray() const;  // a byte array as is; text one byte per character
  ObjectRef ToObject() const;     // an object (possibly none); anything else is 13

  // The type name the runtime's TypeName gives ("Long", "String", "Nothing", ...).
  std::string TypeName() const;

  bool operator==(const Variant&) const = default;

 private:
  std::variant<std::monostate, NullValue, ErrorValue, int16_t, int32_t, float, double, Currency, Date, bool, uint8_t,
               ByteArray, std::string, ObjectRef, VariantArray>
      value_;
};

// The value converted to `type` by the conversions above; VarType::Variant and the
// kinds without a conversion leave it as it is.
Variant ChangeType(const Variant& value, VarType type);

}  // namespace platform::com
