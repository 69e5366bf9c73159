/*
 * Produces proxy authentication tokens: Basic joins domain, user and password into one credential
 * text, and NTLM drives the security package through a first step and a challenge answer.
 * InitializePackage must run first; it picks the package and its maximum token size, which the
 * steps then use. DoSequence decodes incoming Base64, dispatches by package and encodes the
 * output. The NTLM phase decides whether an input token answers a challenge or a new exchange
 * starts, and a failed step is written to the component's log with its status text instead of
 * raised.
 */
#include "netcourier/auth/cSecSequence.h"

#include <algorithm>
#include <array>
#include <utility>

#include "errors/HuntERR31.h"
#include "netcourier/util/Base64.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/err/ErrObject.h"

namespace netcourier {

namespace sspi = platform::sspi;

namespace {

constexpr std::string_view kBasicPackage = "BASIC";
constexpr std::string_view kNtlmPackage = "NTLM";
constexpr std::string_view kPackageNotFound = "Security Package is not found";
constexpr std::string_view kSequenceNotSet = "Before a Sequence can initialize the characteristic must be set";

constexpr std::array<std::pair<uint32_t, std::string_view>, 31> kStatusTexts{{
    {0x00000000, "OK"},
    {0x00090312, "I: CONTINUE_NEEDED"},
    {0x00090313, "I: COMPLETE_NEEDED"},
    {0x00090314, "I: COMPLETE_AND_CONTINUE"},
    {0x00090315, "I: LOCAL_LOGON"},
    {0x00090320, "I: INCOMPLETE_CREDENTIALS"},
    {0x00090321, "I: RENEGOTIATE"},
    {0x80090300, "E: INSUFFICIENT_MEMORY"},
    {0x80090301, "E: INVALID_HANDLE"},
    {0x80090302, "E: UNSUPPORTED_FUNCTION"},
    {0x80090303, "E: TARGET_UNKNOWN"},
    {0x80090304, "E: INTERNAL_ERROR"},
    {0x80090305, "E: SECPKG_NOT_FOUND"},
    {0x80090306, "E: NOT_OWNER"},
    {0x80090307, "E: CANNOT_INSTALL"},
    {0x80090308, "E: INVALID_TOKEN"},
    {0x80090309, "E: CANNOT_PACK"},
    {0x8009030A, "E: QOP_NOT_SUPPORTED"},
    {0x8009030B, "E: NO_IMPERSONATION"},
    {0x8009030C, "E: LOGON_DENIED"},
    {0x8009030D, "E: UNKNOWN_CREDENTIALS"},
    {0x8009030E, "E: NO_CREDENTIALS"},
    {0x8009030F, "E: MESSAGE_ALTERED"},
    {0x80090310, "E: OUT_OF_SEQUENCE"},
    {0x80090311, "E: NO_AUTHENTICATING_AUTHORITY"},
    {0x80090316, "E: BAD_PKGID"},
    {0x80090317, "E: CONTEXT_EXPIRED"},
    {0x80090318, "E: INCOMPLETE_MESSAGE"},
    {0x80090320, "E: INCOMPLETE_CREDENTIALS"},
    {0x80090321, "E: BUFFER_TOO_SMALL"},
    {0x80090322, "E: WRONG_PRINCIPAL"},
}};

// The library shows no window: what would be a message box goes to the component's log.
void ShowMessage(std::string_view text) { HuntERR31::AppendLogEntry(ComponentLogFile(), text); }

}  // namespace

std::string SecurityStatusText(uint32_t status) {
  const auto found = std::find_if(kStatusTexts.begin(), kStatusTexts.end(),
                                  [status](const auto& entry) { return entry.first == status; });
  // Unlisted codes return "Unknown Error"; the search is linear over the table.
  return std::string(found == kStatusTexts.end() ? "Unknown Error" : found->second);
}

void cSecSequence::InitializePackage(int32_t authType) {
  // Any type other than 1 or 4 selects None, after which DoSequence produces no token and returns
  // false.
  package_ = authType == kBasic ? Package::Basic : authType == kNtlm ? Package::Ntlm : Package::None;
  // Reset on each selection so Basic and None keep the default 512 and only NTLM takes the
  // package's own limit.
  maxTokenSize_ = kDefaultMaxToken;
  if (package_ == Package::Basic) {
    packageName_ = kBasicPackage;
  } else if (package_ == Package::Ntlm) {
    packageName_ = kNtlmPackage;
    sspi::PackageInfo info;
    // When the query fails this raises with package_ already Ntlm and maxTokenSize_ still at the
    // default.
    if (sspi::QuerySecurityPackageInfo(packageName_, info) != sspi::SEC_E_OK) {
      platform::Raise(HuntERR31::vbObjectError, "cSecSequence.InitializePackage", std::string(kPackageNotFound));
    }
    maxTokenSize_ = info.cbMaxToken;
  }
}

bool cSecSequence::DoSequence(std::string& inputToken, std::string& outputToken) {
  // Empty input stays empty so DoSequenceNTLM can tell a first step from a challenge; the caller's
  // string is replaced by its decoded bytes.
  if (!inputToken.empty()) inputToken = Base64_Decode(inputToken);
  bool result = false;
  if (package_ == Package::Basic) {
    lastToken_ = domain_.empty() ? userName_ + ":" + password_ : domain_ + "\\" + userName_ + ":" + password_;
    outputToken = lastToken_;
    // Basic is a single step, so the NTLM phase returns to Idle.
    phase_ = NtlmPhase::Idle;
    result = true;
  } else if (package_ == Package::Ntlm) {
    result = DoSequenceNTLM(inputToken, outputToken);
  }
  // Encoding happens only after dispatch, so paths that cleared outputToken return an empty
  // string.
  if (!outputToken.empty()) outputToken = Base64_Encode(outputToken);
  return result;
}

bool cSecSequence::DoSequenceNTLM(const std::string& inputToken, std::string& outputToken) {
  // Empty input while a challenge is awaited raises instead of starting over.
  if (inputToken.empty() && phase_ == NtlmPhase::AwaitingChallenge) {
    platform::Raise(HuntERR31::vbObjectError, "cSecSequence.DoSequenceNTLM", std::string(kSequenceNotSet));
  }
  std::string token;
  // A non-empty input while Idle is ignored and a new exchange starts with FirstStep.
  const bool answersChallenge = !inputToken.empty() && phase_ == NtlmPhase::AwaitingChallenge;
  const uint32_t status = answersChallenge ? ChallengeStep(inputToken, token) : FirstStep(token);
  if (sspi::Failed(status)) {
    ReportStepFailure(status);
    lastToken_.clear();
    outputToken.clear();
    return false;
  }
  // Answering a challenge with SEC_E_OK ends the exchange; any other success, a first step or a
  // continue status, leaves it awaiting a challenge.
  phase_ = answersChallenge && status == sspi::SEC_E_OK ? NtlmPhase::Idle : NtlmPhase::AwaitingChallenge;
  lastToken_ = std::move(token);
  outputToken = lastToken_;
  return true;
}

// A new exchange releases the credentials and context of the one before. Names and
// passwords longer than 20 characters are passed whole.
uint32_t cSecSequence::FirstStep(std::string& token) {
  // Resetting the context makes InitializeSecurityContext begin a fresh context rather than
  // continue the previous one.
  context_.reset();
  const uint32_t status = sspi::AcquireCredentialsHandle(packageName_, {userName_, domain_, password_}, credentials_);
  if (sspi::Failed(status)) return status;
  // The first leg passes no input ({}); the produced token is capped at maxTokenSize_.
  return sspi::InitializeSecurityContext(credentials_, context_, {}, maxTokenSize_, token);
}

// A challenge longer than the token buffer fails the step.
uint32_t cSecSequence::ChallengeStep(const std::string& challenge, std::string& token) {
  // E.g. a 600-byte decoded challenge against the default 512 fails here before the package is
  // called.
  if (challenge.size() > maxTokenSize_) return sspi::SEC_E_BUFFER_TOO_SMALL;
  return sspi::InitializeSecurityContext(credentials_, context_, challenge, maxTokenSize_, token);
}

void cSecSequence::ReportStepFailure(uint32_t status) {
  // Two separate log entries: the error object's line first, then the status text.
  ShowMessage(std::to_string(platform::Err().Line));
  ShowMessage(SecurityStatusText(status));
}

std::string cSecSequence::Base64_Encode(const std::string& strSource) {
  // The log context names CSocket's routine, so failures appear under that name.
  return Base64EncodeLogged(strSource, "CSocket.Base64_Encode(strSource)");
}

std::string cSecSequence::Base64_Decode(const std::string& Base64String) {
  std::string result;
  try {
    platform::ErrorSteps step;
    // step records the position reported to the error handler if decoding throws.
    step = 10;
    result = Base64Decode(Base64String);
  } catch (...) {
    // Any exception is reported through ErrorIn with the failing input and kReRaiseOptions.
    HuntERR31::ErrorIn("CSocket.Base64_Decode(Base64String)", Base64String, HuntERR31::kReRaiseOptions);
  }
  return result;
}

}  // namespace netcourier
