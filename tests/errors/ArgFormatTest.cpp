// How values and argument lists appear in a call-stack line.
#include <gtest/gtest.h>

#include "platform/com/Object.h"

#include "errors/ErrorTestSupport.h"
#include "errors/HuntERR31.h"
#include "platform/err/ErrObject.h"

namespace {

using HuntERR31::ArgList;
using HuntERR31::FormatArgList;
using HuntERR31::FormatValue;
using HuntERR31::IndentXml;
namespace com = platform::com;
using com::Variant;

// One row of the FormatValue table: `what` labels a failing row, `value` is the input, and `text`
// is the exact string FormatValue must return.
struct ValueCase {
  const char* what;
  Variant value;
  const char* text;
};

class FormatValueTest : public ::testing::TestWithParam<ValueCase> {};

// Runs once per row below, and streams the row's label after the check so that a failure names the
// kind that was formatted wrongly.
TEST_P(FormatValueTest, value_shows_as_its_kind_says) {
  EXPECT_EQ(FormatValue(GetParam().value), GetParam().text) << GetParam().what;
}

// The rows fix the display for each kind. Empty, null and no-object values show as braced words.
// Text is wrapped in single quotes and an inner quote is left as it is, so "a'b" gives 'a'b'.
// Currency 12345 shows four decimals as 1.2345. A day count ending in .5 shows 12:00:00 PM. An
// omitted argument and an error value both give an empty string, and both array kinds give
// {Array}.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FormatValueTest,
    ::testing::Values(ValueCase{"empty", Variant(), "{Empty}"}, ValueCase{"null", Variant::Null(), "{Null}"},
                      ValueCase{"integer", Variant(int16_t{-12}), "-12"},
                      ValueCase{"long", Variant(int32_t{123456}), "123456"},
                      ValueCase{"single", Variant(0.25f), "0.25"}, ValueCase{"double", Variant(1.5), "1.5"},
                      ValueCase{"currency", Variant(com::Currency{12345}), "1.2345"},
                      ValueCase{"true", Variant(true), "True"}, ValueCase{"false", Variant(false), "False"},
                      ValueCase{"byte", Variant(uint8_t{200}), "200"}, ValueCase{"text", Variant("a'b"), "'a'b'"},
                      ValueCase{"date", Variant(com::Date{36526.5}), "'1/1/2000 12:00:00 PM'"},
                      ValueCase{"no object", Variant(com::ObjectRef()), "{Nothing}"},
                      ValueCase{"omitted", Variant::Missing(), ""},
                      ValueCase{"error value", Variant(com::ErrorValue{5}), ""},
                      ValueCase{"list", Variant(com::VariantArray{1, 2}), "{Array}"},
                      ValueCase{"bytes", Variant(com::ByteArray{1, 2}), "{Array}"}));

// A minimal object whose only trait used here is the type name passed to the base constructor; its
// three overrides do nothing, so FormatValue can have only that name to show.
class NamedObject : public com::Object {
 public:
  NamedObject() : Object("CSocket") {}
  Variant Invoke(int32_t, com::InvokeKind, std::span<Variant>) override { return {}; }
  bool HasMember(int32_t, com::InvokeKind) const override { return false; }
  int32_t DispIdOf(std::string_view) const override { return 0; }
};

// A live object shows its type name in braces, unlike an empty ObjectRef, which the table above
// shows as {Nothing}.
TEST(FormatValue, object_shows_its_type_name_in_braces) {
  EXPECT_EQ(FormatValue(Variant(com::ObjectRef(std::make_shared<NamedObject>()))), "{CSocket}");
}

// A comma-separated name list, the values to pair with it, and the exact text FormatArgList must
// return.
struct ArgListCase {
  const char* names;
  ArgList values;
  const char* text;
};

class FormatArgListTest : public ::testing::TestWithParam<ArgListCase> {};

