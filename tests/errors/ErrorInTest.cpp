// Reports that ErrorIn builds for representative failures, checked to the character.
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <thread>

#include <gtest/gtest.h>

#include "errors/ErrorTestSupport.h"
#include "errors/HuntERR31.h"
#include "platform/err/ErrObject.h"

namespace {

using namespace errors_test;
using HuntERR31::ArgList;
using platform::com::Variant;

// Sets the app identity so every head shows App='TestApp:1.2'.
class ErrorInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetErrorState();
    HuntERR31::SetAppIdentity("TestApp", "1.2");
  }
};

// The expected head has Time='T' and Computer='C', as Normalised gives. ADO-version is '?' with no
// db object. The call-stack line is 46 characters, so 54 dashes pad it to 100.
TEST_F(ErrorInTest, failure_at_step_40_of_form_load_gives_head_and_one_call_stack_line) {
  const std::string report = FailAtStep(40, "frmMain.Form_Load");
  EXPECT_EQ(Normalised(report),
            "Test failure \r\n"
            "  Time='T' App='TestApp:1.2' ADO-version='?' Computer='C' \r\n"
            "  Method: frmMain.Form_Load \r\n"
            "  Number: -2147220804 = &H800402BC = vbObjectError + 700 = ERRMAP_APP_FIRST - 4498 \r\n"
            "  Source: TestSource \r\n"
            "  Description: Test failure\r\n"
            "  Call Stack: frmMain.Form_Load()  at Line 40 " +
                std::string(54, '-') + "\r\n");
  // ErrorReportText keeps the last report built on this thread.
  EXPECT_EQ(HuntERR31::ErrorReportText(), report);
}

TEST_F(ErrorInTest, head_names_this_computer_and_the_time_as_mm_dd_yy) {
  std::array<char, 256> host{};
  // The array starts zeroed and one byte is held back, so the name stays terminated.
  ASSERT_EQ(gethostname(host.data(), host.size() - 1), 0);
  const std::string report = FailAtStep(10, "frmMain.Form_Load");
  EXPECT_NE(report.find("Computer='" + std::string(host.data()) + "'"), std::string::npos);
  EXPECT_NE(Normalised(report).find("Time='T'"), std::string::npos) << report;
}

// At step 0 the "at Line" part is left out, and the single value 12 pairs with requestID.
TEST_F(ErrorInTest, failure_before_the_first_numbered_step_omits_the_line) {
  EXPECT_EQ(CallStackPart(FailAtStep(0, "CSocket.Accept(requestID)", 12)),
            Padded("  Call Stack: CSocket.Accept(requestID=12) "));
}

// This line is 14 + 2 + 120 + 2 + 13 = 151 characters, past 100, so it gets no dashes and is not
// shortened.
TEST_F(ErrorInTest, call_stack_line_longer_than_100_characters_is_not_cut) {
  const std::string name(120, 'p');
  const std::string line = "  Call Stack: m." + name + "()  at Line 10 \r\n";
  EXPECT_EQ(CallStackPart(FailAtStep(10, "m." + name)), line);
}

// The inline limit counts the quotes: 38 characters give 40 and stay inline, 39 give 41 and become
// {Text} with a Value Of block indented six spaces. Text with CR LF goes below too, each line
// indented.
TEST_F(ErrorInTest, text_of_41_characters_moves_below_the_line_and_40_stays_inline) {
  const std::string inline38(38, 'a');  // 40 with its quotes
  const std::string long39(39, 'b');    // 41 with its quotes
  const std::string report =
      FailAtStep(20, "cStringConcat.Concat(sShort,sLong,sLines)", {inline38, long39, std::string("first\r\nsecond")});
  EXPECT_EQ(CallStackPart(report), Padded("  Call Stack: cStringConcat.Concat(sShort='" + inline38 +
                                          "', sLong={Text}, sLines={Text})  at Line 20 ") +
                                       "    Value Of sLong:\r\n"
                                       "      '" +
                                       long39 +
                                       "'\r\n"
                                       "    Value Of sLines:\r\n"
                                       "      'first\r\n"
                                       "      second'\r\n");
}

