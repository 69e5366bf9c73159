/*
 * Implements the late-bound control: a static member table ties each dispatch id and kind of call
 * to a lambda on the object, and Invoke records each call before handing it to that table. The
 * property setters store their value and call ShowState, which rebuilds the widget's notes and
 * features from the stored state. The widget is held by a guarded pointer, so the methods that
 * change it first check that it is still there. The buttons and the close timer both act through
 * RaiseAction, which drops their actions until EnableActions(true) and again after Shutdown.
 */
#include "launcher/qvpanel/QvPanel.h"

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include "launcher/AppPaths.h"
#include "platform/fs/UserStoreFile.h"
#include "platform/profile/PrivateProfile.h"

namespace qartoview {
namespace {

using platform::com::Arguments;
using platform::com::InvokeKind;
using platform::com::Member;
using platform::com::Optional;
using platform::com::Required;
using platform::com::Variant;
using platform::com::VarType;
using namespace qartodeck;

// The one section every setting key is read from.
constexpr std::string_view kSettingsSection = "QvPanel";

// A number from the settings file; nullopt when the key is missing or not a number.
std::optional<double> SettingNumber(const std::string& path, std::string_view key) {
  const std::string text = platform::GetPrivateProfileString(kSettingsSection, key, "", path);
  bool isNumber = false;
  // Empty text, for a missing key, is not a number, so a missing key and a bad value both give
  // nullopt.
  const double value = QString::fromStdString(text).toDouble(&isNumber);
  return isNumber ? std::optional(value) : std::nullopt;
}

QString YesNo(bool value) { return value ? QStringLiteral("on") : QStringLiteral("off"); }

}  // namespace

// Built once; a property's get and put share a dispid and differ only by InvokeKind. The lambdas
// for void members return an empty Variant through the comma operator; Optional supplies true for
// LoadSettings' bApply and 0.0 for CentreOn's span.
std::span<const Member<QvPanel>> QvPanel::Members() {
  // clang-format off
  static const Member<QvPanel> members[] = {
      {"HostKey", kDispidHostKey, InvokeKind::PropertyGet, {},
       [](QvPanel& self, Arguments&) { return Variant(self.HostKey()); }},
      {"HostKey", kDispidHostKey, InvokeKind::PropertyPut, {Required(VarType::String)},
       [](QvPanel& self, Arguments& args) { return self.HostKey(args[0].ToText()), Variant(); }},
      {"NotifyMode", kDispidNotifyMode, InvokeKind::PropertyGet, {},
       [](QvPanel& self, Arguments&) { return Variant(self.NotifyMode()); }},
      {"NotifyMode", kDispidNotifyMode, InvokeKind::PropertyPut, {Required(VarType::String)},
       [](QvPanel& self, Arguments& args) { return self.NotifyMode(args[0].ToText()), Variant(); }},
      {"Version", kDispidVersion, InvokeKind::PropertyGet, {},
       [](QvPanel&, Arguments&) { return Variant(std::string(kQvPanelVersion)); }},
      {"ShowButtons", kDispidShowButtons, InvokeKind::PropertyGet, {},
       [](QvPanel& self, Arguments&) { return Variant(self.ShowButtons()); }},
      {"ShowButtons", kDispidShowButtons, InvokeKind::PropertyPut, {Required(VarType::Boolean)},
       [](QvPanel& self, Arguments& args) { return self.ShowButtons(args[0].ToBoolean()), Variant(); }},
      {"ShowLabels", kDispidShowLabels, InvokeKind::PropertyGet, {},
       [](QvPanel& self, Arguments&) { return Variant(self.ShowLabels()); }},
      {"ShowLabels", kDispidShowLabels, InvokeKind::PropertyPut, {Required(VarType::Boolean)},
       [](QvPanel& self, Arguments& args) { return self.ShowLabels(args[0].ToBoolean()), Variant(); }},
      {"ShowGraticule", kDispidShowGraticule, InvokeKind::PropertyGet, {},
       [](QvPanel& self, Arguments&) { return Variant(self.ShowGraticule()); }},
      {"ShowGraticule", kDispidShowGraticule, InvokeKind::PropertyPut, {Required(VarType::Boolean)},
       [](QvPanel& self, Arguments& args) { return self.ShowGraticule(args[0].ToBoolean()), Variant(); }},
      {"LoadSettings", kDispidLoadSettings, InvokeKind::Method,
       {Required(VarType::String), Optional(VarType::Boolean, true)},
       [](QvPanel& self, Arguments& args) { return self.LoadSettings(args[0].ToText(), args[1].ToBoolean()), Variant(); }},
      {"EnableActions", kDispidEnableActions, InvokeKind::Method, {Required(VarType::Boolean)},
       [](QvPanel& self, Arguments& args) { return self.EnableActions(args[0].ToBoolean()), Variant(); }},
      {"Shutdown", kDispidShutdown, InvokeKind::Method, {},
       [](QvPanel& self, Arguments&) { return self.Shutdown(), Variant(); }},
      {"ShowSetup", kDispidShowSetup, InvokeKind::Method, {},
       [](QvPanel& self, Arguments&) { return self.ShowSetup(), Variant(); }},
      {"CentreOn", kDispidCentreOn, InvokeKind::Method,
       {Required(VarType::Double), Required(VarType::Double), Optional(VarType::Double, 0.0)},
       [](QvPanel& self, Arguments& args) {
         // A span left out arrives as 0.0, which CentreOn takes as keeping the current span.
         return self.CentreOn(args[0].ToDouble(), args[1].ToDouble(), args[2].ToDouble()), Variant();
       }},
  };
  // clang-format on
  return members;
}

// Both buttons go through RaiseAction, so they raise nothing until actions are enabled.
QvPanel::QvPanel()
    : Dispatchable("QvPanel"),
      widget_(new QvPanelWidget([this] { RaiseAction(kActionSetup); }, [this] { RaiseAction(kActionClose); })) {
  // Single shot: CloseAfterMs asks for Close once, not every interval.
  closeTimer_.setSingleShot(true);
  QObject::connect(&closeTimer_, &QTimer::timeout, [this] { RaiseAction(kActionClose); });
  // Fills the notes with the defaults before any property is set.
  ShowState();
}

// The widget may already be gone with the window that held it.
QvPanel::~QvPanel() { delete widget_.data(); }

Variant QvPanel::Invoke(int32_t dispid, InvokeKind kind, std::span<Variant> args) {
  // Recorded before dispatch, with the arguments copied, so the record keeps the call whatever the
  // dispatch does with it.
  calls_.push_back(ReceivedCall{dispid, kind, {args.begin(), args.end()}});
  return Dispatchable::Invoke(dispid, kind, args);
}

void QvPanel::RaiseAction(int32_t actionNum) {
  // Actions raised while disabled are dropped, not held for later.
  if (!actionsEnabled_) return;
  Variant argument(actionNum);
  RaiseEvent(kDispidAction, std::span(&argument, 1));
}

void QvPanel::HostKey(std::string value) {
  hostKey_ = std::move(value);
  ShowState();
}

void QvPanel::NotifyMode(std::string value) {
  notifyMode_ = std::move(value);
  ShowState();
}

void QvPanel::ShowButtons(bool value) {
  showButtons_ = value;
  ShowState();
}

void QvPanel::ShowLabels(bool value) {
  showLabels_ = value;
  ShowState();
}

void QvPanel::ShowGraticule(bool value) {
  showGraticule_ = value;
  ShowState();
}

void QvPanel::LoadSettings(const std::string& sFile, bool bApply) {
  const std::string path = SettingsPath(sFile);
  // A path that does not exist leaves empty text, which shows as "none" and skips ApplySettings.
  settingsFile_ = QDir().exists(QString::fromStdString(path)) ? path : std::string();
  // With bApply false the file is only noted, for SettingsFile and the panel's notes.
  if (bApply && !settingsFile_.empty()) ApplySettings(settingsFile_);
  ShowState();
}

// Keys of the [QvPanel] section: Latitude, Longitude, Span (degrees shown from top to
// bottom), and CloseAfterMs, a kiosk setting that asks the host to close after that
// many milliseconds.
void QvPanel::ApplySettings(const std::string& path) {
  const auto latitude = SettingNumber(path, "Latitude");
  const auto longitude = SettingNumber(path, "Longitude");
  // One coordinate alone keeps the other from the current centre: Longitude=30 by itself gives
  // (current latitude, 30).
  if (widget_ && (latitude || longitude)) {
    widget_->Centre(latitude.value_or(widget_->CentreLatitude()), longitude.value_or(widget_->CentreLongitude()));
  }
  // The span is passed on as it is; MapView refuses or clamps it.
  if (const auto span = SettingNumber(path, "Span"); span && widget_) widget_->Span(*span);
  // Negative values are ignored; each apply restarts the timer, so the last file applied sets the
  // delay.
  if (const auto closeAfter = SettingNumber(path, "CloseAfterMs"); closeAfter && *closeAfter >= 0) {
    closeTimer_.start(static_cast<int>(*closeAfter));
  }
}

// Does not touch the close timer; it only lets actions through or drops them.
void QvPanel::EnableActions(bool bEnable) { actionsEnabled_ = bEnable; }

void QvPanel::Shutdown() {
  // Stopping the timer and disabling actions together keep both the timer and the buttons from
  // raising Close after shutdown.
  closeTimer_.stop();
  actionsEnabled_ = false;
}

void QvPanel::ShowSetup() {
  // Never cleared, so the note stays for the life of the object.
  setupShown_ = true;
  ShowState();
}

// A span of 0 keeps the current one.
void QvPanel::CentreOn(double dLatitude, double dLongitude, double dSpan) {
  // The widget may be gone with its window; then nothing is moved.
  if (!widget_) return;
  widget_->Centre(dLatitude, dLongitude);
  // Zero or a negative span keeps the current one.
  if (dSpan > 0) widget_->Span(dSpan);
}

void QvPanel::ShowState() {
  // Every setter calls this, so it must tolerate a widget that has gone.
  if (!widget_) return;
  // The notes are rebuilt whole each time, so they always reflect the current fields.
  QStringList notes{
      QStringLiteral("Qartoview stand-in v%1").arg(QString::fromUtf8(kQvPanelVersion.data(), kQvPanelVersion.size())),
      QStringLiteral("Host key: %1, notify: %2")
          .arg(QString::fromStdString(hostKey_), QString::fromStdString(notifyMode_)),
      QStringLiteral("Buttons %1, labels %2, graticule %3")
          .arg(YesNo(showButtons_), YesNo(showLabels_), YesNo(showGraticule_)),
      QStringLiteral("Settings: %1")
          .arg(settingsFile_.empty() ? QStringLiteral("none") : QString::fromStdString(settingsFile_))};
  if (setupShown_) notes << QStringLiteral("Setup requested");
  widget_->Notes(std::move(notes));
  // The buttons' visibility follows ShowButtons here.
  widget_->Features(showButtons_, showLabels_, showGraticule_);
}

std::string SettingsPath(const std::string& sFile) {
  // Any slash counts as a folder, so "conf/panel.ini" is used as given, relative to the working
  // folder.
  if (sFile.find('/') != std::string::npos) return sFile;
  // A launcher kept in a folder named Launcher keeps its files in the parent folder.
  QDir folder(QCoreApplication::applicationDirPath());
  // With the program in /opt/x/Launcher the base folder becomes /opt/x.
  if (folder.dirName() == QLatin1String("Launcher")) folder.cdUp();
  // The control only reads its settings: the user's copy comes first, and none is made here.
  return platform::SettingsFile(BaseFolder(folder.path().toStdString()), sFile, kStoreProgramName,
                                platform::SettingsUse::Read);
}

}  // namespace qartoview
