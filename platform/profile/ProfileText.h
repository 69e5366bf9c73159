// An INI file held in memory as its lines: [section] headers, key=value entries,
// comments and blank lines. Edits touch only the lines they concern, so every other
// line, comment and line ending is written back byte for byte.
//
// Reading rules: names and values are trimmed of blanks and tabs; section and key
// names compare without regard to ASCII letter case; lines starting with ";" or "#"
// are comments; a line without "=" is a key with an empty value; lines before the
// first header belong to no section; of two sections or keys with the same name the
// first one is read and written.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ProfileText {
 public:
  explicit ProfileText(std::string_view bytes);

  std::string Bytes() const;

  std::vector<std::string> SectionNames() const;
  // The key names of the section in file order; nullopt when it has no header.
  std::optional<std::vector<std::string>> KeyNames(std::string_view section) const;
  // The section's entries as "key=value" (or the key alone when it has no "=").
  std::optional<std::vector<std::string>> Entries(std::string_view section) const;
  // The key's value with one pair of enclosing quotes removed; nullopt when absent.
  std::optional<std::string> Value(std::string_view section, std::string_view key) const;

  // Creates the section (at the end of the file) and the key when they are missing.
  void SetValue(std::string_view section, std::string_view key, std::string_view value);
  void RemoveKey(std::string_view section, std::string_view key);
  // Removes the header and every line up to the next header.
  void RemoveSection(std::string_view section);
  // Drops the section's entries, keeping its comments, then adds the given ones.
  void ReplaceEntries(std::string_view section, std::span<const std::string> entries);

 private:
  enum class LineKind { Blank, Comment, Header, Entry };

  struct Line {
    std::string text;    // without its line ending
    std::string ending;  // "\n", "\r\n", or empty on a last line without one
    LineKind kind = LineKind::Blank;
    std::string name;   // section name of a header, key of an entry
    std::string value;  // value of an entry
    bool hasEquals = false;
  };

  // A section: its header line and the end of its body (the next header or the end).
  struct Section {
    std::size_t header;
    std::size_t end;
  };

  static Line Classify(std::string text, std::string ending);
  std::optional<std::vector<std::string>> DescribeEntries(std::string_view section,
                                                          std::string (*describe)(const Line&)) const;
  std::optional<Section> FindSection(std::string_view name) const;
  std::optional<std::size_t> FindEntry(const Section& section, std::string_view key) const;
  Section AddSection(std::string_view name);
  Section FindOrAddSection(std::string_view name);
  void InsertEntryLine(const Section& section, std::string text);
  void InsertLine(std::size_t at, std::string text);

  std::vector<Line> lines_;
  std::string newline_ = "\n";  // the file's own line ending, used for new lines
};

}  // namespace platform
