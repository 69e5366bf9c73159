// An INI file as a user or another program may have left it: the reading, an edit that
// must keep every other line byte for byte, and the launcher's parsers of INI text.
#include <string>

#include "fuzz/FuzzInput.h"
#include "launcher/modINI.h"
#include "platform/profile/ProfileText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzzing::AsText(data, size);
  platform::ProfileText ini(bytes);
  fuzzing::Expect(ini.Bytes() == bytes, "an unedited file written back differently");
  for (const std::string& section : ini.SectionNames()) {
    for (const std::string& key : ini.KeyNames(section).value_or(std::vector<std::string>{})) {
      fuzzing::Expect(ini.Value(section, key).has_value(), "a listed key without a value");
    }
    ini.Entries(section);
  }
  ini.SetValue("Fuzz", "key", "value");
  fuzzing::Expect(platform::ProfileText(ini.Bytes()).Value("Fuzz", "key") == "value", "a written value lost");
  ini.RemoveSection("Fuzz");

  std::string text(bytes);
  std::string value;
  modINI::ParseSectionByToken(text, "key", "default");
  modINI::ParseByToken(text, "key", value, "section");
  return 0;
}
