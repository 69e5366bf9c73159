// A TLS client as an engine without I/O: bytes from the network go in, bytes for the
// network and the decrypted data come out, and the status says how far it is. OpenSSL
// libssl over memory BIOs, TLS 1.2 or later, the server's certificate checked against
// the system's trust store or a CA file, the host name matched and sent (SNI). A session the
// server grants (a TLS 1.2 session ID or a TLS 1.3 ticket, which arrives after the handshake)
// is kept for the thread under the engine's session key, and the next engine of that key
// offers it, so a new connection to the same server resumes instead of a full handshake.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/crypto/ServerCertificate.h"

struct ssl_st;
struct ssl_ctx_st;
struct ssl_session_st;
struct bio_st;

namespace platform::tls {

enum class TlsStatus { Handshaking, Ready, Closed, Failed };

class TlsEngine {
 public:
  // sessionKey: what a session may be resumed under (server, port and checks); empty: none is
  // kept or offered.
  TlsEngine(std::string host, const crypto::ServerCheck& check, std::string sessionKey = {});
  ~TlsEngine();
  TlsEngine(const TlsEngine&) = delete;
  TlsEngine& operator=(const TlsEngine&) = delete;

  // Application protocols offered by ALPN, most wanted first; before Start. None: no ALPN
  // extension at all.
  void OfferProtocols(std::span<const std::string> protocols);
  // The client's first flight; TakeOutput then holds it.
  void Start();
  // Bytes from the network: the handshake goes on; data wait for ReadPlaintext.
  void Receive(std::string_view bytes);
  // Decrypts what has arrived onto the end of into, at most limit characters, and returns
  // how many; Status then says whether the server closed or sent something broken.
  size_t ReadPlaintext(std::string& into, size_t limit);
  // Data to protect; only once Ready.
  void Send(std::string_view plaintext);

  std::string TakeOutput();
  TlsStatus Status() const { return status_; }
  const std::string& Failure() const { return failure_; }
  // What the server chose of the offered protocols; empty when it chose none or none was offered.
  std::string AgreedProtocol() const;
  // The handshake resumed a kept session.
  bool Resumed() const;
  // Lets go of every session this thread keeps: the next connections start afresh.
  static void ForgetKeptSessions();

 private:
  void Advance();
  // Why SSL_read stopped: nothing more yet, the server's close, or a failure.
  void ReadStopped(int result);
  void Fail(std::string description);
  void OfferKeptSession();
  static int KeepSession(ssl_st* ssl, ssl_session_st* session);
  std::string HandshakeFailureText();

  std::string host_;
  std::string sessionKey_;
  ssl_ctx_st* context_ = nullptr;
  ssl_st* ssl_ = nullptr;
  bio_st* fromNetwork_ = nullptr;  // owned by ssl_
  bio_st* toNetwork_ = nullptr;    // owned by ssl_
  TlsStatus status_ = TlsStatus::Handshaking;
  std::string failure_;
};

}  // namespace platform::tls
