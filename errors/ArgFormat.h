// How the call-stack line shows a procedure's parameter values.
#pragma once

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/com/Variant.h"

namespace HuntERR31 {

// The values a handler hands over: a braced list {a, b}, a single value, or nothing
// (which counts as one absent value, as an omitted optional argument does).
class ArgList {
 public:
  ArgList() : values_{platform::com::Variant::Missing()} {}
  ArgList(std::initializer_list<platform::com::Variant> values) : values_(values) {}

  // A single value; a single list of variants counts as that list (a byte array stays
  // one value).
  template <class T>
    requires(std::constructible_from<platform::com::Variant, T> &&
             !std::same_as<std::remove_cvref_t<T>, ArgList>)
  ArgList(T&& value) {
    platform::com::Variant single(std::forward<T>(value));
    if (const auto* list = single.Get<platform::com::VariantArray>()) {
      values_ = *list;
    } else {
      values_.push_back(std::move(single));
    }
  }

  const std::vector<platform::com::Variant>& Values() const { return values_; }

 private:
  std::vector<platform::com::Variant> values_;
};

// The text of one value: quoted text and dates, numbers as they print, "{Empty}",
// "{Null}", "{Array}", "{TypeName}" for objects, empty text for an omitted argument,
// "{?}" for anything else or when the value cannot be shown.
std::string FormatValue(const platform::com::Variant& value);

// "name=value, name=value" for the comma-separated names and the values in order.
// Values longer than 40 characters or spread over lines show as "{Text}" and go in
// full into the thread's LongValues block. Values that carry secrets of the procedure
// named show as '***'.
std::string FormatArgList(std::string_view names, const ArgList& values,
                          std::string_view procedureName = {});

// Puts each tag of a quoted XML text on its own line, indented two blanks per level;
// the text unquoted and unindented when its tags do not nest.
std::string IndentXml(std::string_view quotedXml);

}  // namespace HuntERR31
