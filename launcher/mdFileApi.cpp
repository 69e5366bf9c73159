/*
 * Answers questions about files, folders and drives through the platform's file search, drive list
 * and volume calls, and sums the sizes of folder trees. The existence checks and FoundFileName
 * swallow any exception and answer false or empty text. The special-folder, free-space and volume
 * routines instead hand their name and arguments to HuntERR31, call ErrorExit with the launcher
 * log file, and return what they had so far. FolderSize recurses into subfolders and calls the
 * pump stored by SetEventPump every 100 entries of a folder.
 */
#include "launcher/mdFileApi.h"

#include "errors/HuntERR31.h"
#include "launcher/AppPaths.h"
#include "platform/com/TextForms.h"
#include "platform/com/TextFunctions.h"
#include "platform/err/ErrObject.h"
#include "platform/fs/Drives.h"
#include "platform/fs/FileSearch.h"
#include "platform/fs/XdgUserFolders.h"

namespace mdFileApi {
namespace {

// The counter is local to each FolderSize call, so each folder counts on its own: in a folder of
// 250 entries the pump runs after the 100th and the 200th.
constexpr int kEntriesBetweenPumps = 100;

// A function-local static, initialized on first use and empty until SetEventPump fills it.
std::function<void()>& EventPump() {
  static std::function<void()> pump;
  return pump;
}

// Testing first matters because calling an empty std::function throws std::bad_function_call.
void PumpPendingEvents() {
  try {
    if (EventPump()) EventPump()();
  } catch (...) {
    // A failing pump must not stop the count.
  }
}

bool IsFolder(const platform::FindData& entry) {
  return (entry.FileAttributes & platform::kFileAttributeDirectory) != 0;
}

// FolderSize uses this flag to keep out of linked folders.
bool IsLink(const platform::FindData& entry) {
  return (entry.FileAttributes & platform::kFileAttributeReparsePoint) != 0;
}

}  // namespace

// Any entry returned counts, so a folder matches as well as a file. A search that throws reads as
// no match.
bool FileExists(const std::string& path) {
  try {
    return !platform::FindFiles(path).empty();
  } catch (...) {
    return false;
  }
}

bool FolderExists(const std::string& path) {
  try {
    const auto entries = platform::FindFiles(RemoveBackslash(path));
    // Only the first match is tested: with wildcards, a file found first answers false even when a
    // folder also matches.
    return !entries.empty() && IsFolder(entries.front());
  } catch (...) {
    return false;
  }
}

std::string FoundFileName(const std::string& path) {
  try {
    const auto entries = platform::FindFiles(path);
    // Only the name of the first entry is returned, cut at its first NUL.
    return entries.empty() ? std::string() : TextBeforeNull(entries.front().FileName);
  } catch (...) {
    return {};
  }
}

// Changes the caller's string in place and returns a copy of it; an empty path becomes "/".
std::string AddBackslash(std::string& path) {
  if (!path.ends_with('/')) path += '/';
  return path;
}

std::string RemoveBackslash(const std::string& text) {
  std::string trimmed = platform::com::Trim(text);
  // Only one slash goes: "a//" becomes "a/", and "  /x/ " becomes "/x".
  if (trimmed.ends_with('/')) trimmed.pop_back();
  return trimmed;
}

// With no NUL, find gives npos and substr keeps the whole text.
std::string TextBeforeNull(const std::string& text) { return text.substr(0, text.find('\0')); }

bool DriveExists(const std::string& drive) {
  try {
    // Empty text occurs in every list, yet names no drive.
    if (drive.empty()) return false;
    const std::string roots = platform::GetLogicalDriveStrings();
    // The roots come as one text, and the drive may match any part of it: "mnt" is found inside a
    // root such as "/mnt/".
    return !roots.empty() && platform::com::FindNoCase(roots, drive) != std::string::npos;
  } catch (...) {
    return false;
  }
}

bool GetSpecialFolder(std::string& retPath, int32_t folderType) {
  bool result = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    const std::optional<std::string> folder = platform::GetSpecialFolderPath(folderType);
    step = 20;
    // When the platform has no folder for the identifier, retPath is left as it was and the result
    // is false.
    if (folder) {
      retPath = TextBeforeNull(*folder);
      result = true;
    }
  } catch (...) {
    HuntERR31::ErrorIn("mdFileApi.GetSpecialFolder(retPath,folderType)", {retPath, folderType});
    HuntERR31::ErrorExit(qartodeck::LauncherLogFile());
  }
  return result;
}

