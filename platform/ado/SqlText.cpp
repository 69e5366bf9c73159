/*
 * Doubling inner quotes keeps one identifier: ab"c becomes "ab""c".
 */
#include "platform/ado/SqlText.h"

#include "platform/com/TextFunctions.h"

namespace platform::ado {

std::string QuotedIdentifier(std::string_view name) { return "\"" + com::ReplaceAll(name, "\"", "\"\"") + "\""; }

}  // namespace platform::ado
