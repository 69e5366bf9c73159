// Where the body of each address `get` is given goes: the -o FILE and -O options are taken by
// the addresses in the order they appear on the command line, as curl pairs them; an address
// left without one writes its body to stdout.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace netcourier_cli {

// One -o FILE (a file) or one -O (no file), in command-line order.
using OutputChoice = std::optional<std::string>;

struct OutputTarget {
  std::string file;         // -o FILE, under --output-dir when relative; empty: stdout or -O
  bool remoteName = false;  // -O: the server's name for the body, in --output-dir or the current folder
};

// One target per address; choices beyond the addresses are dropped (`unused` counts them).
std::vector<OutputTarget> PairOutputs(const std::vector<OutputChoice>& choices, size_t addresses,
                                      const std::string& outputDir, size_t& unused);

}  // namespace netcourier_cli
