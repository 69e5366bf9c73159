// Check and its messages, ErrRaise, the HTML form of a report, the first-failure
// accessors and the report as a system log entry.
#include <unistd.h>

#include <regex>

#include <gtest/gtest.h>

#include "errors/ErrorTestSupport.h"
#include "errors/HuntERR31.h"
#include "errors/ScriptedObject.h"
#include "platform/err/ErrObject.h"
#include "platform/log/SystemLog.h"

namespace {

using namespace errors_test;
using platform::com::Variant;

// Each test starts from a reset error state, so collected Check messages, the preserved error and
// the report from one test never reach the next; folder_ is a fresh temporary folder, used here as
// the place for a log socket.
class ReportOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetErrorState(); }
  TempFolder folder_;
};

// One Check input: a message whose "||" marks line breaks and whose %n marks take the parameters
// by position, with the text the collected messages must then hold.
struct CheckCase {
  const char* name;
  std::string message;
  HuntERR31::ArgList parameters;
  std::string expected;
};

TEST_F(ReportOutputsTest, check_messages_with_lines_and_parameters) {
  const CheckCase cases[] = {
      {"two lines", "a||b", {}, "a\r\nb"},
      {"values by position", "%2 of %1", {3, "x"}, "x of 3"},
      {"a single value", "only %1", 7, "only 7"},
      {"%10 is the first value and a digit", "%10", {"A"}, "A0"},
      {"a percent in a value survives", "%1 and %2", {"%2", "Z"}, "%2 and Z"},
      {"a lone percent stays", "100% of %1", {"v"}, "100% of v"},
      {"without parameters the marks stay", "%1 left", {}, "%1 left"},
      {"a value without text is empty", "x%1y", {Variant::Null()}, "xy"},
  };
  // Collected messages are cleared before each case, so the expected text holds only that case's
  // message. For "%10" with one value, %1 takes "A" and the 0 stays as a plain digit, giving "A0".
  // A value's own "%2" is not replaced a second time.
  for (const CheckCase& c : cases) {
    HuntERR31::SetCheckMessages({});
    HuntERR31::Check(false, 0, c.message, c.parameters);
    EXPECT_EQ(HuntERR31::CheckMessages(), c.expected) << c.name;
  }
}

// A holding condition adds nothing, and failed ones are joined by CRLF in call order.
TEST_F(ReportOutputsTest, check_collects_failed_conditions_only) {
  HuntERR31::Check(true, 0, "holds");
  HuntERR31::Check(false, 0, "first");
  HuntERR31::Check(false, 0, "second");
  EXPECT_EQ(HuntERR31::CheckMessages(), "first\r\nsecond");
}

// A nonzero number makes Check raise instead of collecting. The expanded text becomes the
// description, the source is fixed, help file and context pass through, and nothing is left among
// the collected messages.
TEST_F(ReportOutputsTest, check_with_a_number_raises_with_its_help) {
  try {
    HuntERR31::Check(false, 1234, "Missing %1||again", {"name"}, "app.hlp", 42);
    FAIL() << "no raise";
  } catch (const platform::RaisedError& raised) {
    EXPECT_EQ(raised.Fields().Number, 1234);
    EXPECT_EQ(raised.Fields().Source, "HuntERR.Check");
    EXPECT_EQ(raised.Fields().Description, "Missing name\r\nagain");
    EXPECT_EQ(raised.Fields().HelpFile, "app.hlp");
    EXPECT_EQ(raised.Fields().HelpContext, 42);
  }
  EXPECT_EQ(HuntERR31::CheckMessages(), "");
}

// Only the "#" message goes to GetMessage, so calls holds one name. The provider's returned text
// still gets its %1 filled with 5, and the plain message is only split at "||".
TEST_F(ReportOutputsTest, message_provider_turns_keys_into_texts) {
  auto provider = std::make_shared<ScriptedObject>(
      "clsMessages",
      std::map<std::string, ScriptedObject::MemberFunction>{
          {"GetMessage", [](std::span<Variant> args) { return Variant("Text of " + args[0].ToText() + " %1"); }}});
  HuntERR31::SetMessageProvider(provider);
  EXPECT_EQ(HuntERR31::MessageProvider(), provider);
  HuntERR31::Check(false, 0, "#NoItems", {5});
  HuntERR31::Check(false, 0, "plain||text");
  EXPECT_EQ(HuntERR31::CheckMessages(), "Text of #NoItems 5\r\nplain\r\ntext");
  EXPECT_EQ(provider->calls.size(), 1u);
}

