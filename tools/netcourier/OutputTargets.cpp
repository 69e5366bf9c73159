/*
 * Pairs the -o and -O choices with the addresses by position: -O sets remoteName, "-o -" keeps the
 * default stdout target, and a relative -o file goes under outputDir.
 */
#include "tools/netcourier/OutputTargets.h"

#include <filesystem>

namespace netcourier_cli {

std::vector<OutputTarget> PairOutputs(const std::vector<OutputChoice>& choices, size_t addresses,
                                      const std::string& outputDir, size_t& unused) {
  std::vector<OutputTarget> targets(addresses);
  unused = choices.size() > addresses ? choices.size() - addresses : 0;
  for (size_t i = 0; i < addresses && i < choices.size(); ++i) {
    if (!choices[i]) {
      targets[i].remoteName = true;
      continue;
    }
    const std::filesystem::path file(*choices[i]);
    // "-o -" is stdout, as for curl.
    if (file == "-") continue;
    // "a.txt" with outputDir "out" gives "out/a.txt"; "/tmp/a" stays as it is.
    targets[i].file = outputDir.empty() || file.is_absolute() ? file.string() : (outputDir / file).string();
  }
  return targets;
}

}  // namespace netcourier_cli
