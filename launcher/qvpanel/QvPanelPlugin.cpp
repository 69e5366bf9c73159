// The control library: loading it registers the stand-in map control.
#include <memory>

#include "launcher/qvpanel/QvPanel.h"
#include "platform/com/ClassRegistry.h"

namespace {

const platform::com::ClassRegistrar registrar{std::string(qartodeck::kQvPanelProgId),
                                              "{1FF6DA81-000A-48F3-981D-76F31D5EBD1C}",
                                              [] { return std::make_shared<qartoview::QvPanel>(); }};

}  // namespace
