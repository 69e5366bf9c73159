/*
 * The launcher's main window creates the map control inside itself, configures it in Form_Load,
 * keeps it filling the inner area and reacts to its Action event. A close action sets
 * closeRequested_ and closes through TimerTrg after a short delay. Every close tells the control
 * to shut down and, unless the control asked for the close, saves the window placement to
 * AppIniPath(). Errors in loading and in action handling go to the error framework and the
 * launcher log.
 */
#include "launcher/frmMain.h"

#include <QCloseEvent>
#include <QPixmap>

#include <array>

#include "errors/HuntERR31.h"
#include "launcher/AppIcon.h"
#include "launcher/AppPaths.h"
#include "launcher/HostedControl.h"
#include "launcher/QtFormWindow.h"
#include "launcher/QtScreenMetrics.h"
#include "launcher/modAppglobal.h"
#include "launcher/modFormSetting.h"

namespace qartodeck {
namespace {

using platform::com::Variant;

constexpr int kCloseDelayMs = 100;
// The design size in twips; at 15 twips per pixel, 10920 by 7800 becomes 728 by 520 pixels.
constexpr float kDesignWidth = 10920;
constexpr float kDesignHeight = 7800;

}  // namespace

frmMain::frmMain() : cmdTest(QStringLiteral("Command1"), this) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("Qartoview Container"));
  setWindowIcon(QPixmap(kAppIconXpm));
  setAttribute(Qt::WA_DeleteOnClose);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::Button, Qt::white);
  setPalette(white);
  // No move: the window system puts a new window at its default place.
  resize(DesignRect(0, 0, kDesignWidth, kDesignHeight).size());

  cmdTest.setObjectName(QStringLiteral("cmdTest"));
  cmdTest.setGeometry(DesignRect(7800, 720, 975, 375));
  QObject::connect(&cmdTest, &QPushButton::clicked, this, [this] { cmdTest_Click(); });

  QObject::connect(&TimerTrg, &QTimer::timeout, this, [this] { TimerTrg_Timer(); });

  CreateQvPanel1();
}

frmMain::~frmMain() = default;

QRect frmMain::DesignRect(float left, float top, float width, float height) const {
  // No window is passed, so the primary screen's DPI converts the design values.
  const QtScreenMetrics screen;
  const float perX = screen.TwipsPerPixelX();
  const float perY = screen.TwipsPerPixelY();
  return {TwipsToPixels(left, perX), TwipsToPixels(top, perY), TwipsToPixels(width, perX), TwipsToPixels(height, perY)};
}

// The control placed on the window at design time. A control that cannot be made
// leaves QvPanel1 empty; Form_Load then reports why.
void frmMain::CreateQvPanel1() {
  try {
    QvPanel1 = ControlSite::Create(kQvPanelProgId, *this);
  } catch (...) {
    platform::TakeCurrentException();
    // The error is kept and then cleared, so QvPanel1Reference can raise it again later with its
    // number, source and description.
    qvPanel1Failure_ = platform::Err();
    platform::Err().Clear();
    return;
  }
  QvPanel1->Widget()->setGeometry(DesignRect(120, 120, 8055, 7455));
  QvPanel1->Events().Attach([this](int32_t dispid, std::span<Variant> args) {
    // Only the Action event with at least one argument is handled; every other event is ignored.
    if (dispid != kDispidAction || args.empty()) return;
    try {
      int32_t actionNum = args[0].ToLong();
      QvPanel1_Action(actionNum);
    } catch (...) {
      // An argument that is no number never reaches the handler; the control goes on.
    }
  });
}

platform::com::ObjectRef frmMain::QvPanel1Reference() const {
  if (!QvPanel1) {
    // With no recorded failure there is no reason to repeat, so "no object" is raised.
    if (!qvPanel1Failure_) platform::Raise(platform::kErrNoObject, "frmMain");
    platform::Raise(qvPanel1Failure_->Number, qvPanel1Failure_->Source, qvPanel1Failure_->Description);
  }
  return QvPanel1;
}

void frmMain::Show() {
  // Form_Load runs before show, so the title, the control's settings and the placement are in
  // place when the window first appears.
  Form_Load();
  show();
}

