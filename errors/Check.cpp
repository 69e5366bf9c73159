/*
 * Turns a failed condition into a raised error or a line of stored messages. Check resolves a "#"
 * key through the message provider, turns "||" into line breaks and puts parameter values in for
 * "%1", "%2" and so on. A nonzero number is raised with source "HuntERR.Check"; number 0 appends
 * the text to checkMessages in the shared state.
 */
#include "errors/Check.h"

#include "errors/ErrorState.h"
#include "errors/HuntERR31.h"
#include "platform/com/Object.h"
#include "platform/com/TextFunctions.h"
#include "platform/err/ErrObject.h"

namespace HuntERR31 {
namespace {

using platform::com::ReplaceAll;
using platform::com::Variant;

constexpr std::string_view kCheckSource = "HuntERR.Check";
// Parameter marks stand as backspaces while values go in, so a "%" inside a value is
// never taken for a mark.
constexpr std::string_view kPlaceholder = "\b";

std::string ProvidedMessage(std::string_view message) {
  const platform::com::ObjectRef& provider = State().messageProvider;
  // The provider is consulted only when one is set and the message starts with "#"; the whole key,
  // "#" included, is its single argument.
  if (!provider || !message.starts_with('#')) return std::string(message);
  Variant key{std::string(message)};
  return provider->InvokeByName("GetMessage", platform::com::InvokeKind::Method, std::span(&key, 1)).ToText();
}

std::string TextOrEmpty(const ArgValue& value) {
  // A value that cannot be converted shows as empty text.
  if (value.IsSecret()) return std::string(kShownSecret);
  try {
    return value.Value().ToText();
  } catch (...) {
    return {};
  }
}

bool ParametersGiven(const ArgList& parameters) {
  const auto& values = parameters.Values();
  // A default ArgList holds one Missing value, which counts as no parameters, so any "%1" stays as
  // written.
  return !(values.size() == 1 && values.front().Value().IsMissing());
}

// "%1 at %2%" with {"50%", 3}: marks become "\b1 at \b2\b", then "50% at \b2\b", then "50% at
// 3\b", then "50% at 3%"; the "%" inside "50%" is never read as a mark.
std::string WithParameters(std::string message, const ArgList& parameters) {
  message = ReplaceAll(message, "%", kPlaceholder);
  const auto& values = parameters.Values();
  for (size_t i = 0; i < values.size(); ++i) {
    message = ReplaceAll(message, std::string(kPlaceholder) + std::to_string(i + 1), TextOrEmpty(values[i]));
  }
  return ReplaceAll(message, kPlaceholder, "%");
}

}  // namespace

void Check(bool condition, int32_t number, std::string_view message, const ArgList& parameters,
           std::string_view helpFile, int32_t helpContext) {
  if (condition) return;
  std::string text = ReplaceAll(ProvidedMessage(message), "||", "\r\n");
  if (ParametersGiven(parameters)) text = WithParameters(std::move(text), parameters);
  if (number != 0) {
    platform::Raise(number, std::string(kCheckSource), std::move(text), std::string(helpFile), helpContext);
  }
  std::string& messages = State().checkMessages;
  // Messages are separated by line breaks, so each failed check is one line.
  if (!messages.empty()) messages += "\r\n";
  messages += text;
}

void ErrRaise(int32_t number, std::string_view description) {
  platform::Raise(number, std::string(kReportSource), std::string(description));
}

const std::string& CheckMessages() { return State().checkMessages; }
void SetCheckMessages(std::string messages) { State().checkMessages = std::move(messages); }
const platform::com::ObjectRef& MessageProvider() { return State().messageProvider; }
void SetMessageProvider(platform::com::ObjectRef provider) { State().messageProvider = std::move(provider); }

}  // namespace HuntERR31
