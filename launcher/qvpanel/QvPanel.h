// The stand-in for the map control Qartoview.QvPanel: a late-bound object that
// answers every call the launcher makes, shows a plain map panel, and raises Action
// 255 from its Close button and Action 0 from its Setup button. It keeps a record of
// the calls it received, so that a host's behaviour can be checked.
#pragma once

#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/HostedControl.h"
#include "launcher/qvpanel/QvPanelVersion.h"
#include "launcher/qvpanel/QvPanelWidget.h"
#include "platform/com/Dispatchable.h"

namespace qartoview {

struct ReceivedCall {
  int32_t dispid;
  platform::com::InvokeKind kind;
  std::vector<platform::com::Variant> args;
  bool operator==(const ReceivedCall&) const = default;
};

class QvPanel : public platform::com::Dispatchable<QvPanel>, public qartodeck::HostedControl {
 public:
  QvPanel();
  ~QvPanel() override;

  static std::span<const platform::com::Member<QvPanel>> Members();

  platform::com::Variant Invoke(int32_t dispid, platform::com::InvokeKind kind,
                                std::span<platform::com::Variant> args) override;
  QWidget* ControlWidget() override { return widget_; }

  const std::vector<ReceivedCall>& ReceivedCalls() const { return calls_; }
  // The settings file LoadSettings read, or empty text when it found none.
  const std::string& SettingsFile() const { return settingsFile_; }

  // Raises Action(actionNum) once actions are enabled, as the buttons do.
  void RaiseAction(int32_t actionNum);

  const std::string& HostKey() const { return hostKey_; }
  void HostKey(std::string value);
  const std::string& NotifyMode() const { return notifyMode_; }
  void NotifyMode(std::string value);
  bool ShowButtons() const { return showButtons_; }
  void ShowButtons(bool value);
  bool ShowLabels() const { return showLabels_; }
  void ShowLabels(bool value);
  bool ShowGraticule() const { return showGraticule_; }
  void ShowGraticule(bool value);

  void LoadSettings(const std::string& sFile, bool bApply);
  void EnableActions(bool bEnable);
  void Shutdown();
  void ShowSetup();
  void CentreOn(double dLatitude, double dLongitude, double dSpan);

 private:
  void ApplySettings(const std::string& path);
  void ShowState();

  QPointer<QvPanelWidget> widget_;
  QTimer closeTimer_;
  std::vector<ReceivedCall> calls_;
  std::string settingsFile_;
  std::string hostKey_;
  std::string notifyMode_;
  bool showButtons_ = false;
  bool showLabels_ = false;
  bool showGraticule_ = false;
  bool actionsEnabled_ = false;
  bool setupShown_ = false;
};

// Where the settings file of that name lies: a name with a folder as it is; a bare
// name in the base folder of the hosting program (QARTODECK_HOME when set), or the
// user's own copy of it in the launcher's store for settings when there is one.
std::string SettingsPath(const std::string& sFile);

}  // namespace qartoview
