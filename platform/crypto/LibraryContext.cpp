/*
 * Keeps one private OpenSSL library context with the default and legacy providers loaded, and
 * turns the thread's OpenSSL error queue into text. The context is made on the first call to
 * LibraryContext and freed when the program ends.
 */
#include "platform/crypto/LibraryContext.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include <stdexcept>

namespace platform::crypto {
namespace {

class OwnContext {
 public:
  OwnContext() : context_(OSSL_LIB_CTX_new()) {
    if (!context_) throw std::runtime_error("No OpenSSL library context");
    defaultProvider_ = OSSL_PROVIDER_load(context_, "default");
    legacyProvider_ = OSSL_PROVIDER_load(context_, "legacy");
    if (!defaultProvider_ || !legacyProvider_) throw std::runtime_error(LastFailureText("No OpenSSL provider"));
  }
  ~OwnContext() {
    if (legacyProvider_) OSSL_PROVIDER_unload(legacyProvider_);
    if (defaultProvider_) OSSL_PROVIDER_unload(defaultProvider_);
    OSSL_LIB_CTX_free(context_);
  }
  OwnContext(const OwnContext&) = delete;
  OwnContext& operator=(const OwnContext&) = delete;

  OSSL_LIB_CTX* Get() const { return context_; }

 private:
  OSSL_LIB_CTX* context_;
  OSSL_PROVIDER* defaultProvider_ = nullptr;
  OSSL_PROVIDER* legacyProvider_ = nullptr;
};

}  // namespace

OSSL_LIB_CTX* LibraryContext() {
  // A function-local static is built once, under the language's thread-safe initialization. If the
  // constructor throws, the exception leaves this call and the next call tries again.
  static const OwnContext context;
  return context.Get();
}

std::string LastFailureText(std::string_view fallback) {
  const unsigned long code = ERR_peek_last_error();
  std::string text(fallback);
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    // ERR_error_string_n cuts the text to fit the 256-byte buffer and ends it with a NUL.
    text = buffer;
  }
  ERR_clear_error();
  return text;
}

}  // namespace platform::crypto
