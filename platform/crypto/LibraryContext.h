// The component's own OpenSSL library context. RC4 lives in OpenSSL's legacy provider;
// loading it here, and not into the default context, leaves the host's own OpenSSL
// settings as they were.
#pragma once

#include <string>
#include <string_view>

struct ossl_lib_ctx_st;

namespace platform::crypto {

// Made on first use with the default and legacy providers; lives until the program ends.
ossl_lib_ctx_st* LibraryContext();

// The text of the last OpenSSL failure of this thread, or fallback when there is none;
// the thread's error queue is emptied.
std::string LastFailureText(std::string_view fallback);

}  // namespace platform::crypto
