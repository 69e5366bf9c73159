// What the secure channel needs of a cryptographic service: random bytes, MD5, RC4
// whose key stream runs on from call to call, and RSA encryption with PKCS #1 v1.5
// type 2 padding. Over OpenSSL libcrypto, in the component's own library context.
// Byte text is std::string, one byte per character.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct evp_cipher_ctx_st;
struct evp_pkey_st;

namespace platform::crypto {

// Throws std::runtime_error when the system's generator fails.
std::string RandomBytes(size_t length);

std::string Md5(std::string_view bytes);

// One direction of an RC4 stream: each call continues where the last one stopped, so
// two calls give the same bytes as one call on their concatenation.
class Rc4Stream {
 public:
  explicit Rc4Stream(std::string_view key);
  ~Rc4Stream();
  Rc4Stream(const Rc4Stream&) = delete;
  Rc4Stream& operator=(const Rc4Stream&) = delete;

  std::string Apply(std::string_view bytes);

 private:
  evp_cipher_ctx_st* context_;
};

// A public key taken from a certificate.
class PublicKey {
 public:
  explicit PublicKey(evp_pkey_st* key) : key_(key) {}  // takes the reference
  ~PublicKey();
  PublicKey(PublicKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
  PublicKey& operator=(PublicKey&&) = delete;
  PublicKey(const PublicKey&) = delete;
  PublicKey& operator=(const PublicKey&) = delete;

  bool IsRsa() const;
  int Bits() const;
  // RSA with PKCS #1 v1.5 type 2 padding; the result is as long as the modulus, most
  // significant byte first. Throws std::runtime_error on failure.
  std::string EncryptPkcs1(std::string_view message) const;

 private:
  evp_pkey_st* key_;
};

}  // namespace platform::crypto
