// modINI: INI files through the private-profile functions, and two parsers for INI
// text already in memory. Section and key names match without regard to case; in the
// single-key readers and the parsers "//" starts a comment that is dropped.
// Every routine logs its failures to the launcher's log and returns what it held.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace modINI {

// The key's value, trimmed; defaultValue when it is empty. Empty text (not the default)
// when the file does not exist.
std::string ReadINI(const std::string& iniFilePath, const std::string& strsection, const std::string& strKey,
                    const std::string& defaultValue);

// Writes the key, creating the file and the section when missing. An absent value
// (std::nullopt) removes the key; empty text writes "key=".
bool WriteINI(const std::string& iniFilePath, const std::string& strsection, const std::string& strKey,
              const std::optional<std::string>& strkeyvalue);

// The section's entries ("key=value"), each followed by a NUL; empty without the file.
std::string ReadINISection(const std::string& iniFilePath, const std::string& strsection);

// Replaces the section's entries with strSectionvalue ("key=value" texts separated by
// NULs).
bool WriteINISection(const std::string& iniFilePath, const std::string& strsection, const std::string& strSectionvalue);

bool removeINISection(const std::string& iniFilePath, const std::string& strsection);

// Fills the list with the section names (the list ends with one empty entry); false,
// with the list untouched, when there are none.
bool EnumerateAllSections(const std::string& iniFilePath, std::vector<std::string>& sSections);

// The same for the key names of Section.
bool EnumerateAllKeys(const std::string& iniFilePath, const std::string& Section, std::vector<std::string>& sKeys);

// The value after the first "strKey=" in the text (which also matches the end of a
// longer key), up to the next CR LF; defaultValue when it is empty or missing.
std::string ParseSectionByToken(const std::string& SectionString, const std::string& strKey,
                                const std::string& defaultValue);

// Finds "Token=" in fromStr and fills value; with a section name, fromStr is first cut
// down to that section (also when the token is then not found).
bool ParseByToken(std::string& fromStr, const std::string& Token, std::string& value, const std::string& section);

}  // namespace modINI
