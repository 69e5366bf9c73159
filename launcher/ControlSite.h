// The container's view of a hosted control, as QvPanel1 is to frmMain: it answers the
// container's own members (Move) and passes every other call, and every event of the
// control, straight through.
#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/com/Object.h"

namespace qartodeck {

class ControlSite : public platform::com::Object {
 public:
  // Creates the control by ProgID inside the container. When the class is not
  // registered yet, the control library is loaded first. Raises 48 when the library
  // cannot be loaded, 429 when the class cannot be created or shows no widget.
  static std::shared_ptr<ControlSite> Create(std::string_view progId, QWidget& container);

  ControlSite(platform::com::ObjectRef control, QWidget& widget);
  ~ControlSite() override;

  platform::com::Variant Invoke(int32_t dispid, platform::com::InvokeKind kind,
                                std::span<platform::com::Variant> args) override;
  bool HasMember(int32_t dispid, platform::com::InvokeKind kind) const override;
  int32_t DispIdOf(std::string_view name) const override;

  QWidget* Widget() const { return widget_; }

 private:
  void ForwardEvents();
  void Move(std::span<platform::com::Variant> args);

  platform::com::ObjectRef control_;
  QPointer<QWidget> widget_;
  uint32_t eventCookie_ = 0;
};

// The control library: the file named by QARTODECK_CONTROL, or Qartoview.so beside
// the program.
std::string ControlLibraryPath();

}  // namespace qartodeck
