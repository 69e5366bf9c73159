// What loading libnetcourier.so does, in place of self-registration and a class factory:
// the class Corvane.Netcourier becomes creatable by its ProgID and CLSID, and the
// component's error reports name it.
#include "errors/HuntERR31.h"
#include "netcourier/Netcourier.h"
#include "netcourier/request/NetcourierDispatch.h"
#include "netcourier/util/ComponentLog.h"
#include "platform/com/ClassRegistry.h"

namespace netcourier {
namespace {

struct ComponentIdentity {
  ComponentIdentity() { HuntERR31::SetAppIdentity(ComponentName(), HuntERR31::AppVersion()); }
};

const ComponentIdentity identity;
const platform::com::ClassRegistrar registrar{std::string(kProgId), std::string(kClsid),
                                              [] { return NetcourierDispatch::Create(); }};

}  // namespace
}  // namespace netcourier
