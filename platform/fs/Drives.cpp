/*
 * Presents each mount point as a Windows-style drive root by reading the mount table named in a
 * replaceable DriveTables with setmntent and getmntent_r. GetLogicalDriveStrings joins the
 * distinct roots in a NUL-separated list. GetVolumeInformation matches a root to its last mount
 * entry and finds the label by resolving the links in the labels folder to the same device file.
 * GetDiskFreeSpaceEx reads statvfs. Mount reading and volume lookup record 0 or an errno as the
 * last error.
 */
#include "platform/fs/Drives.h"

#include <mntent.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/err/ErrObject.h"
#include "platform/loop/SystemCall.h"

namespace platform {
namespace {

// A function-local static, so SetDriveTables and every reader share one instance.
DriveTables& Tables() {
  static DriveTables tables;
  return tables;
}

struct Mount {
  std::string folder;
  std::string device;
  std::string type;
};

struct MountTableClose {
  void operator()(FILE* table) const { ::endmntent(table); }
};

std::vector<Mount> Mounts() {
  std::unique_ptr<FILE, MountTableClose> table(::setmntent(Tables().mountsFile.c_str(), "r"));
  SetLastDllError(table ? 0 : errno);
  std::vector<Mount> mounts;
  if (!table) return mounts;
  mntent entry{};
  // getmntent_r stores the entry's strings in this buffer and overwrites them on the next call, so
  // each field is copied into a Mount first.
  char strings[4096];
  while (::getmntent_r(table.get(), &entry, strings, sizeof strings) != nullptr) {
    mounts.push_back({entry.mnt_dir, entry.mnt_fsname, entry.mnt_type});
  }
  return mounts;
}

// "/mnt/usb" becomes "/mnt/usb/", and "/" stays "/".
std::string RootOf(const std::string& folder) { return folder.ends_with('/') ? folder : folder + "/"; }

// "/mnt/usb/" becomes "/mnt/usb" to match the table's mnt_dir form; "/" is kept whole.
std::string WithoutFinalSlash(std::string path) {
  if (path.size() > 1 && path.ends_with('/')) path.pop_back();
  return path;
}

// udev writes unsafe bytes of a label as \xHH.
std::string DecodeLabel(const std::string& name) {
  std::string label;
  for (std::size_t i = 0; i < name.size(); ++i) {
    unsigned char byte = 0;
    const char* hex = name.data() + i + 2;
    // Only "\x" followed by two hex digits is decoded, so "My\x20Disk" gives "My Disk"; any other
    // backslash is copied as it is.
    const bool escaped = name.compare(i, 2, "\\x") == 0 && i + 4 <= name.size() &&
                         std::from_chars(hex, hex + 2, byte, 16).ptr == hex + 2;
    label += escaped ? static_cast<char>(byte) : name[i];
    // With the loop's ++i, this skips all four characters of the escape.
    if (escaped) i += 3;
  }
  return label;
}

std::string LabelOf(const std::string& device) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path deviceFile = fs::canonical(device, error);
  if (error) return {};
  for (const auto& link : fs::directory_iterator(Tables().labelsFolder, error)) {
    std::error_code linkError;
    // A link that cannot be resolved yields an empty path, which never equals the device, so it is
    // skipped; the first match wins.
    if (fs::canonical(link.path(), linkError) == deviceFile && !linkError) {
      return DecodeLabel(link.path().filename().string());
    }
  }
  return {};
}

}  // namespace

void SetDriveTables(DriveTables tables) { Tables() = std::move(tables); }

std::string GetLogicalDriveStrings() {
  std::vector<std::string> roots;
  for (const Mount& mount : Mounts()) {
    std::string root = RootOf(mount.folder);
    // The same folder mounted twice gives one root, kept where it first appeared, e.g.
    // "/\0/home/\0".
    if (std::ranges::find(roots, root) == roots.end()) roots.push_back(std::move(root));
  }
  std::string list;
  for (const std::string& root : roots) list += root + '\0';
  return list;
}

std::optional<uint64_t> GetDiskFreeSpaceEx(const std::string& path) {
  struct statvfs info {};
  if (Recorded(::statvfs(path.c_str(), &info)) != 0) return std::nullopt;
  // f_bavail counts blocks open to unprivileged users; 1000 blocks of 4096 bytes give 4,096,000.
  // The cast comes before the product so it is taken in 64 bits.
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

std::optional<VolumeInformation> GetVolumeInformation(const std::string& root) {
  const std::string folder = WithoutFinalSlash(root);
  const std::vector<Mount> mounts = Mounts();
  // The last mount on a folder is the one in sight.
  const auto mount = std::ranges::find(mounts.rbegin(), mounts.rend(), folder, &Mount::folder);
  // A path that is no mount point fails with ENOENT.
  if (mount == mounts.rend()) {
    SetLastDllError(ENOENT);
    return std::nullopt;
  }
  SetLastDllError(0);
  return VolumeInformation{LabelOf(mount->device), mount->type};
}

}  // namespace platform
