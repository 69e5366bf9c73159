// The test programs of the launcher's windows: GoogleTest inside a Qt application on
// the off-screen platform, with a private runtime folder for the instance locks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

int main(int argc, char* argv[]) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  const QTemporaryDir runtimeFolder;
  qputenv("XDG_RUNTIME_DIR", runtimeFolder.path().toLocal8Bit());
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
