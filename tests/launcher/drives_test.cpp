// Drive queries over a mount table and a label folder of the test's own, plus one look
// at the machine's real mounts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/mdFileApi.h"
#include "platform/fs/Drives.h"
#include "temp_folder.h"

namespace {

using launcher_test::TempFolder;
using launcher_test::WriteBytes;

// Three mounts under the test folder: mnt/data (label DATA), mnt/scratch (no label) and
// "mnt/My Stick" (label "My Stick", written by udev as My\x20Stick).
class DrivesTest : public testing::Test {
 protected:
  // The mounts file uses the /proc/mounts layout, where a space in a mount point is written \040.
  // The label links point at empty device files, and one of them points at nothing. SetDriveTables
  // directs the drive queries to these instead of the machine's own tables.
  DrivesTest() {
    namespace fs = std::filesystem;
    fs::create_directories(folder_ / "dev");
    fs::create_directories(folder_ / "by-label");
    WriteBytes(folder_ / "dev/disk1", "");
    WriteBytes(folder_ / "dev/disk2", "");
    fs::create_symlink("../dev/disk1", folder_ / "by-label/DATA");
    fs::create_symlink("../dev/disk2", folder_ / "by-label/My\\x20Stick");
    fs::create_symlink("../dev/gone", folder_ / "by-label/Dangling");
    WriteBytes(folder_ / "mounts", "proc /proc proc rw 0 0\n" + folder_.Path() + "dev/disk1 " + folder_.Path() +
                                       "mnt/data ext4 rw 0 0\n" + "tmpfs " + folder_.Path() +
                                       "mnt/scratch tmpfs rw 0 0\n" + folder_.Path() + "dev/disk2 " + folder_.Path() +
                                       "mnt/My\\040Stick vfat rw 0 0\n");
    platform::SetDriveTables({folder_ / "mounts", folder_ / "by-label"});
  }
  // Members are destroyed after this body, so the tables are set back to empty before the
  // temporary folder goes away.
  ~DrivesTest() override { platform::SetDriveTables({}); }

  TempFolder folder_;
};

TEST_F(DrivesTest, DriveExists_finds_the_text_among_the_roots_without_case) {
  const struct {
    std::string drive;
    bool exists;
  } cases[] = {
      {folder_ / "mnt/data/", true}, {"/MNT/DATA/", true},  {"/proc/", true},
      {"mnt/My Stick", true},        {"/mnt/other", false}, {"", false},
  };
  // The cases expect a text to count when it is found, ignoring case, within a mount root. That is
  // why "mnt/My Stick" and "/MNT/DATA/" match, while an empty text never does.
  for (const auto& c : cases) EXPECT_EQ(mdFileApi::DriveExists(c.drive), c.exists) << c.drive;
}

// A label is found by a by-label link that resolves to the mounted device, with \x20 read as a
// space. A root with or without a trailing slash works. A mount without a label, or a path that is
// not a mount root, gives "".
TEST_F(DrivesTest, getVolumeName_reads_the_label_of_a_mount_root) {
  const struct {
    std::string root;
    std::string name;
  } cases[] = {
      {folder_ / "mnt/data/", "DATA"}, {folder_ / "mnt/data", "DATA"}, {folder_ / "mnt/My Stick/", "My Stick"},
      {folder_ / "mnt/scratch/", ""},  {folder_ / "mnt/", ""},         {"/proc/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mdFileApi::getVolumeName(c.root), c.name) << c.root;
}

// On success the drive is written as the mount root with a trailing slash. A label whose link
// target is missing, or an empty name, gives false and leaves the drive untouched.
TEST_F(DrivesTest, GetDriveFromVolume_matches_names_without_case) {
  std::string drive = "unchanged";
  EXPECT_TRUE(mdFileApi::GetDriveFromVolume(drive, "data"));
  EXPECT_EQ(drive, folder_ / "mnt/data/");
  EXPECT_TRUE(mdFileApi::GetDriveFromVolume(drive, "MY STICK"));
  EXPECT_EQ(drive, folder_ / "mnt/My Stick/");

  drive = "unchanged";
  EXPECT_FALSE(mdFileApi::GetDriveFromVolume(drive, "Dangling"));
  EXPECT_FALSE(mdFileApi::GetDriveFromVolume(drive, ""));
  EXPECT_EQ(drive, "unchanged");
}

// Outside the fixture, so the machine's real mount and label tables are read.
TEST(RealDrivesTest, root_file_system_is_a_drive) {
  EXPECT_TRUE(mdFileApi::DriveExists("/"));
  std::string drive = "unchanged";
  EXPECT_FALSE(mdFileApi::GetDriveFromVolume(drive, "no such label on this machine"));
}

}  // namespace
