#include "platform/tls/TlsEngine.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "platform/crypto/LibraryContext.h"

namespace platform::tls {
namespace {

struct SessionRelease {
  void operator()(SSL_SESSION* session) const { SSL_SESSION_free(session); }
};

// The thread's resumable sessions, the latest one per key.
std::map<std::string, std::unique_ptr<SSL_SESSION, SessionRelease>>& KeptSessions() {
  thread_local std::map<std::string, std::unique_ptr<SSL_SESSION, SessionRelease>> sessions;
  return sessions;
}

}  // namespace

TlsEngine::TlsEngine(std::string host, const crypto::ServerCheck& check, std::string sessionKey)
    : host_(std::move(host)), sessionKey_(std::move(sessionKey)) {
  context_ = SSL_CTX_new_ex(crypto::LibraryContext(), nullptr, TLS_client_method());
  if (!context_ || SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION) != 1) {
    Fail(crypto::LastFailureText("TLS is not available"));
    return;
  }
  if (check.checkServer) {
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    const bool loaded = check.caFile.empty() ? SSL_CTX_set_default_verify_paths(context_) == 1
                                             : SSL_CTX_load_verify_file(context_, check.caFile.c_str()) == 1;
    if (!loaded) {
      crypto::LastFailureText({});
      Fail(check.caFile.empty() ? "The system's trust store cannot be read"
                                : crypto::UnreadableCaFileText(check.caFile));
      return;
    }
  }
  ssl_ = SSL_new(context_);
  fromNetwork_ = BIO_new(BIO_s_mem());
  toNetwork_ = BIO_new(BIO_s_mem());
  if (!ssl_ || !fromNetwork_ || !toNetwork_) {
    BIO_free(fromNetwork_);
    BIO_free(toNetwork_);
    fromNetwork_ = toNetwork_ = nullptr;
    Fail(crypto::LastFailureText("TLS is not available"));
    return;
  }
  SSL_set_bio(ssl_, fromNetwork_, toNetwork_);
  SSL_set_connect_state(ssl_);
  const bool literal = crypto::IsIpAddress(host_);
  // Names go out as SNI; an address literal is not a name and is matched as an address.
  const bool named =
      literal ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host_.c_str()) == 1
              : SSL_set_tlsext_host_name(ssl_, host_.c_str()) == 1 && SSL_set1_host(ssl_, host_.c_str()) == 1;
  if (check.checkServer && !named) Fail(crypto::LastFailureText("The host name cannot be checked"));
  OfferKeptSession();
}

// Sessions are cached by this engine, not by OpenSSL's context, which lives only as long as it.
void TlsEngine::OfferKeptSession() {
  if (sessionKey_.empty() || status_ == TlsStatus::Failed) return;
  SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(context_, &TlsEngine::KeepSession);
  SSL_set_app_data(ssl_, this);
  const auto kept = KeptSessions().find(sessionKey_);
  if (kept != KeptSessions().end() && SSL_set_session(ssl_, kept->second.get()) != 1) {
    crypto::LastFailureText({});
    KeptSessions().erase(kept);
  }
}

// A session the server granted replaces the one kept for the key; the reference is the store's.
void TlsEngine::ForgetKeptSessions() { KeptSessions().clear(); }

int TlsEngine::KeepSession(SSL* ssl, SSL_SESSION* session) {
  const auto* engine = static_cast<const TlsEngine*>(SSL_get_app_data(ssl));
  if (!engine || engine->status_ == TlsStatus::Failed) return 0;
  KeptSessions()[engine->sessionKey_].reset(session);
  return 1;
}

// ALPN's wire form: each name after its length in one byte.
void TlsEngine::OfferProtocols(std::span<const std::string> protocols) {
  if (!ssl_ || protocols.empty()) return;
  std::string wire;
  for (const std::string& name : protocols) wire.append(1, static_cast<char>(name.size())).append(name);
  if (SSL_set_alpn_protos(ssl_, reinterpret_cast<const unsigned char*>(wire.data()),
                          static_cast<unsigned>(wire.size())) != 0) {
    Fail(crypto::LastFailureText("ALPN cannot be offered"));
  }
}

std::string TlsEngine::AgreedProtocol() const {
  if (!ssl_) return {};
  const unsigned char* name = nullptr;
  unsigned length = 0;
  SSL_get0_alpn_selected(ssl_, &name, &length);
  if (!name) return {};
  return std::string(reinterpret_cast<const char*>(name), length);
}

