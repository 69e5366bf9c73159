// mdFileApi: questions about files, folders and drives. Paths use "/"; a drive is a
// mount point and its root the mount point followed by "/" (as "C:\" on Windows).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mdFileApi {

// Whether anything matches the path; "*" and "?" are wildcards; a folder counts.
bool FileExists(const std::string& path);
// Whether the path (one trailing "/" ignored) names a folder.
bool FolderExists(const std::string& path);
// The name alone of the first entry that matches the path; empty text when none does.
std::string FoundFileName(const std::string& path);

// Appends "/" to the path unless it ends with one; returns the changed path.
std::string AddBackslash(std::string& path);
// Trims blanks at both ends, then drops one final "/".
std::string RemoveBackslash(const std::string& text);
// The text before its first NUL.
std::string TextBeforeNull(const std::string& text);

// Whether the drive text occurs, letter case aside, in the list of drive roots.
bool DriveExists(const std::string& drive);

// Fills retPath with the folder of a Windows special-folder identifier (CSIDL); the
// mapping to the XDG user folders is listed in platform/fs/XdgUserFolders.h.
bool GetSpecialFolder(std::string& retPath, int32_t folderType);

// The bytes free to the user on the file system that holds the path; 0 on failure.
double GetFreeSpace(const std::string& fromDrive);

// The label of the file system mounted at the root; empty when it has none.
std::string getVolumeName(const std::string& DriveName);

// Finds the drive root whose volume name is VolName, letter case aside.
bool GetDriveFromVolume(std::string& DriveName, const std::string& VolName);

// The bytes of the files in the folder and, recursively, in its subfolders; count is
// raised for every entry of the folder. Pending events are pumped every 100 entries.
int64_t FolderSize(const std::string& path, int32_t& count);

// What FolderSize calls to keep a window responsive; by default nothing.
void SetEventPump(std::function<void()> pump);

}  // namespace mdFileApi
