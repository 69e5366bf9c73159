// The runtime's Split and Replace under the framework's name, for callers not yet
// pointed at platform/com/TextFunctions.h, where they live.
#pragma once

#include "platform/com/TextFunctions.h"

namespace HuntERR31 {

using platform::com::ReplaceAll;
using platform::com::Split;

}  // namespace HuntERR31