// There are no drive letters to complete here: any path on the file system will do.
double GetFreeSpace(const std::string& fromDrive) {
  double result = 0;
  try {
    platform::ErrorSteps step;
    step = 10;
    // A missing answer becomes 0, so 0 covers both a full disk and a failed query.
    result = static_cast<double>(platform::GetDiskFreeSpaceEx(fromDrive).value_or(0));
  } catch (...) {
    HuntERR31::ErrorIn("mdFileApi.GetFreeSpace(fromDrive)", fromDrive);
    HuntERR31::ErrorExit(qartodeck::LauncherLogFile());
  }
  return result;
}

std::string getVolumeName(const std::string& DriveName) {
  std::string result;
  try {
    platform::ErrorSteps step;
    step = 10;
    const auto volume = platform::GetVolumeInformation(DriveName);
    step = 20;
    // No volume information leaves the result empty.
    if (volume) result = TextBeforeNull(volume->VolumeName);
  } catch (...) {
    HuntERR31::ErrorIn("mdFileApi.getVolumeName(DriveName)", DriveName);
    HuntERR31::ErrorExit(qartodeck::LauncherLogFile());
  }
  return result;
}

// Every mount is searched: the 16 roots of a drive-letter list would leave most mount
// tables unsearched.
bool GetDriveFromVolume(std::string& DriveName, const std::string& VolName) {
  bool result = false;
  try {
    platform::ErrorSteps step;
    step = 10;
    const std::string roots = platform::GetLogicalDriveStrings();
    step = 20;
    // Each root ends with a NUL, so the split leaves an empty last piece, which the check below
    // skips.
    for (const std::string_view root : platform::com::Split(roots, '\0')) {
      if (root.empty()) continue;
      const std::string name = getVolumeName(std::string(root));
      // An empty label never matches, so an empty VolName finds no root.
      if (!name.empty() && platform::com::SameNoCase(name, VolName)) {
        // The first matching root wins; when none matches, DriveName keeps its old value.
        DriveName = root;
        result = true;
        break;
      }
    }
  } catch (...) {
    HuntERR31::ErrorIn("mdFileApi.GetDriveFromVolume(DriveName,VolName)", {DriveName, VolName});
    HuntERR31::ErrorExit(qartodeck::LauncherLogFile());
  }
  return result;
}

// count: one per entry of this folder ("." and ".." too) and one more per subfolder; a
// subfolder's own entries go to a count of its own.
int64_t FolderSize(const std::string& path, int32_t& count) {
  // count is only ever raised, never reset, so the caller starts it at 0. For ".", "..", a 10-byte
  // file and a subfolder holding a 5-byte file, count ends at 5 and the total is 15.
  int64_t total = 0;
  try {
    std::string folder = path;
    AddBackslash(folder);
    const auto entries = platform::FindFiles(folder + "*");
    int entriesSeen = 0;
    for (const platform::FindData& entry : entries) {
      ++count;
      if (++entriesSeen % kEntriesBetweenPumps == 0) PumpPendingEvents();
      if (!IsFolder(entry)) {
        // An entry without a size adds 0 bytes.
        total += static_cast<int64_t>(entry.FileSize.value_or(0));
        continue;
      }
      // A linked folder is not entered: a link back up the tree would never end.
      if (entry.FileName == "." || entry.FileName == ".." || IsLink(entry)) continue;
      ++count;
      int32_t subfolderCount = 0;
      // The subfolder's entries go into subfolderCount, which is then discarded; only its bytes
      // are kept.
      total += FolderSize(folder + entry.FileName, subfolderCount);
    }
  } catch (...) {
    // The total so far stands.
  }
  // A throw anywhere returns the bytes summed so far. A subfolder's own failure is caught inside
  // its own call.
  return total;
}

// Replaces any earlier pump; an empty function turns pumping off.
void SetEventPump(std::function<void()> pump) { EventPump() = std::move(pump); }

}  // namespace mdFileApi