TEST_P(FormatArgListTest, values_pair_with_names_in_order) {
  EXPECT_EQ(FormatArgList(GetParam().names, GetParam().values), GetParam().text);
}

// Names beyond the values are dropped, except that a list with no values still gives the first
// name with "=". Values beyond the names appear bare after ", " ("a" with 1, 2, 3 gives "a=1, 2,
// 3"). A scalar ArgList counts as one value. A VariantArray passed as the whole list spreads into
// its elements, while one wrapped in braces stays a single {Array} value.
INSTANTIATE_TEST_SUITE_P(Lists, FormatArgListTest,
                         ::testing::Values(ArgListCase{"", {}, ""}, ArgListCase{"a,b", {}, "a="},
                                           ArgListCase{"a,b", {1, "x"}, "a=1, b='x'"},
                                           ArgListCase{"a, b", {1, 2}, "a=1,  b=2"},  // names are not trimmed
                                           ArgListCase{"a", {1, 2, 3}, "a=1, 2, 3"}, ArgListCase{"a,b,c", {1}, "a=1"},
                                           ArgListCase{"", 5, "5"},
                                           ArgListCase{"a,b", com::VariantArray{1, 2}, "a=1, b=2"},
                                           ArgListCase{"a,b", {com::VariantArray{1, 2}}, "a={Array}"}));

// A report shows neither a secret nor the credentials an authorization line carries,
// whatever the parameter is called; the rest of the values stays readable.
struct SecretCase {
  const char* what;
  const char* names;
  // May hold Secret wrappers or plain text that carries an authorization header; both must be
  // masked in the report.
  ArgList values;
  const char* shown;  // a part of the call-stack line or of the long values the report must hold
};

// The test searches every report for the "s3cr3t" stretch of this value, so any clear copy of the
// password anywhere fails the row.
constexpr const char* kPassword = "s3cr3t-Pa55";
constexpr const char* kBasicToken = "YWxpY2U6czNjcjN0LVBhNTU=";  // alice:s3cr3t-Pa55

// A raw request with CR LF line ends whose Authorization header carries kBasicToken. The request
// line and the other headers must stay readable once the credentials are masked.
const std::string kRequest =
    std::string("GET /a HTTP/1.1\r\nHost: h\r\nAuthorization: Basic ") + kBasicToken + "\r\nCookie: c=1\r\n\r\n";

class SecretTest : public ::testing::TestWithParam<SecretCase> {};

// Each row fails at step 10 inside a procedure whose call-stack text is built from the row's
// names. The test then checks that neither the password stretch nor the token appears anywhere in
// the report, and that the row's expected fragment does.
TEST_P(SecretTest, secrets_never_appear_in_a_report) {
  // Reset first, so that error state left by another test cannot reach this report.
  errors_test::ResetErrorState();
  const std::string report =
      errors_test::FailAtStep(10, std::string("m.Proc(") + GetParam().names + ")", GetParam().values);
  EXPECT_EQ(report.find("s3cr3t"), std::string::npos) << report;
  EXPECT_EQ(report.find(kBasicToken), std::string::npos) << report;
  EXPECT_NE(report.find(GetParam().shown), std::string::npos) << GetParam().what << "\n" << report;
}