// Shown text is capped at 4096 including the opening quote: the quote and 4095 characters, then
// the count left out. Here that is 4095 + 2 + 1048576 + 2 - 4096 = 1046579. A value of exactly
// 4096 with quotes is shown whole, yet still below the line.
TEST_F(ErrorInTest, value_over_4_kib_is_shown_in_part_with_the_count_left_out) {
  const std::string body = std::string(4095, 'x') + "yz" + std::string(1 << 20, 'w');
  const std::string exactly = std::string(4094, 'e');  // 4096 with its quotes
  const std::string report = FailAtStep(30, "m.P(strBody,strExact)", {body, exactly});
  EXPECT_EQ(CallStackPart(report), Padded("  Call Stack: m.P(strBody={Text}, strExact={Text})  at Line 30 ") +
                                       "    Value Of strBody:\r\n"
                                       "      '" +
                                       std::string(4095, 'x') +
                                       "\r\n"
                                       "      (" +
                                       std::to_string(body.size() + 2 - 4096) +
                                       " more characters left out)\r\n"
                                       "    Value Of strExact:\r\n"
                                       "      '" +
                                       exactly + "'\r\n");
}

// Both values are equal, so the parameter name alone decides that xmlDoc is laid out by tag while
// strXml stays quoted on one line.
TEST_F(ErrorInTest, long_xml_argument_is_written_indented_by_tag) {
  const std::string xml = "<root><item>one</item><item>two</item></root>";
  const std::string report = FailAtStep(10, "m.P(xmlDoc,strXml)", {xml, xml});
  EXPECT_EQ(CallStackPart(report), Padded("  Call Stack: m.P(xmlDoc={Text}, strXml={Text})  at Line 10 ") +
                                       "    Value Of xmlDoc:\r\n"
                                       "      <root>\r\n"
                                       "        <item>one\r\n"
                                       "        </item>\r\n"
                                       "        <item>two\r\n"
                                       "        </item>\r\n"
                                       "      </root>\r\n"
                                       "    Value Of strXml:\r\n"
                                       "      '" +
                                       xml + "'\r\n");
}

TEST_F(ErrorInTest, environment_pair_follows_the_call_stack_line) {
  std::string report;
  try {
    platform::ErrorSteps step;
    step = 30;
    platform::Raise(kTestError, "TestSource", "Test failure");
  } catch (...) {
    // The trailing name and value appear on an Env line right after the call-stack line.
    report = HuntERR31::ErrorIn("m.P(nPort)", 80, HuntERR31::kDefaultOptions, nullptr, "strURL", "http://127.0.0.1/");
  }
  EXPECT_EQ(CallStackPart(report),
            Padded("  Call Stack: m.P(nPort=80)  at Line 30 ") + "    Env: strURL='http://127.0.0.1/'\r\n");
}

// The extra arguments are the number, source and description. Sequences such as %nl%, %Time% and
// %Descr% come out literally, so values are not expanded again as template placeholders.
TEST_F(ErrorInTest, percent_signs_in_values_survive_the_head_template) {
  const std::string report =
      FailAtStep(10, "m.P(strText)", "50%", kTestError, "Src %Descr% 100%", "Failed %nl% at %Time% 5%");
  const std::string normalised = Normalised(report);
  EXPECT_EQ(normalised.substr(0, normalised.find("\r\n") + 2), "Failed %nl% at %Time% 5% \r\n");
  EXPECT_NE(normalised.find("\r\n  Source: Src %Descr% 100% \r\n"), std::string::npos);
  EXPECT_NE(normalised.find("\r\n  Description: Failed %nl% at %Time% 5%\r\n"), std::string::npos);
  EXPECT_NE(normalised.find("m.P(strText='50%')"), std::string::npos);
}

struct NumberLineCase {
  int32_t number;
  const char* line;
};

class NumberLineTest : public ErrorInTest, public ::testing::WithParamInterface<NumberLineCase> {};

// The expected line is matched between CR LFs, so neither a longer nor a truncated number line
// passes.
TEST_P(NumberLineTest, number_line_gives_both_offsets_exactly) {
  const std::string report = FailAtStep(10, "m.P", {}, GetParam().number);
  EXPECT_NE(report.find(std::string("\r\n") + GetParam().line + "\r\n"), std::string::npos) << report;
}

