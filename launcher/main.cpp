// The qartodeck program: the window system's application object around Main.
#include <QApplication>

#include "launcher/SystemClose.h"
#include "launcher/modAppglobal.h"

int main(int argc, char* argv[]) {
  qartodeck::BlockCloseSignals();
  QApplication application(argc, argv);
  const qartodeck::SystemClose systemClose;
  if (!modAppglobal::Main()) return 0;
  const int exitCode = QApplication::exec();
  // The unloaded window deletes itself through the event queue, which no longer runs.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return exitCode;
}
