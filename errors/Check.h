// Check: a condition that must hold, with a message for the user or for the log.
//
//     HuntERR31::Check(count > 0, kErrNoItems, "No items in %1||Try %2", {folder, other});
//
// A message beginning with "#" is a key that the message provider turns into text,
// "||" starts a new line and "%1", "%2", ... stand for the parameters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "errors/ArgFormat.h"
#include "platform/com/Variant.h"

namespace HuntERR31 {

// When `condition` fails: raises `number` with source "HuntERR.Check" and the message,
// or, for number 0, adds the message as a line of CheckMessages.
void Check(bool condition, int32_t number, std::string_view message, const ArgList& parameters = {},
           std::string_view helpFile = {}, int32_t helpContext = 0);

// Raises `number` with `description` as a report a callee built, so that the next
// ErrorIn takes it over as it is.
[[noreturn]] void ErrRaise(int32_t number, std::string_view description);

const std::string& CheckMessages();
void SetCheckMessages(std::string messages);
const platform::com::ObjectRef& MessageProvider();
void SetMessageProvider(platform::com::ObjectRef provider);

}  // namespace HuntERR31
