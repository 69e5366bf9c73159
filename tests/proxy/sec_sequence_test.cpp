// The authentication sequence: Basic tokens, the Base64 codec it carries, and the NTLM
// exchange against the gss-ntlmssp acceptor in this process (accounts from a user file).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "netcourier/auth/cSecSequence.h"
#include "netcourier/util/Base64.h"
#include "platform/err/ErrObject.h"
#include "platform/sspi/NtlmChallenge.h"

extern "C" {
#include <gssapi/gssapi.h>
}

namespace netcourier {
namespace {

// Each case expects the Base64 of "user:password", with "DOMAIN\" in front only when the domain is
// non-empty; an empty password still keeps the colon, so "user" and "" give Base64Encode("user:").
TEST(SecSequenceBasic, TokenIsDomainUserAndPasswordInBase64) {
  struct Case {
    std::string domain, user, password, token;
  };
  const std::vector<Case> cases = {
      {"", "user", "pw", Base64Encode("user:pw")},
      {"DOM", "user", "pw", Base64Encode("DOM\\user:pw")},
      {"", "user", "", Base64Encode("user:")},
  };
  for (const auto& c : cases) {
    cSecSequence sequence;
    sequence.InitializePackage(cSecSequence::kBasic);
    sequence.Domain(c.domain);
    sequence.UserName(c.user);
    sequence.Password(c.password);
    std::string input, output;
    // Basic needs nothing from the server: one call with empty input succeeds, and IsInSequence is
    // already false afterwards.
    EXPECT_TRUE(sequence.DoSequence(input, output));
    EXPECT_EQ(output, c.token);
    EXPECT_FALSE(sequence.IsInSequence());
    EXPECT_EQ(sequence.PackageName(), "BASIC");
  }
}

// The first four cases cover each padding length: 1 byte gives two "=", 2 bytes one, 3 bytes none.
// The last case holds a NUL and high bytes, so the codec must treat the string as raw bytes and
// not as C text.
TEST(SecSequenceBasic, Base64Cases) {
  struct Case {
    std::string bytes, text;
  };
  const std::vector<Case> cases = {
      {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {std::string("\xff\x00\x80", 3), "/wCA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    EXPECT_EQ(Base64Decode(c.text), c.bytes);
  }
  // A character outside the alphabet counts as 64 and is not skipped.
  EXPECT_EQ(Base64Decode("YW*j").size(), 3u);
}

// For package numbers 0 and 2, DoSequence returns false, yet the output it was handed ("ab") comes
// back Base64-encoded as "YWI=".
TEST(SecSequenceOtherTypes, GiveNoTokenButEncodeWhatWasHandedIn) {
  for (int32_t type : {0, 2}) {
    cSecSequence sequence;
    sequence.InitializePackage(type);
    std::string input, output = "ab";
    EXPECT_FALSE(sequence.DoSequence(input, output));
    EXPECT_EQ(output, "YWI=");
  }
}

// A zero status reads "OK", the two listed codes get prefixed names, and a code the table lacks
// gives "Unknown Error".
TEST(SecSequenceStatus, Texts) {
  EXPECT_EQ(SecurityStatusText(0), "OK");
  EXPECT_EQ(SecurityStatusText(0x00090312), "I: CONTINUE_NEEDED");
  EXPECT_EQ(SecurityStatusText(0x8009030C), "E: LOGON_DENIED");
  EXPECT_EQ(SecurityStatusText(0x12345678), "Unknown Error");
}

TEST(NtlmChallenge, IsLaidOutAgainWithEveryFieldInsideTheMessage) {
  // squid's ntlm_fake_auth: a 40-byte fixed part, the target name (9 bytes) given the
  // offset 0xAAAAAAAE in a message of 49.
  const std::string squid = Base64Decode("TlRMTVNTUAACAAAACQAJAK6qqqoGgggAgwpVhJ8refwAAAAAAAA6AFdPUktHUk9VUA==");
  const std::optional<std::string> checked = platform::sspi::CheckedChallenge(squid);
  ASSERT_TRUE(checked);
  // The rebuilt fixed part is 56 bytes, and the empty name's offset 0x38 is also 56, so the name
  // field points exactly at the end of the message.
  EXPECT_EQ(checked->size(), 56u);
  EXPECT_EQ(checked->substr(0, 12), squid.substr(0, 12));
  EXPECT_EQ(checked->substr(12, 8), std::string("\0\0\0\0\x38\0\0\0", 8)) << "empty name after the fixed part";
  EXPECT_EQ(checked->substr(20, 12), squid.substr(20, 12)) << "flags and server challenge kept";

  // Bytes 16 to 19 hold the name's offset; setting them to 40 makes the name valid. It is then
  // carried over to offset 56, with its length 9 kept in both length fields.
  std::string sound = squid;
  sound.replace(16, 4, std::string("\x28\0\0\0", 4));  // the name where it really is, at 40
  const std::optional<std::string> moved = platform::sspi::CheckedChallenge(sound);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->substr(56), "WORKGROUP");
  EXPECT_EQ(moved->substr(12, 8), std::string("\x09\0\x09\0\x38\0\0\0", 8));

  // A 31-byte message stops one byte short of the server challenge, which ends at byte 32, and is
  // refused. Text that is long enough but not an NTLM message is refused as well.
  EXPECT_FALSE(platform::sspi::CheckedChallenge(squid.substr(0, 31)));
  EXPECT_FALSE(platform::sspi::CheckedChallenge("not a challenge at all, but long enough"));
}

// The NTLMSSP acceptor with one account in its user file.
class NtlmExchange : public testing::Test {
 protected:
  // The file name carries the process id, so runs in parallel do not share a file. NTLM_USER_FILE
  // is set before any test acquires acceptor credentials.
  static void SetUpTestSuite() {
    const auto file = std::filesystem::temp_directory_path() / ("netcourier-ntlm-users-" + std::to_string(getpid()));
    std::ofstream(file) << "TESTDOM:tester:secret\n";
    setenv("NTLM_USER_FILE", file.c_str(), 1);
    userFile_ = file;
  }
  static void TearDownTestSuite() { std::filesystem::remove(userFile_); }

  // Both handles are per test; releasing them gives the next test a fresh context and fresh
  // credentials.
  void TearDown() override {
    OM_uint32 minor = 0;
    if (context_ != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context_, GSS_C_NO_BUFFER);
    if (credentials_ != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &credentials_);
  }

  // One acceptor leg on raw token bytes.
  OM_uint32 Accept(const std::string& token, std::string& answer) {
    OM_uint32 minor = 0;
    // Credentials are acquired on the first leg only, limited to the one mechanism in kNtlmssp. On
    // failure the major status is returned and no context is started.
    if (credentials_ == GSS_C_NO_CREDENTIAL) {
      gss_OID_set_desc mechs = {1, &kNtlmssp};
      const OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechs, GSS_C_ACCEPT,
                                               &credentials_, nullptr, nullptr);
      if (GSS_ERROR(major)) return major;
    }
    // const_cast only because gss_buffer_desc has a non-const value pointer.
    gss_buffer_desc input{token.size(), const_cast<char*>(token.data())};
    gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
    const OM_uint32 major = gss_accept_sec_context(&minor, &context_, credentials_, &input, GSS_C_NO_CHANNEL_BINDINGS,
                                                   nullptr, nullptr, &output, nullptr, nullptr, nullptr);
    // The bytes are copied before gss_release_buffer frees output.value.
    answer.assign(static_cast<const char*>(output.value), output.length);
    gss_release_buffer(&minor, &output);
    return major;
  }

  // The whole exchange; the acceptor's final status.
  OM_uint32 Exchange(cSecSequence& sequence) {
    // The three messages in order: empty input makes the first token; the acceptor answers with a
    // challenge and CONTINUE_NEEDED; the sequence turns the Base64 challenge into its last token;
    // the acceptor's verdict on that token is returned. The sequence works in Base64 and the
    // acceptor in raw bytes, so every token is coded or decoded on the way.
    std::string input, output, challenge;
    EXPECT_TRUE(sequence.DoSequence(input, output));
    EXPECT_TRUE(sequence.IsInSequence());
    EXPECT_EQ(Accept(Base64Decode(output), challenge), static_cast<OM_uint32>(GSS_S_CONTINUE_NEEDED));
    input = Base64Encode(challenge);
    EXPECT_TRUE(sequence.DoSequence(input, output));
    EXPECT_EQ(input, challenge) << "the input is left decoded";
    EXPECT_FALSE(sequence.IsInSequence());
    std::string none;
    return Accept(Base64Decode(output), none);
  }

  static inline std::filesystem::path userFile_;
  // The mechanism's identifier as raw bytes; the length 10 must match the byte count of the
  // string.
  static inline gss_OID_desc kNtlmssp = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};
  gss_cred_id_t credentials_ = GSS_C_NO_CREDENTIAL;
  gss_ctx_id_t context_ = GSS_C_NO_CONTEXT;
};

// The account matches the one written to the user file; only the password varies between tests.
cSecSequence NtlmSequence(const std::string& password) {
  cSecSequence sequence;
  sequence.InitializePackage(cSecSequence::kNtlm);
  sequence.Domain("TESTDOM");
  sequence.UserName("tester");
  sequence.Password(password);
  return sequence;
}

TEST_F(NtlmExchange, RightPasswordCompletes) {
  cSecSequence sequence = NtlmSequence("secret");
  EXPECT_EQ(sequence.PackageName(), "NTLM");
  // Above 512 once the package is loaded; without NTLMSSP the size stays at exactly 512.
  EXPECT_GT(sequence.MaxTokenSize(), 512u);
  EXPECT_EQ(Exchange(sequence), static_cast<OM_uint32>(GSS_S_COMPLETE));
}

TEST_F(NtlmExchange, WrongPasswordIsRefused) {
  cSecSequence sequence = NtlmSequence("not the secret");
  // Only a GSS error is required, not any particular code.
  EXPECT_TRUE(GSS_ERROR(Exchange(sequence)));
}

TEST_F(NtlmExchange, EmptyInputWhileWaitingForTheChallengeRaises) {
  cSecSequence sequence = NtlmSequence("secret");
  std::string input, output;
  // After the first step the sequence waits for a challenge; empty input at that point raises
  // RaisedError instead of returning false.
  ASSERT_TRUE(sequence.DoSequence(input, output));
  try {
    sequence.DoSequence(input, output);
    FAIL() << "no error raised";
  } catch (const platform::RaisedError& e) {
    EXPECT_EQ(e.Fields().Description, "Before a Sequence can initialize the characteristic must be set");
    EXPECT_EQ(e.Fields().Source, "cSecSequence.DoSequenceNTLM");
  }
}

TEST_F(NtlmExchange, ChallengeThatIsNoNtlmMessageFailsTheStepAndKeepsTheFlag) {
  cSecSequence sequence = NtlmSequence("secret");
  std::string input, output;
  ASSERT_TRUE(sequence.DoSequence(input, output));
  input = Base64Encode("not a challenge at all");
  // The step fails with empty output, and IsInSequence stays true.
  EXPECT_FALSE(sequence.DoSequence(input, output));
  EXPECT_EQ(output, "");
  EXPECT_TRUE(sequence.IsInSequence());
}

// Run with GSS_MECH_CONFIG naming a configuration without the NTLMSSP mechanism.
TEST(SecSequenceWithoutNtlm, PackageIsNotFound) {
  // GSS_MECH_CONFIG takes effect for the whole process, so this case runs only when the
  // environment says the configuration lacks NTLMSSP.
  if (!std::getenv("NETCOURIER_TEST_NO_NTLM")) GTEST_SKIP() << "needs a GSSAPI configuration without NTLMSSP";
  cSecSequence sequence;
  try {
    sequence.InitializePackage(cSecSequence::kNtlm);
    FAIL() << "no error raised";
  } catch (const platform::RaisedError& e) {
    EXPECT_EQ(e.Fields().Description, "Security Package is not found");
  }
  // Even after the raise, the name and the default token size of 512 are set.
  EXPECT_EQ(sequence.PackageName(), "NTLM");
  EXPECT_EQ(sequence.MaxTokenSize(), 512u);
}

}  // namespace
}  // namespace netcourier
