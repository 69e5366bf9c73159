#include "netcourier/util/UtilErrors.h"

#include <algorithm>

#include "platform/err/ErrObject.h"

namespace netcourier {

const UtilErrorEntry& UtilErrorOf(UtilError error) {
  return *std::ranges::find(kUtilErrors, error, &UtilErrorEntry::error);
}

void RaiseUtilError(UtilError error, std::string source) {
  const UtilErrorEntry& entry = UtilErrorOf(error);
  platform::Raise(entry.number, std::move(source), std::string(entry.text));
}

}  // namespace netcourier