// A Secret shows as '***' under a password name, under any other name or with no name. Text
// holding headers is long or multi-line, so it moves below the call-stack line, indented six
// spaces. Each Authorization or Proxy-Authorization value is matched in any case, keeps the header
// name as written, and becomes a single space followed by '***'. A line short enough once masked
// stays inline.
INSTANTIATE_TEST_SUITE_P(
    Values, SecretTest,
    ::testing::Values(
        SecretCase{"a secret under a password name",
                   "strUser,password",
                   {"alice", HuntERR31::Secret(kPassword)},
                   "strUser='alice', password='***'"},
        SecretCase{"a secret under any name", "strSource", HuntERR31::Secret("alice:s3cr3t-Pa55"), "strSource='***'"},
        SecretCase{"a secret without a name", "", {1, HuntERR31::Secret(kPassword)}, "(1, '***')"},
        SecretCase{"a request text", "sData", kRequest,
                   "      'GET /a HTTP/1.1\r\n      Host: h\r\n      Authorization: ***\r\n      Cookie: c=1"},
        SecretCase{"a proxy request text, header names in any case", "varData",
                   std::string("CONNECT h:443 HTTP/1.0\r\nproxy-AUTHORIZATION:Basic ") + kBasicToken + "\r\n\r\n",
                   "      proxy-AUTHORIZATION: ***\r\n"},
        SecretCase{"a line alone, short once masked", "strLine", std::string("Authorization: Basic ") + kBasicToken,
                   "strLine='Authorization: ***'"},
        SecretCase{"a line with its CR LF", "strLine", "Authorization: s3cr3t\r\n",
                   "      'Authorization: ***\r\n      '"}));

// A false condition records the message with %1 and %2 filled from the list in order, and the
// Secret fills its slot with stars.
TEST(Secrets, a_check_message_shows_a_secret_as_stars) {
  errors_test::ResetErrorState();
  // Empties the collected messages first, so the comparison sees only this call's text.
  HuntERR31::SetCheckMessages({});
  HuntERR31::Check(false, 0, "login %1 with %2", {"ann", HuntERR31::Secret(kPassword)});
  EXPECT_EQ(HuntERR31::CheckMessages(), "login ann with ***");
}

// The last two ErrorIn arguments are an environment name and value; the value is a Secret, so the
// Env line shows '***'.
TEST(Secrets, an_environment_value_that_is_a_secret_is_masked) {
  errors_test::ResetErrorState();
  std::string report;
  try {
    platform::Raise(errors_test::kTestError, "TestSource", "Test failure");
  } catch (...) {
    report =
        HuntERR31::ErrorIn("m.Proc", {}, HuntERR31::kDefaultOptions, nullptr, "strToken", HuntERR31::Secret(kPassword));
  }
  EXPECT_EQ(report.find("s3cr3t"), std::string::npos) << report;
  EXPECT_NE(report.find("    Env: strToken='***'"), std::string::npos) << report;
}

// IndentXml is given the value still wrapped in its single quotes; the expected result has the
// quotes dropped.
struct XmlCase {
  const char* quoted;
  const char* indented;
};

class IndentXmlTest : public ::testing::TestWithParam<XmlCase> {};

TEST_P(IndentXmlTest, tags_go_on_lines_indented_by_depth) {
  EXPECT_EQ(IndentXml(GetParam().quoted), GetParam().indented);
}

// Each opening tag starts a new CR LF line, indented two spaces per depth, and text after a tag
// stays on that line. A closing tag goes on its own line one level up, and a self-closing tag
// leaves the depth as it is. Text before the first tag stays in front. When closing tags at some
// point outnumber openings, the bare unquoted text comes back on one line. Empty input gives an
// empty result.
INSTANTIATE_TEST_SUITE_P(
    Cases, IndentXmlTest,
    ::testing::Values(XmlCase{"'<a><b>x</b><c/></a>'", "<a>\r\n  <b>x\r\n  </b>\r\n  <c/>\r\n</a>"},
                      XmlCase{"'lead<a></a>'", "lead<a>\r\n</a>"},
                      XmlCase{"'<a><b><c>1</c></b></a>'", "<a>\r\n  <b>\r\n    <c>1\r\n    </c>\r\n  </b>\r\n</a>"},
                      XmlCase{"'<a/><b/>'", "<a/>\r\n<b/>"},
                      XmlCase{"'</a><b>'", "</a><b>"},  // closes below depth 0: unindented
                      XmlCase{"'<a></a></b>'", "<a></a></b>"}, XmlCase{"'no tags'", "no tags"}, XmlCase{"''", ""}));

}  // namespace
