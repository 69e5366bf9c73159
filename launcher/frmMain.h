// frmMain: the launcher's only window. It hosts the map control QvPanel1, which fills
// it, configures the control when it loads, closes 100 ms after the control asks it
// to, and remembers its placement when the user or the system closes it.
#pragma once

#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

#include "launcher/ControlSite.h"
#include "platform/err/ErrObject.h"

namespace qartodeck {

class frmMain : public QWidget {
 public:
  frmMain();
  ~frmMain() override;

  // The window was started in setup mode.
  bool LoadSetup() const { return loadSetup_; }
  void LoadSetup(bool value) { loadSetup_ = value; }

  // Loads the window (Form_Load) and shows it without waiting. Closing it unloads it:
  // the window deletes itself.
  void Show();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateQvPanel1();
  platform::com::ObjectRef QvPanel1Reference() const;
  QRect DesignRect(float left, float top, float width, float height) const;

  void Form_Load();
  void Form_Resize();
  void Form_QueryUnload();
  void QvPanel1_Action(int32_t& actionNum);
  void TimerTrg_Timer();
  void cmdTest_Click();

  bool loadSetup_ = false;
  bool closeRequested_ = false;  // the hosted control asked to close the window
  QPushButton cmdTest;
  QTimer TimerTrg;
  std::shared_ptr<ControlSite> QvPanel1;
  std::optional<platform::ErrorFields> qvPanel1Failure_;  // why QvPanel1 could not be made
};

}  // namespace qartodeck
