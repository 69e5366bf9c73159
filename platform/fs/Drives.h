// Drives on a system without drive letters: every mount point is a drive, and its
// root is the mount point followed by "/" (as "C:\" is a root on Windows).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Where mounts and volume labels are read from; tests point them at files of their own.
struct DriveTables {
  std::string mountsFile = "/proc/self/mounts";
  std::string labelsFolder = "/dev/disk/by-label";  // links named by label to devices
};
void SetDriveTables(DriveTables tables);

// The drive roots, each followed by a NUL, in mount order.
std::string GetLogicalDriveStrings();

// The bytes free to the calling user on the file system holding the path.
std::optional<uint64_t> GetDiskFreeSpaceEx(const std::string& path);

struct VolumeInformation {
  std::string VolumeName;  // the file system's label; empty when it has none
  std::string FileSystemName;
};
// For a drive root (with or without the final "/"); nullopt for any other path.
std::optional<VolumeInformation> GetVolumeInformation(const std::string& root);

}  // namespace platform
