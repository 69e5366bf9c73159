// What the launcher requires of the map control Qartoview.QvPanel: the dispatch
// identifiers it calls, the one event it handles, and the widget it embeds. A control
// library registers a class under kQvPanelProgId whose objects derive from
// HostedControl as well as from platform::com::Object.
#pragma once

#include <cstdint>
#include <string_view>

class QWidget;

namespace qartodeck {

inline constexpr std::string_view kQvPanelProgId = "Qartoview.QvPanel";

// Call sites, all late-bound. The names are the stand-in control's; the launcher
// relies on the identifiers and argument kinds only.
inline constexpr int32_t kDispidHostKey = 0x68030028;        // text property
inline constexpr int32_t kDispidNotifyMode = 0x68030029;     // text property
inline constexpr int32_t kDispidVersion = 0x6803002B;        // value read, shown as text
inline constexpr int32_t kDispidShowButtons = 0x6803002E;    // Boolean property
inline constexpr int32_t kDispidShowLabels = 0x6803002D;     // Boolean property
inline constexpr int32_t kDispidShowGraticule = 0x6803002C;  // Boolean property
inline constexpr int32_t kDispidLoadSettings = 0x60030030;   // method (text, Boolean)
inline constexpr int32_t kDispidEnableActions = 0x60030034;  // method (Boolean)
inline constexpr int32_t kDispidShutdown = 0x6003002F;       // method, at every close
inline constexpr int32_t kDispidShowSetup = 0x60030033;      // method, action 0 in setup mode
inline constexpr int32_t kDispidCentreOn = 0x60030031;       // method (three doubles)
// The container's own Move for the control: left, top, width, height in pixels.
inline constexpr int32_t kDispidMove = static_cast<int32_t>(0x80011002u);

// The Action event (one by-reference Long): the first member of the control's event set.
inline constexpr int32_t kDispidAction = 1;
inline constexpr int32_t kActionSetup = 0;
inline constexpr int32_t kActionClose = 255;

// The widget a hosted object shows; the container reparents it into its window and
// sizes it. A non-COM accessor, as there is no window handle to pass by value here.
class HostedControl {
 public:
  virtual QWidget* ControlWidget() = 0;

 protected:
  ~HostedControl() = default;
};

}  // namespace qartodeck
