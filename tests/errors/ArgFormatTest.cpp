// How values and argument lists appear in a call-stack line.
#include <gtest/gtest.h>

#include "platform/com/Object.h"

#include "errors/ErrorTestSupport.h"
#include "errors/HuntERR31.h"

namespace {

using HuntERR31::ArgList;
using HuntERR31::FormatArgList;
using HuntERR31::FormatValue;
using HuntERR31::IndentXml;
namespace com = platform::com;
using com::Variant;

struct ValueCase {
  const char* what;
  Variant value;
  const char* text;
};

class FormatValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(FormatValueTest, value_shows_as_its_kind_says) {
  EXPECT_EQ(FormatValue(GetParam().value), GetParam().text) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FormatValueTest,
    ::testing::Values(ValueCase{"empty", Variant(), "{Empty}"},
                      ValueCase{"null", Variant::Null(), "{Null}"},
                      ValueCase{"integer", Variant(int16_t{-12}), "-12"},
                      ValueCase{"long", Variant(int32_t{123456}), "123456"},
                      ValueCase{"single", Variant(0.25f), "0.25"},
                      ValueCase{"double", Variant(1.5), "1.5"},
                      ValueCase{"currency", Variant(com::Currency{12345}), "1.2345"},
                      ValueCase{"true", Variant(true), "True"},
                      ValueCase{"false", Variant(false), "False"},
                      ValueCase{"byte", Variant(uint8_t{200}), "200"},
                      ValueCase{"text", Variant("a'b"), "'a'b'"},
                      ValueCase{"date", Variant(com::Date{36526.5}), "'1/1/2000 12:00:00 PM'"},
                      ValueCase{"no object", Variant(com::ObjectRef()), "{Nothing}"},
                      ValueCase{"omitted", Variant::Missing(), ""},
                      ValueCase{"error value", Variant(com::ErrorValue{5}), ""},
                      ValueCase{"list", Variant(com::VariantArray{1, 2}), "{Array}"},
                      ValueCase{"bytes", Variant(com::ByteArray{1, 2}), "{Array}"}));

class NamedObject : public com::Object {
 public:
  NamedObject() : Object("CSocket") {}
  Variant Invoke(int32_t, com::InvokeKind, std::span<Variant>) override { return {}; }
  bool HasMember(int32_t, com::InvokeKind) const override { return false; }
  int32_t DispIdOf(std::string_view) const override { return 0; }
};

TEST(FormatValue, object_shows_its_type_name_in_braces) {
  EXPECT_EQ(FormatValue(Variant(com::ObjectRef(std::make_shared<NamedObject>()))), "{CSocket}");
}

struct ArgListCase {
  const char* names;
  ArgList values;
  const char* text;
};

class FormatArgListTest : public ::testing::TestWithParam<ArgListCase> {};

TEST_P(FormatArgListTest, values_pair_with_names_in_order) {
  EXPECT_EQ(FormatArgList(GetParam().names, GetParam().values), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, FormatArgListTest,
    ::testing::Values(ArgListCase{"", {}, ""},
                      ArgListCase{"a,b", {}, "a="},
                      ArgListCase{"a,b", {1, "x"}, "a=1, b='x'"},
                      ArgListCase{"a, b", {1, 2}, "a=1,  b=2"},  // names are not trimmed
                      ArgListCase{"a", {1, 2, 3}, "a=1, 2, 3"},
                      ArgListCase{"a,b,c", {1}, "a=1"},
                      ArgListCase{"", 5, "5"},
                      ArgListCase{"a,b", com::VariantArray{1, 2}, "a=1, b=2"},
                      ArgListCase{"a,b", {com::VariantArray{1, 2}}, "a={Array}"}));

struct SecretCase {
  const char* label;
  bool masked;
};

class SecretTest : public ::testing::TestWithParam<SecretCase> {};

TEST_P(SecretTest, secrets_never_appear_in_a_report) {
  errors_test::ResetErrorState();
  const std::string secret = "s3cr3t-" + std::string(60, 'k');  // long enough to move below
  const std::string report = errors_test::FailAtStep(10, GetParam().label, {"user", secret});
  const bool shown = report.find("s3cr3t") != std::string::npos;
  EXPECT_EQ(shown, !GetParam().masked) << report;
  if (GetParam().masked) {
    EXPECT_NE(report.find("='***'"), std::string::npos) << report;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SecretTest,
    ::testing::Values(SecretCase{"cSecSequence.Login(strUser,password)", true},
                      SecretCase{"cSecSequence.Login(strUser,Password)", true},
                      SecretCase{"CSocket.Connect(strUser,proxyPassword)", true},
                      SecretCase{"Netcourier.getHTTP(strUser,strPASSWORDText)", true},
                      SecretCase{"cSecSequence.Login(strUser,strPass)", false},
                      SecretCase{"cHTTPSocket.Base64_Encode(strUser,strSource)", true},
                      SecretCase{"cSecSequence.Base64_Decode(strUser,strSource)", false}));

TEST(Secrets, every_argument_of_a_base64_encoder_is_masked) {
  EXPECT_EQ(FormatArgList("strSource,n", {"user:pw", 2}, "cHTTPSocket.Base64_Encode"),
            "strSource='***', n='***'");
  EXPECT_EQ(FormatArgList("strUser,strPassword", {"bob", "pw"}, "m.Login"),
            "strUser='bob', strPassword='***'");
}

struct XmlCase {
  const char* quoted;
  const char* indented;
};

class IndentXmlTest : public ::testing::TestWithParam<XmlCase> {};

TEST_P(IndentXmlTest, tags_go_on_lines_indented_by_depth) {
  EXPECT_EQ(IndentXml(GetParam().quoted), GetParam().indented);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IndentXmlTest,
    ::testing::Values(
        XmlCase{"'<a><b>x</b><c/></a>'", "<a>\r\n  <b>x\r\n  </b>\r\n  <c/>\r\n</a>"},
        XmlCase{"'lead<a></a>'", "lead<a>\r\n</a>"},
        XmlCase{"'<a><b><c>1</c></b></a>'",
                "<a>\r\n  <b>\r\n    <c>1\r\n    </c>\r\n  </b>\r\n</a>"},
        XmlCase{"'<a/><b/>'", "<a/>\r\n<b/>"},
        XmlCase{"'</a><b>'", "</a><b>"},         // closes below depth 0: unindented
        XmlCase{"'<a></a></b>'", "<a></a></b>"},
        XmlCase{"'no tags'", "no tags"},
        XmlCase{"''", ""}));

}  // namespace
