#include "launcher/PrevInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QStandardPaths>

#include <cerrno>

#include "platform/err/ErrObject.h"

namespace qartodeck {

InstanceLock::InstanceLock(const std::string& lockFile) {
  fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  platform::SetLastDllError(fd_ < 0 ? errno : 0);
  if (fd_ < 0) return;
  // flock belongs to the open file, so even a second lock in the same process conflicts.
  const int failure = ::flock(fd_, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  platform::SetLastDllError(failure);
  heldElsewhere_ = failure == EWOULDBLOCK;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::string InstanceLockFile(std::string_view programFolder) {
  // The runtime folder is per user (XDG_RUNTIME_DIR, or a private folder Qt makes).
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  const QByteArray folderHash =
      QCryptographicHash::hash(QByteArray(programFolder.data(), static_cast<qsizetype>(programFolder.size())),
                               QCryptographicHash::Sha256)
          .toHex()
          .left(16);
  return QDir(runtime).filePath(QStringLiteral("qartodeck-%1.lock").arg(QString::fromLatin1(folderHash))).toStdString();
}

}  // namespace qartodeck
