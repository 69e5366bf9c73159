// How the call-stack line shows a procedure's parameter values.
#pragma once

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "errors/Secret.h"
#include "platform/com/Variant.h"

namespace HuntERR31 {

// One value a handler hands over: any value, or a secret.
class ArgValue {
 public:
  template <class T>
  requires(std::constructible_from<platform::com::Variant, T> && !std::same_as<std::remove_cvref_t<T>, ArgValue>)
      ArgValue(T&& value)
      : value_(std::forward<T>(value)) {}
  ArgValue(const Secret&) : secret_(true) {}

  const platform::com::Variant& Value() const { return value_; }
  bool IsSecret() const { return secret_; }

 private:
  platform::com::Variant value_;
  bool secret_ = false;
};

// The values a handler hands over: a braced list {a, b}, a single value, or nothing
// (which counts as one absent value, as an omitted optional argument does).
class ArgList {
 public:
  ArgList() : values_{platform::com::Variant::Missing()} {}
  ArgList(std::initializer_list<ArgValue> values) : values_(values) {}
  ArgList(const Secret& secret) : values_{secret} {}

  // A single value; a single list of variants counts as that list (a byte array stays
  // one value).
  template <class T>
  requires(std::constructible_from<platform::com::Variant, T> && !std::same_as<std::remove_cvref_t<T>, ArgList>)
      ArgList(T&& value) {
    platform::com::Variant single(std::forward<T>(value));
    if (const auto* list = single.Get<platform::com::VariantArray>()) {
      values_.assign(list->begin(), list->end());
    } else {
      values_.push_back(std::move(single));
    }
  }

  const std::vector<ArgValue>& Values() const { return values_; }

 private:
  std::vector<ArgValue> values_;
};

// The text of one value: quoted text and dates, numbers as they print, "{Empty}",
// "{Null}", "{Array}", "{TypeName}" for objects, empty text for an omitted argument,
// "{?}" for anything else or when the value cannot be shown. A text shows the values of
// its authorization lines as "***".
std::string FormatValue(const platform::com::Variant& value);

// "name=value, name=value" for the comma-separated names and the values in order.
// Values longer than 40 characters or spread over lines show as "{Text}" and go in
// full into the thread's LongValues block. A secret shows as '***'.
std::string FormatArgList(std::string_view names, const ArgList& values);

// Puts each tag of a quoted XML text on its own line, indented two blanks per level;
// the text unquoted and unindented when its tags do not nest.
std::string IndentXml(std::string_view quotedXml);

}  // namespace HuntERR31
