/*
 * Holds an INI file as one record per line, each keeping its text and line ending apart, so Bytes
 * joins them back into the input unchanged. Classify decides each line's kind and pulls out the
 * name and value. Every lookup goes through FindSection, which gives the header index and the
 * index of the next header, then FindEntry inside those bounds. Edits go through FindOrAddSection,
 * InsertEntryLine and InsertLine, and any insert or erase moves later indices, so a Section is
 * valid only until the next edit unless its end is adjusted, as ReplaceEntries does.
 */
#include "platform/profile/ProfileText.h"

#include <algorithm>

#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"

namespace platform {
namespace {

// Strips one matching pair only: "\"a b\"" gives "a b", while a lone quote (size 1) and "'x\""
// (ends differ) come back unchanged.
std::string Unquoted(const std::string& value) {
  const bool quoted =
      value.size() >= 2 && value.front() == value.back() && (value.front() == '"' || value.front() == '\'');
  return quoted ? value.substr(1, value.size() - 2) : value;
}

}  // namespace

ProfileText::ProfileText(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t newline = bytes.find('\n', start);
    std::size_t textEnd = newline == std::string_view::npos ? bytes.size() : newline;
    std::string ending = newline == std::string_view::npos ? "" : "\n";
    // The textEnd > start check keeps an empty "\n" line from reading before its start. "a\r\nb"
    // gives "a" with "\r\n", then "b" with no ending, and "a\n" gives one line, not a trailing
    // empty one.
    if (!ending.empty() && textEnd > start && bytes[textEnd - 1] == '\r') {
      --textEnd;
      ending = "\r\n";
    }
    lines_.push_back(Classify(std::string(bytes.substr(start, textEnd - start)), ending));
    start = newline == std::string_view::npos ? bytes.size() : newline + 1;
  }
  // New lines copy the first ending found; a file with no line ending keeps the "\n" default.
  const auto withEnding = std::ranges::find_if(lines_, [](const Line& line) { return !line.ending.empty(); });
  if (withEnding != lines_.end()) newline_ = withEnding->ending;
}

ProfileText::Line ProfileText::Classify(std::string text, std::string ending) {
  Line line;
  line.text = std::move(text);
  line.ending = std::move(ending);
  const std::string_view trimmed = com::TrimBlanks(line.text);
  // A line of only blanks keeps the default Blank kind with an empty name.
  if (trimmed.empty()) return line;
  if (trimmed.front() == ';' || trimmed.front() == '#') {
    line.kind = LineKind::Comment;
  } else if (trimmed.front() == '[') {
    line.kind = LineKind::Header;
    const std::size_t close = trimmed.find(']');
    // Without a "]" the name is the rest of the line, since npos as a length means to the end. "[
    // Main ] x" gives "Main", with close at 7 and a length of 6.
    line.name = com::TrimBlanks(trimmed.substr(1, close == std::string_view::npos ? close : close - 1));
  } else {
    line.kind = LineKind::Entry;
    const std::size_t equals = trimmed.find('=');
    // "flag" gives the name "flag" with no value, and "=v" gives an empty name.
    line.name = com::TrimBlanks(trimmed.substr(0, equals));
    line.hasEquals = equals != std::string_view::npos;
    if (line.hasEquals) line.value = com::TrimBlanks(trimmed.substr(equals + 1));
  }
  return line;
}

std::string ProfileText::Bytes() const {
  std::string bytes;
  for (const Line& line : lines_) bytes += line.text + line.ending;
  return bytes;
}

// Duplicates are dropped without regard to case, and the first spelling stays: "[A]" then "[a]"
// gives just "A".
std::vector<std::string> ProfileText::SectionNames() const {
  std::vector<std::string> names;
  for (const Line& line : lines_) {
    if (line.kind != LineKind::Header) continue;
    const bool seen =
        std::ranges::any_of(names, [&](const std::string& name) { return com::SameNoCase(name, line.name); });
    if (!seen) names.push_back(line.name);
  }
  return names;
}

std::optional<std::vector<std::string>> ProfileText::KeyNames(std::string_view section) const {
  return DescribeEntries(section, [](const Line& line) { return line.name; });
}

std::optional<std::vector<std::string>> ProfileText::Entries(std::string_view section) const {
  return DescribeEntries(section,
                         [](const Line& line) { return line.hasEquals ? line.name + "=" + line.value : line.name; });
}

// Only Entry lines are described, so comments and blank lines inside the section never appear.
std::optional<std::vector<std::string>> ProfileText::DescribeEntries(std::string_view section,
                                                                     std::string (*describe)(const Line&)) const {
  const std::optional<Section> found = FindSection(section);
  if (!found) return std::nullopt;
  std::vector<std::string> descriptions;
  for (std::size_t i = found->header + 1; i < found->end; ++i) {
    if (lines_[i].kind == LineKind::Entry) descriptions.push_back(describe(lines_[i]));
  }
  return descriptions;
}

