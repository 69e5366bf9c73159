/*
 * Reads and writes INI values, whole sections, and lists of section and key names through the
 * platform private-profile calls, and picks key values out of section text already held in memory.
 * The readers return empty text or false when the file does not exist, without calling the
 * platform at all. Every public routine catches any exception, passes its name and arguments to
 * HuntERR31, calls ErrorExit with the launcher log file, and returns the result reached so far. A
 * value may end with a comment after "//", which the readers strip. The parsers look for "key="
 * with letter case aside and read up to the next CR LF.
 */
#include "launcher/modINI.h"

#include "errors/HuntERR31.h"
#include "launcher/AppPaths.h"
#include "launcher/mdFileApi.h"
#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"
#include "platform/com/Variant.h"
#include "platform/err/ErrObject.h"
#include "platform/profile/PrivateProfile.h"

namespace modINI {
namespace {

using platform::com::FindNoCase;
using platform::com::Trim;
using platform::com::Variant;

constexpr std::string_view kCommentStart = "//";
// Lines in section text are taken to end with CR LF.
constexpr std::string_view kLineEnd = "\r\n";

// The text before the first "//", trimmed; the text as it is when it has none.
std::string WithoutComment(std::string value) {
  // The cut is made at the first "//" anywhere in the value: "12 // px" gives "12". Text with no
  // "//" keeps its blanks.
  const std::size_t comment = value.find(kCommentStart);
  return comment == std::string::npos ? value : Trim(std::string_view(value).substr(0, comment));
}

// Where the value of the first "token=" in the text starts; npos when there is none.
std::size_t ValueStart(std::string_view text, const std::string& token) {
  // For token "Width" in "width=800\r\n", found is 0, so the value starts at 6.
  const std::size_t found = FindNoCase(text, token + "=");
  return found == std::string_view::npos ? found : found + token.size() + 1;
}

// The value from its start up to the next CR LF, without its comment.
std::string ValueAt(std::string_view text, std::size_t start) {
  const std::size_t end = text.find(kLineEnd, start);
  // When no CR LF follows, end is npos, and substr then takes the rest of the text.
  return WithoutComment(std::string(text.substr(start, end - start)));
}

// Fills the list from names each ended by a NUL (so the list ends with one empty
// entry); false, with the list untouched, when there are none.
bool FillFromNames(const std::string& names, std::vector<std::string>& list) {
  if (names.empty()) return false;
  // "a\0b\0" gives "a", "b" and a final empty entry, which stays in the list.
  const auto pieces = platform::com::Split(names, '\0');
  list.assign(pieces.begin(), pieces.end());
  return true;
}

// Wraps the list so that it can go into the error report.
Variant ListValue(const std::vector<std::string>& list) {
  return Variant(platform::com::VariantArray(list.begin(), list.end()));
}

// A missing value is reported as Null, which keeps it apart from empty text.
Variant OptionalValue(const std::optional<std::string>& value) { return value ? Variant(*value) : Variant::Null(); }

}  // namespace

std::string ReadINI(const std::string& iniFilePath, const std::string& strsection, const std::string& strKey,
                    const std::string& defaultValue) {
  std::string result;
  try {
    platform::ErrorSteps step;
    step = 10;
    // A missing file gives empty text, not defaultValue.
    if (!mdFileApi::FileExists(iniFilePath)) return result;
    step = 20;
    // The key is lowercased before the lookup; the section name is passed as given.
    result = Trim(platform::GetPrivateProfileString(strsection, platform::com::LowerCase(strKey), "", iniFilePath));
    step = 30;
    // The default replaces an empty value only; a value that is all comment stays empty.
    result = result.empty() ? defaultValue : WithoutComment(result);
  } catch (...) {
    HuntERR31::ErrorIn("modINI.ReadINI(iniFilePath,strsection,strKey,defaultValue)",
                       {iniFilePath, strsection, strKey, defaultValue});
    HuntERR31::ErrorExit(qartodeck::LauncherLogFile());
  }
  return result;
}

bool WriteINI(const std::string& iniFilePath, const std::string& strsection, const std::string& strKey,
              const std::optional<std::string>& strkeyvalue) {
  bool result = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    result = platform::WritePrivateProfileString(strsection, strKey, strkeyvalue, iniFilePath);
  } catch (...) {
    HuntERR31::ErrorIn("modINI.WriteINI(iniFilePath,strsection,strKey,strkeyvalue)",
                       {iniFilePath, strsection, strKey, OptionalValue(strkeyvalue)});
    HuntERR31::ErrorExit(qartodeck::LauncherLogFile());
  }
  return result;
}

std::string ReadINISection(const std::string& iniFilePath, const std::string& strsection) {
  std::string result;
  try {
    platform::ErrorSteps step;
    step = 10;
    if (!mdFileApi::FileExists(iniFilePath)) return result;
    step = 20;
    // The whole section text is trimmed at both ends, as one text.
    result = Trim(platform::GetPrivateProfileSection(strsection, iniFilePath));
  } catch (...) {
    HuntERR31::ErrorIn("modINI.ReadINISection(iniFilePath,strsection)", {iniFilePath, strsection});
    HuntERR31::ErrorExit(qartodeck::LauncherLogFile());
  }
  return result;
}

