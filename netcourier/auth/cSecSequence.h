// cSecSequence: the credential tokens of proxy authentication. Basic gives the
// credential text in one step; NTLM runs the two client legs of the exchange through
// the security package (the first token, then the answer to the proxy's challenge).
// Tokens cross this surface as Base64 text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sspi/SecurityPackage.h"

namespace netcourier {

class cSecSequence {
 public:
  // The authentication types: the same numbers as the socket's proxy kinds.
  static constexpr int32_t kBasic = 1;
  static constexpr int32_t kNtlm = 4;

  const std::string& UserName() const { return userName_; }
  void UserName(std::string value) { userName_ = std::move(value); }
  const std::string& Password() const { return password_; }
  void Password(std::string value) { password_ = std::move(value); }
  const std::string& Domain() const { return domain_; }
  void Domain(std::string value) { domain_ = std::move(value); }

  // Selects Basic (1) or NTLM (4); other types select nothing. NTLM raises "Security
  // Package is not found" when the system has no NTLM package.
  void InitializePackage(int32_t authType);

  // One step: the input token is empty for a first step or the proxy's Base64
  // challenge (left holding its decoded form); the output token receives the Base64
  // text to send. False when no token was produced.
  bool DoSequence(std::string& inputToken, std::string& outputToken);

  // True while an NTLM exchange waits for the proxy's challenge.
  bool IsInSequence() const { return phase_ == NtlmPhase::AwaitingChallenge; }

  const std::string& PackageName() const { return packageName_; }
  uint32_t MaxTokenSize() const { return maxTokenSize_; }

 private:
  enum class NtlmPhase { Idle, AwaitingChallenge };
  // The package InitializePackage selected; None for a type of no package.
  enum class Package { None, Basic, Ntlm };

  bool DoSequenceNTLM(const std::string& inputToken, std::string& outputToken);
  uint32_t FirstStep(std::string& token);
  uint32_t ChallengeStep(const std::string& challenge, std::string& token);
  void ReportStepFailure(uint32_t status);
  std::string Base64_Encode(const std::string& strSource);
  std::string Base64_Decode(const std::string& Base64String);

  std::string userName_;
  std::string password_;
  std::string domain_;
  NtlmPhase phase_ = NtlmPhase::Idle;
  platform::sspi::CredHandle credentials_;
  platform::sspi::CtxtHandle context_;
  std::string lastToken_;
  uint32_t maxTokenSize_ = kDefaultMaxToken;
  std::string packageName_;
  Package package_ = Package::None;

  static constexpr uint32_t kDefaultMaxToken = 512;
};

// The text the security package's status is shown with ("OK", "E: LOGON_DENIED", ...).
std::string SecurityStatusText(uint32_t status);

}  // namespace netcourier