// The text passed to ErrRaise already ends in CRLF, and the ErrorIn in the handler appends its own
// call stack line to that text instead of starting a new report.
std::string CallerOfErrRaise() {
  std::string report;
  try {
    HuntERR31::ErrRaise(kTestError, "Report built elsewhere\r\n");
  } catch (...) {
    report = HuntERR31::ErrorIn("modCaller.Run");
  }
  return report;
}

TEST_F(ReportOutputsTest, err_raise_hands_a_finished_report_to_the_next_error_in) {
  EXPECT_EQ(CallerOfErrRaise(), "Report built elsewhere\r\n" + Padded("  Call Stack: modCaller.Run() "));
  EXPECT_EQ(platform::Err().Number, kTestError);
}

// "&" is escaped before "<", ">" and the quote, so the entities those produce are not escaped
// again, while a literal "&amp;" becomes "&amp;amp;". Each space becomes &nbsp;, and each CRLF
// gets <br> in front of it.
TEST_F(ReportOutputsTest, html_escapes_in_order_and_breaks_lines) {
  HuntERR31::SetErrorReportText("a & <b> \"q\"\r\n&amp;\r\n");
  EXPECT_EQ(HuntERR31::ErrorReportHtml(), "a&nbsp;&amp;&nbsp;&lt;b&gt;&nbsp;&quot;q&quot;<br>\r\n&amp;amp;<br>\r\n");
}

// Once a failure has propagated, the first failure's texts come from the report with a trailing
// space. With a plain raise kept by ErrPreserve, they come unchanged from the preserved error.
// Replacing the report text is expected to leave the preserved number at 0.
TEST_F(ReportOutputsTest, first_failure_comes_from_the_report_once_propagated) {
  FailAtStep(10, "modTest.Inner", {}, kTestError, "InnerSource", "Inner failed");
  EXPECT_TRUE(HuntERR31::IsPropagated());
  EXPECT_EQ(HuntERR31::FirstFailureDescription(), "Inner failed ");
  EXPECT_EQ(HuntERR31::FirstFailureSource(), "InnerSource ");

  ResetErrorState();
  try {
    platform::Raise(kTestError, "PlainSource", "Plain failure");
  } catch (...) {
    HuntERR31::ErrPreserve();
  }
  EXPECT_EQ(HuntERR31::FirstFailureDescription(), "Plain failure");
  EXPECT_EQ(HuntERR31::FirstFailureSource(), "PlainSource");

  HuntERR31::SetErrorReportText("replaced\r\n");
  EXPECT_EQ(HuntERR31::ErrorReportText(), "replaced\r\n");
  EXPECT_EQ(HuntERR31::PreservedError().Number, 0);
}

TEST_F(ReportOutputsTest, event_log_entry_carries_the_whole_report) {
  SyslogReceiver syslog(folder_.Path());
  EXPECT_TRUE(HuntERR31::ErrorLogEvent());  // no report: nothing to send
  const std::string report = FailAtStep(30, "modTest.Send(sText)", "O'Brien & co");
  std::string datagram;
  EXPECT_TRUE(HuntERR31::ErrorLogEvent());
  EXPECT_EQ(syslog.NextMessage(&datagram), report);
  // Priority 11 is the user facility (1 × 8) plus the error severity (3), followed by an RFC 3164
  // timestamp, the program tag and the process id in brackets.
  const std::regex prefix(R"(^<11>[A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d errors_outputs_test\[(\d+)\]: )");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(datagram, match, prefix)) << datagram.substr(0, 80);
  EXPECT_EQ(match[1].str(), std::to_string(::getpid()));
}

// With no listener at the socket path, sending fails and gives false. The socket is set back to
// /dev/log afterwards so later tests send to the usual path.
TEST_F(ReportOutputsTest, event_log_that_cannot_be_reached_gives_false) {
  FailAtStep(30, "modTest.Send");
  platform::SetSystemLogSocket((folder_.Path() / "nobody-listens").string());
  EXPECT_FALSE(HuntERR31::ErrorLogEvent());
  platform::SetSystemLogSocket("/dev/log");
}

}  // namespace
