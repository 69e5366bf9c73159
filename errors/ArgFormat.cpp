/*
 * Formats a procedure's parameter values for the call-stack line. FormatArgList empties the
 * thread's longValues block, then pairs each value with its name. ArgumentText shows each value
 * through FormatValue, or as the secret mark, and keeps it inline when it is short. A longer value
 * becomes "{Text}" and is appended to longValues, cut at 4096 characters; values whose name starts
 * with "xml" are indented by IndentXml first.
 */
#include "errors/ArgFormat.h"

#include "errors/ErrorState.h"
#include "platform/com/TextFunctions.h"

namespace HuntERR31 {
namespace {

using platform::com::ReplaceAll;
using platform::com::Split;
using platform::com::Variant;
using platform::com::VarType;

// A value of at most 40 characters with no line break stays on the call-stack line.
constexpr size_t kLongestInlineValue = 40;
// Six blanks go before every line of a long value, including lines inside it, through the
// ReplaceAll in AddLongValue.
constexpr std::string_view kLongValueIndent = "      ";
// A long value is shown in part: a failing 100 MB body must not be copied into the log.
constexpr size_t kLongestShownValue = 4096;

// The first 4 KiB of a longer text, then a line saying how much was left out.
std::string ShownPart(std::string_view text) {
  // A 5,000-character text keeps 4,096 and ends with "(904 more characters left out)".
  if (text.size() <= kLongestShownValue) return std::string(text);
  return std::string(text.substr(0, kLongestShownValue)) + "\r\n(" + std::to_string(text.size() - kLongestShownValue) +
         " more characters left out)";
}

void AddLongValue(std::string_view name, std::string_view text) {
  std::string& longValues = State().longValues;
  // Blocks are separated by a line break, and each starts with "    Value Of name:".
  if (!longValues.empty()) longValues += "\r\n";
  longValues += "    Value Of ";
  longValues += name;
  longValues += ":\r\n";
  longValues += kLongValueIndent;
  longValues += ReplaceAll(ShownPart(text), "\r\n", "\r\n" + std::string(kLongValueIndent));
}

// A secret shows as a text would, in quotes.
std::string ShownValue(const ArgValue& value) {
  return value.IsSecret() ? "'" + std::string(kShownSecret) + "'" : FormatValue(value.Value());
}

std::string ArgumentText(std::string_view name, const ArgValue& value) {
  std::string text = ShownValue(value);
  if (text.size() <= kLongestInlineValue && text.find("\r\n") == std::string::npos) return text;
  // This applies only to a quoted text whose first character after the quote is "<"; IndentXml
  // strips the quotes.
  if (name.starts_with("xml") && text.starts_with("'<")) text = IndentXml(text);
  AddLongValue(name, text);
  return "{Text}";
}

}  // namespace

std::string FormatValue(const Variant& value) {
  try {
    // Arrays are caught before the type switch, and any exception from ToText or TypeName yields
    // "{?}".
    if (value.IsArray()) return "{Array}";
    switch (value.Type()) {
      case VarType::Empty: return "{Empty}";
      case VarType::Null: return "{Null}";
      case VarType::Integer:
      case VarType::Long:
      case VarType::Single:
      case VarType::Double:
      case VarType::Currency:
      case VarType::Boolean:
      case VarType::Byte: return value.ToText();  // the runtime's forms, not regional ones
      case VarType::Date: return "'" + value.ToText() + "'";
      case VarType::String: return "'" + MaskedHeaderLines(value.ToText()) + "'";
      case VarType::Object: return "{" + value.TypeName() + "}";
      case VarType::Error: return "";
      default: return "{?}";
    }
  } catch (...) {
    return "{?}";
  }
}

std::string FormatArgList(std::string_view names, const ArgList& values) {
  // Emptied at the start, so the block holds only this list's long values.
  State().longValues.clear();
  const std::vector<std::string_view> pieces = Split(names, ',');
  std::string result;
  for (size_t i = 0; i < values.Values().size(); ++i) {
    // Values beyond the given names show with no "name=" part.
    const std::string_view name = i < pieces.size() ? pieces[i] : std::string_view{};
    const std::string text = ArgumentText(name, values.Values()[i]);
    if (i > 0) result += ", ";
    if (!name.empty()) {
      result += name;
      result += '=';
    }
    result += text;
  }
  return result;
}

std::string IndentXml(std::string_view quotedXml) {
  // A text too short to carry both quotes counts as empty.
  const std::string_view xml = quotedXml.size() >= 2 ? quotedXml.substr(1, quotedXml.size() - 2) : std::string_view{};
  const std::vector<std::string_view> pieces = Split(xml, '<');
  std::string result(pieces.front());
  int depth = 0;
  for (size_t i = 1; i < pieces.size(); ++i) {
    const std::string_view tag = pieces[i];
    int indent = depth;
    // A closing tag lowers the depth before indenting, so it lines up with its opening tag:
    // "<a><b/></a>" gives "<a>", "  <b/>", "</a>" on three lines.
    if (tag.starts_with('/')) {
      // More closing tags than opening ones: the unquoted text is returned as it came.
      if (--depth < 0) return std::string(xml);
      indent = depth;
    } else if (tag.find("/>") == std::string_view::npos) {
      ++depth;
    }
    // No line break goes before the first tag, so a text starting with "<" does not begin with an
    // empty line.
    if (i > 1) result += "\r\n";
    result.append(2 * static_cast<size_t>(indent), ' ');
    result += '<';
    result += tag;
  }
  return result;
}

}  // namespace HuntERR31
