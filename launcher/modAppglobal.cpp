#include "launcher/modAppglobal.h"

#include <QApplication>
#include <QMessageBox>
#include <QStringList>

#include <optional>

#include "errors/HuntERR31.h"
#include "launcher/AppPaths.h"
#include "launcher/AppVersion.h"
#include "launcher/PrevInstance.h"
#include "launcher/frmMain.h"
#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"

namespace modAppglobal {
namespace {

constexpr std::string_view kSetupSwitch = "-setup";
constexpr std::string_view kLauncherFolder = "/Launcher/";
constexpr std::string_view kIniFileName = "Qartodeck.ini";
constexpr std::string_view kAlreadyRunning = "An instance of this Launcher is already running.";
constexpr std::string_view kAdvisoryTitle = "User Advisory";

struct AppValues {
  std::string versionText;
  std::string iniPath;
};

AppValues& Values() {
  static AppValues values;
  return values;
}

// Qt has no system-modal box: an application-modal one kept above other windows.
void ShowSystemModalBox(const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.exec();
}

MessageBoxHandler& MessageBox() {
  static MessageBoxHandler handler = ShowSystemModalBox;
  return handler;
}

std::string VersionText() {
  using qartodeck::kVersionMajor, qartodeck::kVersionMinor, qartodeck::kVersionRevision;
  return std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + "." + std::to_string(kVersionRevision);
}

// The program's arguments as one line, as the command line reads on the original
// platform; the window system's own options are taken out by QApplication first.
std::string CommandLine() {
  QStringList arguments = QCoreApplication::arguments();
  if (!arguments.isEmpty()) arguments.removeFirst();
  return arguments.join(QLatin1Char(' ')).toStdString();
}

// Held for the life of the process once Main has taken it.
std::optional<qartodeck::InstanceLock>& HeldLock() {
  static std::optional<qartodeck::InstanceLock> lock;
  return lock;
}

}  // namespace

const std::string& AppVersionText() { return Values().versionText; }
const std::string& AppIniPath() { return Values().iniPath; }

void SetAppValues(std::string_view programFolder) {
  AppValues& values = Values();
  values.versionText = VersionText();
  qartodeck::AppBasePath(qartodeck::BaseFolder(BasePathFromFolder(programFolder)));
  values.iniPath = qartodeck::SettingsFilePath(kIniFileName);
}

bool IsSetupCommandLine(std::string_view commandLine) {
  std::string line = platform::com::Trim(commandLine);
  std::erase(line, ' ');
  return platform::com::SameNoCase(line, kSetupSwitch);
}

std::string BasePathFromFolder(std::string_view programFolder) {
  std::string path(programFolder);
  if (path.empty() || path.back() != '/') path += '/';
  // Only a whole folder named Launcher goes: removing the text inside a longer name
  // ("/Launchers/") would point the base at a folder that does not exist.
  for (auto at = path.find(kLauncherFolder); at != std::string::npos; at = path.find(kLauncherFolder, at)) {
    path.erase(at, kLauncherFolder.size() - 1);
  }
  return path;
}

void SetMessageBoxHandler(MessageBoxHandler handler) { MessageBox() = std::move(handler); }

bool Main() {
  const bool setupMode = IsSetupCommandLine(CommandLine());
  const std::string programFolder = QCoreApplication::applicationDirPath().toStdString();

  HeldLock().emplace(qartodeck::InstanceLockFile(programFolder));
  if (HeldLock()->AnotherInstanceRunning()) {
    HeldLock().reset();
    MessageBox()(std::string(kAlreadyRunning), std::string(kAdvisoryTitle));
    return false;
  }

  SetAppValues(programFolder);
  HuntERR31::SetAppIdentity("Qartodeck", AppVersionText());
  HuntERR31::SetPointerReset([] {
    while (QApplication::overrideCursor() != nullptr) QApplication::restoreOverrideCursor();
  });

  auto* window = new qartodeck::frmMain();
  window->LoadSetup(setupMode);
  window->Show();
  return true;
}

}  // namespace modAppglobal
