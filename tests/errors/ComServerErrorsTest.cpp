// ExtractComServerErrors: the extractor's text, or the reason there is none, goes into
// the next report, and the handler's error comes through untouched whatever failed.
#include <gtest/gtest.h>

#include "errors/ErrorTestSupport.h"
#include "errors/HuntERR31.h"
#include "errors/ScriptedObject.h"
#include "platform/com/ClassRegistry.h"
#include "platform/err/ErrObject.h"

namespace {

using namespace errors_test;
using platform::com::ObjectRef;
using platform::com::Variant;
using Members = std::map<std::string, ScriptedObject::MemberFunction>;

// An extractor whose Extract runs `extract`, after noting the error number it was shown.
ObjectRef Extractor(int32_t* seenNumber, ScriptedObject::MemberFunction extract) {
  // The lambda captures the pointer and the function by value, so the extractor works after
  // Extractor returns. It stores Err().Number before running extract, which lets the test check
  // which error was current when Extract ran.
  return std::make_shared<ScriptedObject>("clsExtractor",
                                          Members{{"Extract", [seenNumber, extract](std::span<Variant> args) {
                                                     *seenNumber = platform::Err().Number;
                                                     return extract(args);
                                                   }}});
}

// The lines after the call-stack line.
std::string TrailingPart(const std::string& report) {
  // Assumes the report contains a call-stack line; the result starts just past the CR LF that ends
  // that line.
  const size_t line = report.find("  Call Stack: ");
  return report.substr(report.find("\r\n", line) + 2);
}

// One extractor to try, how the report's COM Server Errors header should show it, and the block
// expected below that header.
struct ExtractCase {
  const char* name;
  Variant extractor;
  std::string extractorText;  // how the header shows the extractor
  std::string block;          // what follows the header's CR LF
};

// Registers a class whose factory returns no object, for the row that names the extractor by
// class.
TEST(ComServerErrorsTest, extraction_or_its_failure_goes_into_the_report_and_keeps_the_error) {
  const platform::com::ClassRegistrar noObject{"Test.NoExtractor", "{6C1D1E47-8E0B-4A55-9C63-0B8E3D6B2A10}",
                                               [] { return ObjectRef(); }};
  int32_t seen = 0;
  const std::string failed = "    ErrorIn failed to extract error information: ";
  // A text result is trimmed of outer whitespace and each line is indented six spaces. A raised
  // error contributes its description. A throw that is no std::exception, an empty object and a
  // class that creates nothing each give a fixed message after the shared prefix.
  const ExtractCase cases[] = {
      {"text is trimmed and indented", Extractor(&seen, [](auto) { return Variant("  first\r\n   second\r\n"); }),
       "{clsExtractor}", "      first\r\n      second\r\n"},
      {"extractor raises", Extractor(&seen, [](auto) -> Variant { platform::Raise(5, "srv", "server gone"); }),
       "{clsExtractor}", failed + "server gone"},
      {"extractor throws something that is no std::exception", Extractor(&seen, [](auto) -> Variant { throw 42; }),
       "{clsExtractor}", failed + "Invalid procedure call or argument"},
      {"extractor is an empty object", Variant(ObjectRef()), "{Nothing}",
       failed + "Object variable or With block variable not set"},
      {"class gives no object", Variant("Test.NoExtractor"), "'Test.NoExtractor'",
       failed + "ActiveX component can't create object"},
  };
  const ObjectRef server = std::make_shared<ScriptedObject>("clsServer", Members{});
  // Each row raises the same test error afresh, so the handler's error is known before the
  // extraction runs.
  for (const ExtractCase& c : cases) {
    ResetErrorState();
    seen = 0;
    std::string report;
    try {
      platform::Raise(kTestError, "TestSource", "Test failure");
    } catch (...) {
      // Whatever the extraction does, Err must still hold the test error afterwards. The trailing
      // note appears in brackets on the header that the next ErrorIn report carries.
      HuntERR31::ExtractComServerErrors(c.extractor, server, Variant(7), "note");
      EXPECT_EQ(platform::Err().Number, kTestError) << c.name;
      EXPECT_EQ(platform::Err().Description, "Test failure") << c.name;
      report = HuntERR31::ErrorIn("modTest.Run");
    }
    EXPECT_EQ(TrailingPart(report),
              "    COM Server Errors: Server={clsServer} Extractor=" + c.extractorText + "  [note]\r\n" + c.block)
        << c.name;
    EXPECT_TRUE(report.starts_with("Test failure \r\n")) << c.name;
    // Only rows holding a live object actually call Extract, so only they can have updated `seen`.
    if (c.extractor.IsObject() && c.extractor.ToObject()) {
      EXPECT_EQ(seen, kTestError) << c.name;  // the extractor saw the handler's error
    }
  }
}

}  // namespace
