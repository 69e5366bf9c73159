// -m/--max-time: a request that takes longer than allowed, from its start to its last report,
// is stopped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "netcourier/Netcourier.h"

namespace netcourier_cli {

// Aborts the object's request once the whole of it has taken longer than allowed; without a
// limit it does nothing.
class MaxTime {
 public:
  MaxTime(const std::optional<double>& seconds, netcourier::Netcourier& courier);
  ~MaxTime();
  MaxTime(const MaxTime&) = delete;
  MaxTime& operator=(const MaxTime&) = delete;

  bool Expired() const { return expired_; }

 private:
  uint32_t timer_ = 0;
  bool expired_ = false;
};

// What the command says of a request that -m stopped.
std::string MaxTimeMessage(double seconds);

}  // namespace netcourier_cli