bool TlsEngine::Resumed() const { return ssl_ && SSL_session_reused(ssl_) == 1; }

TlsEngine::~TlsEngine() {
  // OpenSSL marks the session of a connection freed without a close_notify sent as not
  // resumable; a kept session that did nothing wrong stays good for the next connection.
  if (ssl_ && status_ != TlsStatus::Failed) SSL_set_shutdown(ssl_, SSL_get_shutdown(ssl_) | SSL_SENT_SHUTDOWN);
  SSL_free(ssl_);
  SSL_CTX_free(context_);
}

void TlsEngine::Start() { Advance(); }

void TlsEngine::Receive(std::string_view bytes) {
  if (status_ == TlsStatus::Failed || status_ == TlsStatus::Closed) return;
  if (!bytes.empty() && BIO_write(fromNetwork_, bytes.data(), static_cast<int>(bytes.size())) <= 0) {
    Fail(crypto::LastFailureText("TLS input failed"));
    return;
  }
  Advance();
}

void TlsEngine::Send(std::string_view plaintext) {
  if (status_ != TlsStatus::Ready || plaintext.empty()) return;
  size_t written = 0;
  if (SSL_write_ex(ssl_, plaintext.data(), plaintext.size(), &written) != 1) {
    Fail(crypto::LastFailureText("TLS output failed"));
  }
}

std::string TlsEngine::TakeOutput() {
  std::string bytes;
  if (!toNetwork_) return bytes;
  char* data = nullptr;
  const long length = BIO_get_mem_data(toNetwork_, &data);
  if (length > 0) bytes.assign(data, static_cast<size_t>(length));
  BIO_reset(toNetwork_);
  return bytes;
}

void TlsEngine::Advance() {
  if (status_ == TlsStatus::Handshaking) {
    const int result = SSL_do_handshake(ssl_);
    if (result != 1) {
      if (SSL_get_error(ssl_, result) != SSL_ERROR_WANT_READ) Fail(HandshakeFailureText());
      return;
    }
    status_ = TlsStatus::Ready;
  }
}

// Decrypted straight into the caller's string: nothing is held here, and what the caller
// already holds is never copied again. The string grows only by what can be there, since
// growing it clears every byte of the growth: plaintext is never longer than its records, and
// the start of a record that OpenSSL has taken in but not yet decrypted adds one record at most.
size_t TlsEngine::ReadPlaintext(std::string& into, size_t limit) {
  const size_t decryptable = static_cast<size_t>(SSL_pending(ssl_)) + BIO_ctrl_pending(fromNetwork_);
  limit = std::min(limit, decryptable + SSL3_RT_MAX_PLAIN_LENGTH);
  const size_t start = into.size();
  size_t end = start;
  into.resize(start + limit);
  while (status_ == TlsStatus::Ready && end < start + limit) {
    size_t read = 0;
    const int result = SSL_read_ex(ssl_, into.data() + end, start + limit - end, &read);
    if (result != 1) {
      ReadStopped(result);
      break;
    }
    end += read;
  }
  into.resize(end);
  return end - start;
}

void TlsEngine::ReadStopped(int result) {
  switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ: return;
    case SSL_ERROR_ZERO_RETURN: status_ = TlsStatus::Closed; return;
    default: Fail(crypto::LastFailureText("TLS data could not be read")); return;
  }
}

std::string TlsEngine::HandshakeFailureText() {
  const long verifyResult = SSL_get_verify_result(ssl_);
  if (verifyResult == X509_V_ERR_HOSTNAME_MISMATCH || verifyResult == X509_V_ERR_IP_ADDRESS_MISMATCH) {
    crypto::LastFailureText({});
    return crypto::WrongNameText(host_);
  }
  if (verifyResult != X509_V_OK) {
    crypto::LastFailureText({});
    return crypto::UntrustedText(verifyResult);
  }
  return "The TLS handshake failed: " + crypto::LastFailureText("the server ended it");
}

void TlsEngine::Fail(std::string description) {
  if (status_ == TlsStatus::Failed) return;
  // A session whose handshake failed is not offered again; one cut short later stays good.
  if (status_ == TlsStatus::Handshaking && !sessionKey_.empty()) KeptSessions().erase(sessionKey_);
  status_ = TlsStatus::Failed;
  failure_ = std::move(description);
}

}  // namespace platform::tls
