// The cryptographic stand-in against known values.
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/crypto/Crypto.h"
#include "secure/ByteText.h"
#include "support/ScriptedPeer.h"

namespace {

using platform::crypto::Md5;
using platform::crypto::PublicKey;
using platform::crypto::Rc4Stream;
using securetest::FromHex;
using testpeer::Hex;

TEST(CryptoTest, md5_gives_the_rfc_1321_digests) {
  EXPECT_EQ(Hex(Md5("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Hex(Md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
  // The three-byte string keeps its embedded zero, so its digest must differ from that of "a"
  // alone: Md5 has to hash the whole length, not stop at the first zero.
  EXPECT_NE(Hex(Md5(std::string("a\0b", 3))), Hex(Md5("a")));
}

TEST(CryptoTest, rc4_gives_the_known_key_stream_and_runs_on_across_calls) {
  Rc4Stream whole(FromHex("0102030405060708090a0b0c0d0e0f10"));
  // RFC 6229, 128-bit key 0x0102...10: the first 16 bytes of the key stream.
  EXPECT_EQ(Hex(whole.Apply(std::string(16, '\0'))), "9ac7cc9a609d1ef7b2932899cde41b97");
  Rc4Stream inOne("Key"), inTwo("Key");
  const std::string once = inOne.Apply("Plaintext and more");
  EXPECT_EQ(Hex(once.substr(0, 9)), "bbf316e8d940af0ad3");
  // inTwo gets the same text in two calls; matching inOne's single call shows that the stream
  // position carries over between Apply calls instead of restarting.
  std::string inTurn = inTwo.Apply("Plaintext");
  inTurn += inTwo.Apply(" and more");
  EXPECT_EQ(Hex(inTurn), Hex(once));
}

TEST(CryptoTest, rsa_pkcs1_encryption_is_opened_by_the_private_key) {
  EVP_PKEY* pair = EVP_RSA_gen(1024);
  ASSERT_NE(pair, nullptr);
  const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> privateKey(pair, EVP_PKEY_free);
  // Takes one more reference on the pair before PublicKey is handed the pointer, beside the
  // reference that privateKey releases.
  EVP_PKEY_up_ref(pair);
  const PublicKey key(pair);
  EXPECT_TRUE(key.IsRsa());
  EXPECT_EQ(key.Bits(), 1024);
  const std::string secret = FromHex("00112233445566778899aabbccddeeff");
  const std::string sealed = key.EncryptPkcs1(secret);
  // A 1024-bit modulus gives 1024 / 8 = 128 bytes of ciphertext, whatever the secret's length.
  ASSERT_EQ(sealed.size(), 128u);
  EXPECT_NE(key.EncryptPkcs1(secret), sealed);  // type 2 padding is random

  const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(EVP_PKEY_CTX_new(pair, nullptr),
                                                                            EVP_PKEY_CTX_free);
  ASSERT_EQ(EVP_PKEY_decrypt_init(context.get()), 1);
  ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING), 1);
  std::string opened(128, '\0');
  // EVP_PKEY_decrypt reads length as the buffer's size and writes back the plaintext's length, 16
  // here, hence the resize afterwards.
  size_t length = opened.size();
  ASSERT_EQ(EVP_PKEY_decrypt(context.get(), reinterpret_cast<unsigned char*>(opened.data()), &length,
                             reinterpret_cast<const unsigned char*>(sealed.data()), sealed.size()),
            1);
  opened.resize(length);
  EXPECT_EQ(opened, secret);
}

TEST(CryptoTest, random_bytes_have_the_length_asked_for_and_differ) {
  EXPECT_EQ(platform::crypto::RandomBytes(32).size(), 32u);
  EXPECT_NE(platform::crypto::RandomBytes(16), platform::crypto::RandomBytes(16));
}

}  // namespace
