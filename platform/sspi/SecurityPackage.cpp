/*
 * Provides the Windows security package calls over GSSAPI for NTLM. Credentials and
 * SecurityContext hold the GSSAPI handles, and the deleters release them when a CredHandle or
 * CtxtHandle ends. AcquireCredentialsHandle builds an initiate-only NTLMSSP credential from a user
 * name and password. InitializeSecurityContext is called first with empty input, which makes a
 * fresh context and its first token, then with the server's challenge, which CheckedChallenge lays
 * out again before GSSAPI reads it. StatusOf turns each GSSAPI major status into a Windows status.
 */
#include "platform/sspi/SecurityPackage.h"

#include "platform/sspi/NtlmChallenge.h"

extern "C" {
#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
}

namespace platform::sspi {

// The real types behind the handles: plain holders of the GSSAPI handles.
class Credentials {
 public:
  gss_cred_id_t id = GSS_C_NO_CREDENTIAL;
};
class SecurityContext {
 public:
  gss_ctx_id_t id = GSS_C_NO_CONTEXT;
};

namespace {

constexpr std::string_view kNtlmPackage = "NTLM";
// GSSAPI names no token limit; NTLM tokens seen on the wire stay well under this figure.
constexpr uint32_t kNtlmMaxToken = 2888;

// NTLMSSP, 1.3.6.1.4.1.311.2.2.10.
gss_OID_desc kNtlmsspOid = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};

// Deliberately the name the original passed as its target; NTLM does not check it.
constexpr std::string_view kTargetName = "Inet32.dll";

// Releases the imported name on every return path of the calls below.
struct Name {
  gss_name_t name = GSS_C_NO_NAME;
  ~Name() {
    OM_uint32 minor = 0;
    if (name != GSS_C_NO_NAME) gss_release_name(&minor, &name);
  }
};

// Frees the output token on return, after its bytes are copied into output.
struct Buffer {
  gss_buffer_desc buffer = GSS_C_EMPTY_BUFFER;
  ~Buffer() {
    OM_uint32 minor = 0;
    gss_release_buffer(&minor, &buffer);
  }
};

// The buffer points into text, so text must outlive each call that uses it.
gss_buffer_desc View(std::string_view text) { return gss_buffer_desc{text.size(), const_cast<char*>(text.data())}; }

// The Windows status that stands for a GSSAPI major status.
uint32_t StatusOf(OM_uint32 major) {
  if (major == GSS_S_COMPLETE) return SEC_E_OK;
  if (major == GSS_S_CONTINUE_NEEDED) return SEC_I_CONTINUE_NEEDED;
  // Only the routine error field is compared, so supplementary status bits do not change the
  // result; any unlisted error becomes SEC_E_INTERNAL_ERROR.
  switch (GSS_ROUTINE_ERROR(major)) {
    case GSS_S_BAD_MECH: return SEC_E_SECPKG_NOT_FOUND;
    case GSS_S_DEFECTIVE_TOKEN:
    case GSS_S_BAD_SIG: return SEC_E_INVALID_TOKEN;
    case GSS_S_NO_CRED:
    case GSS_S_DEFECTIVE_CREDENTIAL: return SEC_E_NO_CREDENTIALS;
    case GSS_S_FAILURE: return SEC_E_LOGON_DENIED;
    default: return SEC_E_INTERNAL_ERROR;
  }
}

}  // namespace

void CredentialsDeleter::operator()(Credentials* credentials) const {
  OM_uint32 minor = 0;
  if (credentials->id != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &credentials->id);
  delete credentials;
}

void ContextDeleter::operator()(SecurityContext* context) const {
  OM_uint32 minor = 0;
  if (context->id != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &context->id, GSS_C_NO_BUFFER);
  delete context;
}

