// The secret parts of texts that reports show: password keys of connection texts.
#include <gtest/gtest.h>

#include "errors/Secret.h"

namespace {

// A label for failure output, a connection text, and the text expected once its password values
// are masked.
struct ConnectionCase {
  const char* what;
  const char* text;
  const char* masked;
};

class MaskedConnectionTextTest : public ::testing::TestWithParam<ConnectionCase> {};

// Besides the exact match, the secret text must not appear anywhere in the result, which catches
// values that are only partly masked.
TEST_P(MaskedConnectionTextTest, every_password_key_is_masked_whole) {
  const std::string masked = HuntERR31::MaskedConnectionText(GetParam().text);
  EXPECT_EQ(masked, GetParam().masked) << GetParam().what;
  EXPECT_EQ(masked.find("hunter"), std::string::npos) << GetParam().what;
}

// The cases expect these rules. Any key containing "password" or "pwd", in any case and with
// blanks, is masked. The whole value, quotes and surrounding blanks included, becomes ***. A
// doubled quote stays inside its quoted value. An unclosed quote masks to the end. Quoted values
// of other keys and parts without "=" are kept as they are.
INSTANTIATE_TEST_SUITE_P(
    Texts, MaskedConnectionTextTest,
    ::testing::Values(
        ConnectionCase{"no password", "Data Source=a.db;Mode=Read", "Data Source=a.db;Mode=Read"},
        ConnectionCase{"Password and Pwd", "Data Source=a.db;Password=hunter2;PWD=hunter3;",
                       "Data Source=a.db;Password=***;PWD=***;"},
        ConnectionCase{"a key that contains the word",
                       "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=hunter2",
                       "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=***"},
        ConnectionCase{"letter case and blanks", " user pwd =hunter2; Mode=1", " user pwd =***; Mode=1"},
        ConnectionCase{"a quoted value with a semicolon", "Password=\"hun;ter2\";Mode=1", "Password=***;Mode=1"},
        ConnectionCase{"single quotes and a doubled quote", "Pwd= 'a''b;hunter2' ;Mode=1", "Pwd=***;Mode=1"},
        ConnectionCase{"an unclosed quote runs to the end", "Password=\"hun;ter2;Mode=1", "Password=***"},
        ConnectionCase{"a quoted value elsewhere is kept", "Data Source=\"x;y.db\";Password=hunter2",
                       "Data Source=\"x;y.db\";Password=***"},
        ConnectionCase{"a part without a value", "Trusted;Password=hunter2", "Trusted;Password=***"},
        ConnectionCase{"an empty text", "", ""}));

}  // namespace