bool WriteINISection(const std::string& iniFilePath, const std::string& strsection,
                     const std::string& strSectionvalue) {
  bool result = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    result = platform::WritePrivateProfileSection(strsection, strSectionvalue, iniFilePath);
  } catch (...) {
    HuntERR31::ErrorIn("modINI.WriteINISection(iniFilePath,strsection,strSectionvalue)",
                       {iniFilePath, strsection, strSectionvalue});
    HuntERR31::ErrorExit(qartodeck::LauncherLogFile());
  }
  return result;
}

bool removeINISection(const std::string& iniFilePath, const std::string& strsection) {
  bool result = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    result = platform::WritePrivateProfileString(strsection, std::nullopt, std::nullopt, iniFilePath);
    step = 20;
    if (result) {
      // The second call, with every argument empty, is made only after the first one succeeds, and
      // its own result is ignored.
      platform::WritePrivateProfileString(std::nullopt, std::nullopt, std::nullopt, iniFilePath);
    }
  } catch (...) {
    HuntERR31::ErrorIn("modINI.removeINISection(iniFilePath,strsection)", {iniFilePath, strsection});
    HuntERR31::ErrorExit(qartodeck::LauncherLogFile());
  }
  return result;
}

bool EnumerateAllSections(const std::string& iniFilePath, std::vector<std::string>& sSections) {
  bool result = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    // A missing file returns false and leaves the list as it was.
    if (!mdFileApi::FileExists(iniFilePath)) return result;
    step = 20;
    // The list gets every name plus the empty entry after the last NUL.
    result = FillFromNames(platform::GetPrivateProfileString(std::nullopt, std::nullopt, "", iniFilePath), sSections);
  } catch (...) {
    HuntERR31::ErrorIn("modINI.EnumerateAllSections(iniFilePath,sSections)", {iniFilePath, ListValue(sSections)});
    HuntERR31::ErrorExit(qartodeck::LauncherLogFile());
  }
  return result;
}

bool EnumerateAllKeys(const std::string& iniFilePath, const std::string& Section, std::vector<std::string>& sKeys) {
  bool result = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    // A missing file returns false and leaves sKeys as it was.
    if (!mdFileApi::FileExists(iniFilePath)) return result;
    step = 20;
    result = FillFromNames(platform::GetPrivateProfileString(Section, std::nullopt, "", iniFilePath), sKeys);
  } catch (...) {
    HuntERR31::ErrorIn("modINI.EnumerateAllKeys(iniFilePath,Section,sKeys)", {iniFilePath, Section, ListValue(sKeys)});
    HuntERR31::ErrorExit(qartodeck::LauncherLogFile());
  }
  return result;
}

std::string ParseSectionByToken(const std::string& SectionString, const std::string& strKey,
                                const std::string& defaultValue) {
  std::string result;
  try {
    platform::ErrorSteps step;
    step = 10;
    const std::size_t start = ValueStart(SectionString, strKey);
    step = 20;
    if (start != std::string::npos) result = ValueAt(SectionString, start);
    step = 30;
    if (result.empty()) result = defaultValue;
  } catch (...) {
    HuntERR31::ErrorIn("modINI.ParseSectionByToken(SectionString,strKey,defaultValue)",
                       {SectionString, strKey, defaultValue});
    HuntERR31::ErrorExit(qartodeck::LauncherLogFile());
  }
  return result;
}

// When a section is given, fromStr itself is cut down to that section. With
// "x=1\r\n[A]\r\nk=2\r\n[B]\r\nk=3", section "A" and Token "k", fromStr becomes "[A]\r\nk=2" and
// value becomes "2".
bool ParseByToken(std::string& fromStr, const std::string& Token, std::string& value, const std::string& section) {
  bool result = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    // Cleared first, so every false result leaves value empty.
    value.clear();
    step = 20;
    if (!section.empty()) {
      const std::size_t header = FindNoCase(fromStr, "[" + section + "]");
      // A missing header returns false and leaves fromStr unchanged.
      if (header == std::string::npos) return result;
      fromStr.erase(0, header);
      // The section ends before the next line that starts with "["; with no such line, it runs to
      // the end of the text.
      const std::size_t nextHeader = fromStr.find(std::string(kLineEnd) + "[", 1);
      if (nextHeader != std::string::npos) fromStr.erase(nextHeader);
    }
    step = 30;
    const std::size_t start = ValueStart(fromStr, Token);
    // True as soon as the key is found, even when its value is empty or all comment.
    result = start != std::string::npos;
    step = 40;
    if (result) value = ValueAt(fromStr, start);
  } catch (...) {
    HuntERR31::ErrorIn("modINI.ParseByToken(fromStr,Token)", {fromStr, Token});
    HuntERR31::ErrorExit(qartodeck::LauncherLogFile());
  }
  return result;
}

}  // namespace modINI
