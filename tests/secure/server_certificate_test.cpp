// The check of a server's certificate with the SSL 2.0 fixture's certificates: a sound one
// passes, and one the X.509 parser gives up on, part-way or at once, is refused with one clear
// failure whether the server is checked or not. The memory check runs this program too: a
// refused certificate must not be freed twice.
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/crypto/ServerCertificate.h"
#include "secure/SecureServers.h"

namespace {

using platform::crypto::CheckServerCertificate;
using platform::crypto::ServerCheck;

const nlohmann::json kState = securetest::ReadState(SSL2_STATE);

std::string DerOfPem(const std::string& path) {
  const std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(path.c_str(), "r"), BIO_free);
  if (!in) return {};
  const std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr),
                                                                X509_free);
  unsigned char* der = nullptr;
  const int length = certificate ? i2d_X509(certificate.get(), &der) : -1;
  if (length <= 0) return {};
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

std::string WithByte(std::string bytes, size_t at, char value) {
  bytes.at(at) = value;
  return bytes;
}

class ServerCertificateTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kState.contains("files")) << "the SSL 2.0 test server is not running";
    der = DerOfPem(kState["files"]["ssl2"]);
    ASSERT_FALSE(der.empty()) << "the fixture's certificate cannot be read";
  }
  ServerCheck Check(bool checkServer) const { return {kState["files"]["ca"], checkServer}; }

  std::string der;
};

TEST_F(ServerCertificateTest, a_sound_certificate_passes_and_gives_its_key) {
  const auto checked = CheckServerCertificate(der, "127.0.0.1", Check(true));
  EXPECT_EQ(checked.failure, "");
  ASSERT_TRUE(checked.key.has_value());
  EXPECT_EQ(checked.key->Bits(), 1024);
}

TEST_F(ServerCertificateTest, a_certificate_the_parser_gives_up_on_is_refused_with_or_without_the_check) {
  // The damages below are placed for the fixture's layout: byte 60 ends the type of the
  // issuer's common name (2.5.4.3), where flipping its bits leaves an unfinished number.
  ASSERT_EQ(der.substr(56, 5), std::string("\x06\x03\x55\x04\x03")) << "the fixture's certificates changed layout";
  const std::pair<const char*, std::string> damaged[] = {
      {"byte 60 flipped", WithByte(der, 60, static_cast<char>(~der[60]))},
      {"cut after byte 60", der.substr(0, 60)},
      {"last byte cut", der.substr(0, der.size() - 1)},
      {"outer length one too long", WithByte(der, 3, static_cast<char>(der[3] + 1))},
      {"signed part's tag not a sequence", WithByte(der, 4, '\x31')},
      {"no bytes", ""},
  };
  for (const auto& [name, certificate] : damaged) {
    for (const bool checkServer : {true, false}) {
      SCOPED_TRACE(std::string(name) + (checkServer ? ", checked" : ", not checked"));
      const auto checked = CheckServerCertificate(certificate, "127.0.0.1", Check(checkServer));
      EXPECT_FALSE(checked.key.has_value());
      EXPECT_EQ(checked.failure, "The server's certificate cannot be read as X.509");
    }
  }
}

}  // namespace
