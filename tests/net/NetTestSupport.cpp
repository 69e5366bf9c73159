#include "NetTestSupport.h"

#include <cstdlib>

namespace nettest {
namespace {

// No lookup of a test may leave the machine, also when the binary is run by hand.
const bool kDnsConfined = ::setenv("NETCOURIER_DNS", "files", 0) == 0;

}  // namespace

DnsOverride::DnsOverride(const std::string& value) {
  const char* saved = std::getenv("NETCOURIER_DNS");
  saved_ = saved ? saved : "";
  ::setenv("NETCOURIER_DNS", value.c_str(), 1);
}

DnsOverride::~DnsOverride() { ::setenv("NETCOURIER_DNS", saved_.c_str(), 1); }

}  // namespace nettest
