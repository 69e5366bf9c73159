/*
 * Returns the version text fixed at build time by NETCOURIER_VERSION.
 */
#include "netcourier/Netcourier.h"

namespace netcourier {

const char* Version() { return NETCOURIER_VERSION; }

}  // namespace netcourier
