/*
 * Wraps OpenSSL's EVP interface, fetching every algorithm from the component's LibraryContext.
 * Each failure throws std::runtime_error with LastFailureText. Fetched objects and contexts sit in
 * unique_ptr with the deleters below, so they are freed on every path. Rc4Stream keeps one cipher
 * context for its whole life, which carries the key stream across Apply calls, and PublicKey owns
 * one EVP_PKEY reference.
 */
#include "platform/crypto/Crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <stdexcept>

#include "platform/crypto/LibraryContext.h"

namespace platform::crypto {
namespace {

const unsigned char* Bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* Bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

[[noreturn]] void Fail(std::string_view what) { throw std::runtime_error(LastFailureText(what)); }

struct CipherDeleter {
  void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct DigestDeleter {
  void operator()(EVP_MD* digest) const { EVP_MD_free(digest); }
};
struct PkeyContextDeleter {
  void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};

}  // namespace

std::string RandomBytes(size_t length) {
  std::string bytes(length, '\0');
  // A zero length skips the generator and returns empty text.
  if (length > 0 && RAND_bytes_ex(LibraryContext(), Bytes(bytes), length, 0) != 1) Fail("No random bytes");
  return bytes;
}

std::string Md5(std::string_view bytes) {
  const std::unique_ptr<EVP_MD, DigestDeleter> md5(EVP_MD_fetch(LibraryContext(), "MD5", nullptr));
  // The buffer is sized for any digest, then cut to the length EVP_Digest reports, which is 16
  // bytes for MD5.
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  if (!md5 || EVP_Digest(bytes.data(), bytes.size(), Bytes(digest), &length, md5.get(), nullptr) != 1) {
    Fail("MD5 is not available");
  }
  digest.resize(length);
  return digest;
}

Rc4Stream::Rc4Stream(std::string_view key) : context_(EVP_CIPHER_CTX_new()) {
  const std::unique_ptr<EVP_CIPHER, CipherDeleter> rc4(EVP_CIPHER_fetch(LibraryContext(), "RC4", nullptr));
  const unsigned int keyLength = static_cast<unsigned int>(key.size());
  // The first init sets the cipher and the key length as a parameter, and the second supplies the
  // key. This way a key of any length is used whole rather than at the cipher's default length.
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_uint("keylen", const_cast<unsigned int*>(&keyLength)),
                               OSSL_PARAM_construct_end()};
  if (!context_ || !rc4 || EVP_EncryptInit_ex2(context_, rc4.get(), nullptr, nullptr, params) != 1 ||
      EVP_EncryptInit_ex2(context_, nullptr, Bytes(key), nullptr, nullptr) != 1) {
    // A constructor that throws never runs the destructor, so the context is freed here.
    EVP_CIPHER_CTX_free(context_);
    Fail("RC4 is not available");
  }
}

Rc4Stream::~Rc4Stream() { EVP_CIPHER_CTX_free(context_); }

std::string Rc4Stream::Apply(std::string_view bytes) {
  std::string out(bytes.size(), '\0');
  int written = 0;
  // RC4 is a stream cipher, so the output has exactly the input's length.
  if (!bytes.empty() &&
      EVP_EncryptUpdate(context_, Bytes(out), &written, Bytes(bytes), static_cast<int>(bytes.size())) != 1) {
    Fail("RC4 failed");
  }
  return out;
}

PublicKey::~PublicKey() { EVP_PKEY_free(key_); }

bool PublicKey::IsRsa() const { return key_ && EVP_PKEY_is_a(key_, "RSA"); }

int PublicKey::Bits() const { return key_ ? EVP_PKEY_get_bits(key_) : 0; }

std::string PublicKey::EncryptPkcs1(std::string_view message) const {
  const std::unique_ptr<EVP_PKEY_CTX, PkeyContextDeleter> context(
      EVP_PKEY_CTX_new_from_pkey(LibraryContext(), key_, nullptr));
  size_t length = 0;
  // The first encrypt call, with a null output, only reports the ciphertext length, which sizes
  // the buffer for the second call.
  if (!context || EVP_PKEY_encrypt_init(context.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(context.get(), nullptr, &length, Bytes(message), message.size()) != 1) {
    Fail("RSA encryption is not available");
  }
  std::string out(length, '\0');
  if (EVP_PKEY_encrypt(context.get(), Bytes(out), &length, Bytes(message), message.size()) != 1) {
    Fail("RSA encryption failed");
  }
  out.resize(length);
  return out;
}

}  // namespace platform::crypto
