// Closing by the system: SIGTERM and SIGHUP (a shutdown, the session ending, kill)
// close the launcher's windows as the user's close does, so the control is told and
// the placement is saved, instead of ending the process where it stands.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace qartodeck {

// Blocks SIGTERM and SIGHUP for the calling thread and every thread started after it;
// called first thing in main, before the window system starts its threads.
void BlockCloseSignals();

// Takes the blocked signals from a signal descriptor on the event loop and closes all
// windows when one arrives.
class SystemClose : public QObject {
 public:
  SystemClose();
  ~SystemClose() override;
  SystemClose(const SystemClose&) = delete;
  SystemClose& operator=(const SystemClose&) = delete;

 private:
  void OnSignal();

  int fd_;
  QSocketNotifier* notifier_;
};

}  // namespace qartodeck