// The line gives decimal, hex, the offset from vbObjectError, the offset from ERRMAP_APP_FIRST,
// and a constant's name where one is known. The first row puts vbObjectError at -2147221504 and
// ERRMAP_APP_FIRST at ERR_GENERAL. The INT32_MAX row's offset 4294705151 exceeds 32 bits, so
// offsets are computed wider, and negative offsets print with " - ".
INSTANTIATE_TEST_SUITE_P(
    Numbers, NumberLineTest,
    ::testing::Values(NumberLineCase{HuntERR31::ERR_GENERAL,
                                     "  Number: -2147216306 = &H8004144E = vbObjectError + 5198 = "
                                     "ERRMAP_APP_FIRST + 0 = ERR_GENERAL"},
                      NumberLineCase{5,
                                     "  Number: 5 = &H5 = vbObjectError + 2147221509 = ERRMAP_APP_FIRST + "
                                     "2147216311 "},
                      NumberLineCase{-1,
                                     "  Number: -1 = &HFFFFFFFF = vbObjectError + 2147221503 = "
                                     "ERRMAP_APP_FIRST + 2147216305 "},
                      NumberLineCase{INT32_MIN,
                                     "  Number: -2147483648 = &H80000000 = vbObjectError - 262144 = "
                                     "ERRMAP_APP_FIRST - 267342 "},
                      NumberLineCase{INT32_MAX,
                                     "  Number: 2147483647 = &H7FFFFFFF = vbObjectError + 4294705151 = "
                                     "ERRMAP_APP_FIRST + 4294699953 "}));

struct ApiErrorCase {
  int32_t code;
  const char* line;  // empty: no line
};

class ApiErrorLineTest : public ErrorInTest, public ::testing::WithParamInterface<ApiErrorCase> {};

// SetLastDllError sets the code the report reads. The API Error line shows the number and the
// system's text for it.
TEST_P(ApiErrorLineTest, system_error_line_stands_between_head_and_call_stack) {
  platform::SetLastDllError(GetParam().code);
  const std::string report = FailAtStep(10, "m.P");
  const std::string afterHead = "  Description: Test failure\r\n";
  const size_t start = report.find(afterHead) + afterHead.size();
  EXPECT_EQ(report.substr(start, report.find("  Call Stack: ") - start), GetParam().line);
}

// Codes 0 and 203 give no line, and 99999 has no text, so nothing follows its number.
INSTANTIATE_TEST_SUITE_P(Codes, ApiErrorLineTest,
                         ::testing::Values(ApiErrorCase{0, ""}, ApiErrorCase{203, ""},
                                           ApiErrorCase{ENOENT,
                                                        "  API Error: (2) No such file or "
                                                        "directory\r\n"},
                                           ApiErrorCase{ECONNREFUSED,
                                                        "  API Error: (111) Connection "
                                                        "refused\r\n"},
                                           ApiErrorCase{99999, "  API Error: (99999) \r\n"}));

// An omitted argument shows as its name and "=", while an empty object shows {Nothing}.
TEST_F(ErrorInTest, omitted_argument_shows_name_only_and_no_object_shows_nothing) {
  const std::string report =
      FailAtStep(10, "m.P(a,vOptional,oTag)", {1, Variant::Missing(), platform::com::ObjectRef()});
  EXPECT_EQ(CallStackPart(report), Padded("  Call Stack: m.P(a=1, vOptional=, oTag={Nothing})  at Line 10 "));
}

TEST_F(ErrorInTest, surplus_values_have_no_name_and_surplus_names_are_ignored) {
  EXPECT_EQ(CallStackPart(FailAtStep(10, "m.P(a)", {1, 2})), Padded("  Call Stack: m.P(a=1, 2)  at Line 10 "));
  EXPECT_EQ(CallStackPart(FailAtStep(10, "m.P(a,b,c)", 7)), Padded("  Call Stack: m.P(a=7)  at Line 10 "));
}

// Taking the exception and clearing Err loses both the error and the step. ErrorIn then reports
// kLostInformation under ERR_GENERAL with an empty Source and no "at Line" part.
TEST_F(ErrorInTest, lost_error_information_is_reported_as_err_general) {
  std::string report;
  try {
    platform::ErrorSteps step;
    step = 20;
    platform::Raise(kTestError, "TestSource", "Test failure");
  } catch (...) {
    platform::TakeCurrentException();
    platform::Err().Clear();  // what a careless handler does before ErrorIn
    report = HuntERR31::ErrorIn("m.P");
  }
  const std::string lost(HuntERR31::kLostInformation);
  EXPECT_EQ(Normalised(report),
            lost +
                " \r\n"
                "  Time='T' App='TestApp:1.2' ADO-version='?' Computer='C' \r\n"
                "  Method: m.P \r\n"
                "  Number: -2147216306 = &H8004144E = vbObjectError + 5198 = ERRMAP_APP_FIRST + 0 = "
                "ERR_GENERAL\r\n"
                "  Source:  \r\n"
                "  Description: " +
                lost + "\r\n" + Padded("  Call Stack: m.P() "));
}