uint32_t QuerySecurityPackageInfo(std::string_view packageName, PackageInfo& info) {
  // The name must be exactly "NTLM", compared with its case.
  if (packageName != kNtlmPackage) return SEC_E_SECPKG_NOT_FOUND;
  // Asking about the default credential of the mechanism answers GSS_S_BAD_MECH only when
  // it is not installed; having no such credential is another failure and means nothing here.
  OM_uint32 minor = 0;
  const OM_uint32 major =
      gss_inquire_cred_by_mech(&minor, GSS_C_NO_CREDENTIAL, &kNtlmsspOid, nullptr, nullptr, nullptr, nullptr);
  if (GSS_ROUTINE_ERROR(major) == GSS_S_BAD_MECH) return SEC_E_SECPKG_NOT_FOUND;
  info.cbMaxToken = kNtlmMaxToken;
  return SEC_E_OK;
}

uint32_t AcquireCredentialsHandle(std::string_view packageName, const Identity& identity, CredHandle& credentials) {
  if (packageName != kNtlmPackage) return SEC_E_SECPKG_NOT_FOUND;
  // Emptied first, so a failure leaves no earlier credential behind.
  credentials.reset();
  // "EXAMPLE" and "ann" give "EXAMPLE\ann"; an empty domain gives "ann".
  const std::string principal = identity.Domain.empty() ? identity.User : identity.Domain + "\\" + identity.User;
  OM_uint32 minor = 0;
  Name name;
  gss_buffer_desc principalText = View(principal);
  OM_uint32 major = gss_import_name(&minor, &principalText, GSS_C_NT_USER_NAME, &name.name);
  if (GSS_ERROR(major)) return StatusOf(major);
  // Limits the credential to the NTLMSSP mechanism.
  gss_OID_set_desc mechs = {1, &kNtlmsspOid};
  gss_buffer_desc password = View(identity.Password);
  CredHandle acquired(new Credentials);
  major = gss_acquire_cred_with_password(&minor, name.name, &password, GSS_C_INDEFINITE, &mechs, GSS_C_INITIATE,
                                         &acquired->id, nullptr, nullptr);
  if (GSS_ERROR(major)) return StatusOf(major);
  // The handle is filled only on success; on failure acquired is destroyed on return.
  credentials = std::move(acquired);
  return SEC_E_OK;
}

uint32_t InitializeSecurityContext(const CredHandle& credentials, CtxtHandle& context, std::string_view input,
                                   size_t maxToken, std::string& output) {
  output.clear();
  if (!credentials) return SEC_E_NO_CREDENTIALS;
  // Empty input starts a new exchange, and replacing the handle deletes any earlier context.
  if (input.empty()) context.reset(new SecurityContext);
  // Input without a context from an earlier empty-input call fails here.
  if (!context) return SEC_E_INTERNAL_ERROR;
  OM_uint32 minor = 0;
  Name target;
  gss_buffer_desc targetText = View(kTargetName);
  OM_uint32 major = gss_import_name(&minor, &targetText, GSS_C_NT_HOSTBASED_SERVICE, &target.name);
  if (GSS_ERROR(major)) return StatusOf(major);
  std::optional<std::string> challenge;
  if (!input.empty()) {
    challenge = CheckedChallenge(input);
    // A message that is not a challenge at all fails before GSSAPI sees it.
    if (!challenge) return SEC_E_INVALID_TOKEN;
  }
  gss_buffer_desc inputToken = View(challenge ? std::string_view(*challenge) : std::string_view());
  Buffer token;
  major = gss_init_sec_context(&minor, credentials->id, &context->id, target.name, &kNtlmsspOid, 0, 0,
                               GSS_C_NO_CHANNEL_BINDINGS, input.empty() ? GSS_C_NO_BUFFER : &inputToken, nullptr,
                               &token.buffer, nullptr, nullptr);
  if (GSS_ERROR(major)) return StatusOf(major);
  // The size check comes before the copy, so output stays empty on this failure.
  if (token.buffer.length > maxToken) return SEC_E_BUFFER_TOO_SMALL;
  output.assign(static_cast<const char*>(token.buffer.value), token.buffer.length);
  // Only SEC_E_OK or SEC_I_CONTINUE_NEEDED get here, since errors returned above.
  return StatusOf(major);
}

}  // namespace platform::sspi
