// Pieces of SQL text for the database classes' engine.
#pragma once

#include <string>
#include <string_view>

namespace platform::ado {

// A name as an identifier: in double quotes, its own double quotes doubled, so that any
// name stays one identifier.
std::string QuotedIdentifier(std::string_view name);

}  // namespace platform::ado
