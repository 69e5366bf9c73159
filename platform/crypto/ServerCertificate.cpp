/*
 * Turns a server's DER certificate into its public key, or into a failure text for the host. The
 * bytes are parsed as X.509 in the library context. When check.checkServer is set, the chain is
 * verified against the system store or check.caFile, and then the certificate's names are matched
 * to the host. The key is taken only after those checks pass.
 */
#include "platform/crypto/ServerCertificate.h"

#include <arpa/inet.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

#include "platform/crypto/LibraryContext.h"

namespace platform::crypto {
namespace {

struct CertificateDeleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct StoreDeleter {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreContextDeleter {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
using Certificate = std::unique_ptr<X509, CertificateDeleter>;

// The object is made in the library context first, so that checking its signature finds the
// context's providers. A parse that fails frees the object it was handed and clears the
// pointer it was given: the certificate is whatever that pointer holds afterwards.
Certificate ParseDer(std::string_view der) {
  X509* parsed = X509_new_ex(LibraryContext(), nullptr);
  if (!parsed) return nullptr;
  auto* start = reinterpret_cast<const unsigned char*>(der.data());
  const bool read = d2i_X509(&parsed, &start, static_cast<long>(der.size())) != nullptr;
  Certificate certificate(parsed);
  if (!read) return nullptr;
  return certificate;
}

// Empty when the certificate chains to a trusted root.
std::string VerifyChain(X509* certificate, const std::string& caFile) {
  const std::unique_ptr<X509_STORE, StoreDeleter> store(X509_STORE_new());
  // An empty caFile means the system's default trust locations. Otherwise only the named file is
  // loaded, and the system store is not consulted.
  const bool loaded = caFile.empty()
                          ? X509_STORE_set_default_paths_ex(store.get(), LibraryContext(), nullptr) == 1
                          : X509_STORE_load_file_ex(store.get(), caFile.c_str(), LibraryContext(), nullptr) == 1;
  if (!loaded) {
    // The load failure's OpenSSL text is discarded only to clear the queue. An empty caFile is
    // reported with the issuer-not-found verify text, and a named file is reported by its name.
    LastFailureText({});
    return caFile.empty() ? UntrustedText(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY) : UnreadableCaFileText(caFile);
  }
  const std::unique_ptr<X509_STORE_CTX, StoreContextDeleter> context(X509_STORE_CTX_new_ex(LibraryContext(), nullptr));
  if (!context || X509_STORE_CTX_init(context.get(), store.get(), certificate, nullptr) != 1) {
    return LastFailureText("The certificate check could not start");
  }
  // The chain is checked for the TLS-server purpose, so a certificate whose extensions forbid that
  // use fails here.
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
  if (X509_verify_cert(context.get()) == 1) return {};
  // The queue is cleared, and the store context's own verify result becomes the text.
  LastFailureText({});
  return UntrustedText(X509_STORE_CTX_get_error(context.get()));
}

bool NamesHost(X509* certificate, std::string_view host) {
  // X509_check_ip_asc reads a NUL-terminated string, hence the copy. X509_check_host takes a
  // length, so the view is passed as it is.
  if (IsIpAddress(host)) return X509_check_ip_asc(certificate, std::string(host).c_str(), 0) == 1;
  return X509_check_host(certificate, host.data(), host.size(), 0, nullptr) == 1;
}

}  // namespace

CheckedCertificate CheckServerCertificate(std::string_view der, std::string_view host, const ServerCheck& check) {
  const Certificate certificate = ParseDer(der);
  if (!certificate) {
    LastFailureText({});
    return {std::nullopt, "The server's certificate cannot be read as X.509"};
  }
  // With checkServer false, the chain and name checks are skipped. Any certificate that parses and
  // holds a public key is accepted.
  if (check.checkServer) {
    std::string failure = VerifyChain(certificate.get(), check.caFile);
    if (!failure.empty()) return {std::nullopt, std::move(failure)};
    if (!NamesHost(certificate.get(), host)) return {std::nullopt, WrongNameText(host)};
  }
  EVP_PKEY* key = X509_get_pubkey(certificate.get());
  if (!key) return {std::nullopt, LastFailureText("The server's certificate holds no usable public key")};
  return {PublicKey(key), {}};
}

std::string UntrustedText(long verifyResult) {
  return "The server's certificate is not trusted: " + std::string(X509_verify_cert_error_string(verifyResult));
}

std::string WrongNameText(std::string_view host) {
  return "The server's certificate does not name the host " + std::string(host);
}

std::string UnreadableCaFileText(std::string_view caFile) {
  return "The CA file cannot be read: " + std::string(caFile);
}

bool IsIpAddress(std::string_view host) {
  const std::string text(host);
  in_addr ipv4{};
  in6_addr ipv6{};
  // inet_pton needs a NUL-terminated string. A host counts as an address when it parses as either
  // family; anything else goes to X509_check_host as a name.
  return inet_pton(AF_INET, text.c_str(), &ipv4) == 1 || inet_pton(AF_INET6, text.c_str(), &ipv6) == 1;
}

}  // namespace platform::crypto
