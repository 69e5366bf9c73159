/*
 * Wraps a created control so the container can add its own Move member. Create makes the control,
 * retrying once after loading the control library, reparents its widget into the container and
 * starts forwarding the control's events. Invoke, HasMember and DispIdOf answer kDispidMove
 * themselves and hand every other identifier to the wrapped control. The site owns the control and
 * reaches the widget through a guarded pointer.
 */
#include "launcher/ControlSite.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdlib>

#include "launcher/HostedControl.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComErrors.h"
#include "platform/com/TextForms.h"
#include "platform/err/ErrObject.h"

namespace qartodeck {
namespace {

using platform::com::InvokeKind;
using platform::com::Variant;

constexpr const char* kControlPathVariable = "QARTODECK_CONTROL";
constexpr const char* kControlLibraryName = "Qartoview.so";
constexpr std::string_view kMoveName = "Move";

platform::com::ObjectRef CreateControl(std::string_view progId) {
  try {
    return platform::com::CreateObject(progId);
  } catch (const platform::RaisedError& failure) {
    // Only a not-creatable error leads to loading the library; any other error, and a failure of
    // the retry, goes to the caller.
    if (failure.Fields().Number != platform::com::kErrCantCreateObject) throw;
    platform::com::LoadClassLibrary(ControlLibraryPath());
    return platform::com::CreateObject(progId);
  }
}

}  // namespace

std::string ControlLibraryPath() {
  const char* named = std::getenv(kControlPathVariable);
  if (named != nullptr && *named != '\0') return named;
  return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(kControlLibraryName)).toStdString();
}

std::shared_ptr<ControlSite> ControlSite::Create(std::string_view progId, QWidget& container) {
  platform::com::ObjectRef control = CreateControl(progId);
  // A control not derived from HostedControl has no widget and is refused like one that cannot be
  // created.
  auto* hosted = dynamic_cast<HostedControl*>(control.get());
  QWidget* widget = hosted != nullptr ? hosted->ControlWidget() : nullptr;
  if (widget == nullptr) {
    platform::com::RaiseComError(platform::com::kErrCantCreateObject, "", "the control shows no widget");
  }
  widget->setParent(&container);
  auto site = std::make_shared<ControlSite>(std::move(control), *widget);
  // ForwardEvents runs after make_shared, because shared_from_this works only once a shared_ptr
  // owns the site.
  site->ForwardEvents();
  return site;
}

ControlSite::ControlSite(platform::com::ObjectRef control, QWidget& widget)
    : Object(control->TypeName()), control_(std::move(control)), widget_(&widget) {}

ControlSite::~ControlSite() {
  // A cookie of 0 means no handler was ever attached.
  if (eventCookie_ != 0) control_->Events().Detach(eventCookie_);
}

void ControlSite::ForwardEvents() {
  eventCookie_ = control_->Events().Attach([site = std::weak_ptr<ControlSite>(std::static_pointer_cast<ControlSite>(
                                                shared_from_this()))](int32_t dispid, std::span<Variant> args) {
    if (const auto alive = site.lock()) alive->RaiseEvent(dispid, args);
  });
}

Variant ControlSite::Invoke(int32_t dispid, InvokeKind kind, std::span<Variant> args) {
  if (dispid != kDispidMove) return control_->Invoke(dispid, kind, args);
  // Move is a method only, so a property put on it is refused, matching what HasMember reports.
  if (kind == InvokeKind::PropertyPut) platform::com::RaiseComError(platform::com::kErrNoSuchMember, TypeName());
  Move(args);
  return {};
}

bool ControlSite::HasMember(int32_t dispid, InvokeKind kind) const {
  if (dispid == kDispidMove) return kind != InvokeKind::PropertyPut;
  return control_->HasMember(dispid, kind);
}

int32_t ControlSite::DispIdOf(std::string_view name) const {
  return platform::com::SameNoCase(name, kMoveName) ? kDispidMove : control_->DispIdOf(name);
}

// Move(Left, [Top], [Width], [Height]) in pixels; an omitted value keeps the current one.
void ControlSite::Move(std::span<Variant> args) {
  if (args.empty() || args.size() > 4) platform::com::RaiseComError(platform::com::kErrArgCount, TypeName());
  if (!widget_) platform::Raise(platform::kErrNoObject, TypeName());
  const QRect current = widget_->geometry();
  const int given[] = {current.x(), current.y(), current.width(), current.height()};
  int value[4];
  for (size_t i = 0; i < 4; ++i) {
    // For Move(10, missing, 300), left becomes 10, top and height keep their current values and
    // width becomes 300.
    value[i] = i < args.size() && !args[i].IsMissing() ? args[i].ToLong() : given[i];
  }
  widget_->setGeometry(value[0], value[1], value[2], value[3]);
}

}  // namespace qartodeck
