// The name -O/--remote-name saves a reply under.
#pragma once

#include <string>

namespace netcourier_cli {

// The file name of the Content-Disposition value, else the last segment of the address's
// path (without query). Only the last path component of either is taken, so a name the
// server sends can never lead out of the current folder; "." and ".." count as no name.
// Empty when there is none.
std::string RemoteFileName(const std::string& contentDisposition, const std::string& url);

}  // namespace netcourier_cli