std::optional<std::string> ProfileText::Value(std::string_view section, std::string_view key) const {
  const std::optional<Section> found = FindSection(section);
  if (!found) return std::nullopt;
  const std::optional<std::size_t> entry = FindEntry(*found, key);
  if (!entry) return std::nullopt;
  return Unquoted(lines_[*entry].value);
}

void ProfileText::SetValue(std::string_view section, std::string_view key, std::string_view value) {
  const Section found = FindOrAddSection(section);
  const std::string tail = "=" + std::string(value);
  if (const std::optional<std::size_t> entry = FindEntry(found, key)) {
    // The stored spelling of the key is kept.
    Line& line = lines_[*entry];
    // The line is rebuilt and classified again, so "  Key = old" becomes "Key=new" and keeps its
    // ending.
    line = Classify(line.name + tail, line.ending);
  } else {
    InsertEntryLine(found, std::string(com::TrimBlanks(key)) + tail);
  }
}

void ProfileText::RemoveKey(std::string_view section, std::string_view key) {
  const std::optional<Section> found = FindSection(section);
  if (!found) return;
  if (const std::optional<std::size_t> entry = FindEntry(*found, key)) {
    // Only the first matching entry goes; a later duplicate key then becomes the one read.
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(*entry));
  }
}

void ProfileText::RemoveSection(std::string_view section) {
  const std::optional<Section> found = FindSection(section);
  if (!found) return;
  // Comments and blank lines up to the next header go with the header.
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(found->header),
               lines_.begin() + static_cast<std::ptrdiff_t>(found->end));
}

void ProfileText::ReplaceEntries(std::string_view section, std::span<const std::string> entries) {
  Section found = FindOrAddSection(section);
  // Walking backwards from end-1 down to header+1 means each erase shifts only lines already
  // visited. Lowering end keeps the bounds right for the inserts below.
  for (std::size_t i = found.end; i-- > found.header + 1;) {
    if (lines_[i].kind != LineKind::Entry) continue;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
    --found.end;
  }
  for (const std::string& entry : entries) {
    InsertEntryLine(found, entry);
    // Raising end lets the next insert's scan see this line, so the entries keep the order given.
    // Each string is classified like a line that was read.
    ++found.end;
  }
}

std::optional<ProfileText::Section> ProfileText::FindSection(std::string_view name) const {
  const std::string_view wanted = com::TrimBlanks(name);
  for (std::size_t header = 0; header < lines_.size(); ++header) {
    if (lines_[header].kind != LineKind::Header || !com::SameNoCase(lines_[header].name, wanted)) continue;
    std::size_t end = header + 1;
    while (end < lines_.size() && lines_[end].kind != LineKind::Header) ++end;
    return Section{header, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> ProfileText::FindEntry(const Section& section, std::string_view key) const {
  const std::string_view wanted = com::TrimBlanks(key);
  for (std::size_t i = section.header + 1; i < section.end; ++i) {
    if (lines_[i].kind == LineKind::Entry && com::SameNoCase(lines_[i].name, wanted)) return i;
  }
  return std::nullopt;
}

ProfileText::Section ProfileText::AddSection(std::string_view name) {
  // A blank line separates the new header unless the file is empty or already ends in a blank
  // line.
  if (!lines_.empty() && lines_.back().kind != LineKind::Blank) InsertLine(lines_.size(), "");
  InsertLine(lines_.size(), "[" + std::string(com::TrimBlanks(name)) + "]");
  // The new section has an empty body: its end is just past the header.
  return Section{lines_.size() - 1, lines_.size()};
}

ProfileText::Section ProfileText::FindOrAddSection(std::string_view name) {
  const std::optional<Section> found = FindSection(name);
  return found ? *found : AddSection(name);
}

void ProfileText::InsertEntryLine(const Section& section, std::string text) {
  // After the section's last non-blank line, so blank lines before the next header stay
  // where they are.
  std::size_t at = section.header + 1;
  for (std::size_t i = section.header + 1; i < section.end; ++i) {
    // Header at 0, "a=1" at 1, a blank at 2 and the next header at 3 gives at = 2.
    if (lines_[i].kind != LineKind::Blank) at = i + 1;
  }
  InsertLine(at, std::move(text));
}

void ProfileText::InsertLine(std::size_t at, std::string text) {
  // A last line without an ending gets the file's ending first, or the new text would join onto it
  // when written.
  if (at > 0 && lines_[at - 1].ending.empty()) lines_[at - 1].ending = newline_;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Classify(std::move(text), newline_));
}

}  // namespace platform