void frmMain::Form_Load() {
  try {
    platform::ErrorSteps step;
    step = 20;
    cmdTest.hide();
    step = 30;
    platform::com::ObjectRef panel = QvPanel1Reference();
    step = 40;
    panel->Put(kDispidHostKey, "QartoInternal");
    step = 50;
    panel->Put(kDispidNotifyMode, "SendMessage");
    step = 60;
    setWindowTitle(QString::fromStdString("Qartoview Launcher v" + panel->Get(kDispidVersion).ToText()));
    step = 70;
    panel->Put(kDispidShowButtons, true);
    step = 80;
    panel->Put(kDispidShowLabels, true);
    step = 90;
    panel->Put(kDispidShowGraticule, true);
    step = 100;
    std::array settings{Variant("Qartoview.ini"), Variant(true)};
    panel->Call(kDispidLoadSettings, settings);
    step = 110;
    std::array enable{Variant(true)};
    panel->Call(kDispidEnableActions, enable);
    step = 120;
    // The local reference is released before the placement is restored.
    panel.reset();
    step = 130;
    QtFormWindow form(*this);
    const QtScreenMetrics screen(this);
    modFormSetting::RestoreFormPlacement(modAppglobal::AppIniPath(), form, 0, 0, screen);
  } catch (...) {
    HuntERR31::ErrorIn("frmMain.Form_Load");
    HuntERR31::ErrorExit(LauncherLogFile());
  }
}

void frmMain::resizeEvent(QResizeEvent*) { Form_Resize(); }

// The control fills the inner area; failures are ignored.
void frmMain::Form_Resize() {
  if (!QvPanel1) return;
  try {
    // width() and height() give the inner area in pixels, the units ControlSite's Move takes.
    std::array bounds{Variant(0), Variant(0), Variant(width()), Variant(height())};
    QvPanel1->Call(kDispidMove, bounds);
  } catch (...) {
  }
}

void frmMain::closeEvent(QCloseEvent* event) {
  Form_QueryUnload();
  // The event is accepted whatever the control answered.
  event->accept();
}

// Every close: the user's, the system's or the timer's. The close is never cancelled.
void frmMain::Form_QueryUnload() {
  try {
    if (QvPanel1) QvPanel1->Call(kDispidShutdown);
  } catch (...) {
  }
  // When the control asked for the close, the placement is not saved.
  if (closeRequested_) return;
  QtFormWindow form(*this);
  modFormSetting::SaveFormPlacement(modAppglobal::AppIniPath(), form);
}

void frmMain::QvPanel1_Action(int32_t& actionNum) {
  try {
    platform::ErrorSteps step;
    step = 20;
    switch (actionNum) {
      case kActionClose:
        step = 30;
        closeRequested_ = true;
        step = 40;
        // closeRequested_ is set before the timer starts, so the timer's close goes ahead and the
        // close that follows skips saving.
        TimerTrg.setInterval(kCloseDelayMs);
        step = 50;
        TimerTrg.start();
        break;
      case kActionSetup:
        step = 80;
        // The setup dialog is shown only when loadSetup_ is set; otherwise the action is ignored.
        if (loadSetup_) {
          step = 90;
          QvPanel1Reference()->Call(kDispidShowSetup);
        }
        break;
      default: break;
    }
  } catch (...) {
    HuntERR31::ErrorIn("frmMain.QvPanel1_Action(actionNum)", actionNum);
    HuntERR31::ErrorExit(LauncherLogFile());
  }
}

// Closes from the timer, not from inside the control's event.
void frmMain::TimerTrg_Timer() {
  TimerTrg.stop();
  // A stray timeout without a requested close does nothing.
  if (closeRequested_) close();
}

// The button is hidden at load; no user reaches it.
void frmMain::cmdTest_Click() {
  try {
    std::array centre{Variant(51.4833333333333), Variant(-0.491666666666667), Variant(0.0)};
    QvPanel1Reference()->Call(kDispidCentreOn, centre);
  } catch (...) {
  }
}

}  // namespace qartodeck