// ErrPreserve copies the current error, step 50 included. The clean-up raise overwrites Err, but
// ErrorIn reports the preserved one, and IsPreserved is false afterwards.
TEST_F(ErrorInTest, preserved_error_survives_a_disturbing_clean_up) {
  std::string report;
  try {
    platform::ErrorSteps step;
    step = 50;
    platform::Raise(kTestError, "TestSource", "Test failure");
  } catch (...) {
    HuntERR31::ErrPreserve();
    try {
      platform::Raise(HuntERR31::ERR_GENERAL, "CleanUp", "clean-up failed");
    } catch (...) {
    }
    report = HuntERR31::ErrorIn("m.P");
  }
  EXPECT_EQ(report.substr(0, 15), "Test failure \r\n");
  EXPECT_EQ(CallStackPart(report), Padded("  Call Stack: m.P()  at Line 50 "));
  EXPECT_FALSE(HuntERR31::PreservedError().IsPreserved);
}

// The preserved data keeps HelpContext as text, and ErrClear resets the fields to 0, "" and "0".
TEST_F(ErrorInTest, restore_puts_back_all_preserved_fields_and_clear_empties_them) {
  try {
    platform::Raise(kTestError, "TestSource", "Test failure", "help.chm", 77);
  } catch (...) {
    HuntERR31::ErrPreserve();
  }
  platform::Err().Clear();
  HuntERR31::ErrRestore();
  const platform::ErrObject& err = platform::Err();
  EXPECT_EQ(err.Number, kTestError);
  EXPECT_EQ(err.Source, "TestSource");
  EXPECT_EQ(err.Description, "Test failure");
  EXPECT_EQ(err.HelpFile, "help.chm");
  EXPECT_EQ(err.HelpContext, 77);
  EXPECT_EQ(HuntERR31::PreservedError().HelpContext, "77");

  HuntERR31::ErrClear();
  const HuntERR31::PreservedErrorData& preserved = HuntERR31::PreservedError();
  EXPECT_EQ(preserved.Number, 0);
  EXPECT_EQ(preserved.Description, "");
  EXPECT_EQ(preserved.HelpContext, "0");
  EXPECT_FALSE(preserved.IsPreserved);
}

// With these options ErrorIn raises instead of returning. The raised error carries the original
// number and help fields, Source "HuntERR.ErrorIn" and the report as its description.
TEST_F(ErrorInTest, options_35_raise_the_report_to_the_caller_with_its_help_fields) {
  try {
    try {
      platform::ErrorSteps step;
      step = 10;
      platform::Raise(kTestError, "TestSource", "Test failure", "help.chm", 9);
    } catch (...) {
      HuntERR31::ErrorIn("m.Inner", {}, HuntERR31::kReRaiseOptions);
    }
    FAIL() << "ErrorIn with OptReRaise returned";
  } catch (const platform::RaisedError& raised) {
    EXPECT_EQ(raised.Fields().Number, kTestError);
    EXPECT_EQ(raised.Fields().Source, "HuntERR.ErrorIn");
    EXPECT_EQ(raised.Fields().Description, HuntERR31::ErrorReportText());
    EXPECT_EQ(raised.Fields().HelpFile, "help.chm");
    EXPECT_EQ(raised.Fields().HelpContext, 9);
  }
}

// Without OptBuildReport nothing is built, Err is left as raised, and IsPropagated stays false.
TEST_F(ErrorInTest, without_build_option_no_report_is_made) {
  std::string result = "unset";
  try {
    platform::Raise(kTestError, "TestSource", "Test failure");
  } catch (...) {
    result = HuntERR31::ErrorIn("m.P", {}, HuntERR31::OptTxDisableCommit);
  }
  EXPECT_EQ(result, "");
  EXPECT_EQ(platform::Err().Source, "TestSource");
  EXPECT_FALSE(HuntERR31::IsPropagated());
}

// Report and preserved error are kept per thread: a new thread sees an empty report and number 0,
// while this thread's report is unchanged.
TEST_F(ErrorInTest, each_thread_has_its_own_error_and_report) {
  const std::string report = FailAtStep(10, "m.Main");
  std::string otherReport = "unset";
  int32_t otherNumber = -1;
  std::thread other([&] {
    otherReport = HuntERR31::ErrorReportText();
    otherNumber = HuntERR31::PreservedError().Number;
  });
  other.join();
  EXPECT_EQ(otherReport, "");
  EXPECT_EQ(otherNumber, 0);
  EXPECT_EQ(HuntERR31::ErrorReportText(), report);
}

}  // namespace
