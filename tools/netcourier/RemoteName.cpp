/*
 * Chooses the name a saved reply gets: the filename parameter of a Content-Disposition value, or
 * else the last segment of the address's path. RemoteFileName passes each candidate through
 * SafeName, which keeps only the part after the last slash or backslash and refuses empty names,
 * "." and "..", and names with control characters.
 */
#include "tools/netcourier/RemoteName.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace netcourier_cli {
namespace {

constexpr std::string_view kFileNameKey = "filename=";

std::string LowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// "attachment; filename=\"a b.txt\"; size=3" gives "a b.txt"; without quotes the name
// ends at the next ";" or blank.
std::string DispositionName(const std::string& disposition) {
  // Lowercasing byte by byte keeps every index, so the match in the lowercased copy also locates
  // the key in the original, and the name keeps its case.
  const size_t key = LowerCase(disposition).find(kFileNameKey);
  if (key == std::string::npos) return {};
  const std::string_view value = std::string_view(disposition).substr(key + kFileNameKey.size());
  // Without a closing quote, find gives npos, npos - 1 still exceeds the length, and the name runs
  // to the end; an empty pair of quotes gives an empty name.
  if (value.starts_with('"')) return std::string(value.substr(1, value.find('"', 1) - 1));
  return std::string(value.substr(0, value.find_first_of("; \t")));
}

std::string LastPathSegment(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t pathStart = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  if (pathStart == std::string::npos) return {};
  const std::string path = url.substr(pathStart, url.find_first_of("?#", pathStart) - pathStart);
  // A path ending in "/" yields an empty segment, which SafeName then refuses.
  return path.substr(path.rfind('/') + 1);
}

std::string SafeName(const std::string& name) {
  const size_t separator = name.find_last_of("/\\");
  const std::string last = separator == std::string::npos ? name : name.substr(separator + 1);
  const bool control = std::any_of(last.begin(), last.end(), [](unsigned char c) { return c < 0x20; });
  if (last.empty() || last == "." || last == ".." || control) return {};
  return last;
}

}  // namespace

std::string RemoteFileName(const std::string& contentDisposition, const std::string& url) {
  const std::string fromServer = SafeName(DispositionName(contentDisposition));
  // A disposition name that SafeName refuses falls back to the address, just like a missing one.
  return fromServer.empty() ? SafeName(LastPathSegment(url)) : fromServer;
}

}  // namespace netcourier_cli
