/*
 * Raises a utility error with the number and text of its table entry, under the caller's source
 * name.
 */
#include "netcourier/util/UtilErrors.h"

#include <algorithm>

#include "platform/err/ErrObject.h"

namespace netcourier {

void RaiseUtilError(UtilError error, std::string source) {
  const UtilErrorEntry& entry = *std::ranges::find(kUtilErrors, error, &UtilErrorEntry::error);
  platform::Raise(entry.number, std::move(source), std::string(entry.text));
}

}  // namespace netcourier
