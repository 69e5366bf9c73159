/*
 * Splits a written port out of an address's host part, and splits user:password text in two. The
 * host part runs from after "://" (or from the start) to the next "/" (or to the end).
 */
#include "tools/netcourier/UrlPort.h"

#include <algorithm>
#include <charconv>

namespace netcourier_cli {

AddressAndPort SplitPort(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t hostEnd = std::min(url.find('/', hostStart), url.size());
  const std::string host = url.substr(hostStart, hostEnd - hostStart);
  // The last colon counts, so "[::1]" leaves "1]", which fails the digit check below and keeps the
  // address whole.
  const size_t colon = host.rfind(':');
  if (colon == std::string::npos) return {url, std::nullopt};
  const std::string digits = host.substr(colon + 1);
  long port = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return {url, std::nullopt};
  return {url.substr(0, hostStart + colon) + url.substr(hostEnd), port};
}

std::pair<std::string, std::string> SplitCredentials(const std::string& userAndPassword) {
  const size_t colon = userAndPassword.find(':');
  if (colon == std::string::npos) return {userAndPassword, {}};
  return {userAndPassword.substr(0, colon), userAndPassword.substr(colon + 1)};
}

}  // namespace netcourier_cli
