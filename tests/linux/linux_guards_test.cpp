// The pieces of the Linux tool's guards that read and keep files: the run locks, the state book
// and its damaged files, a torn state file, the power supply class unread, the mount table's
// escapes, the sg node of a stand-in drive and the drive letters left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "hosts/linux/generic_node.h"
#include "hosts/linux/media_polling.h"
#include "hosts/linux/run_lock.h"
#include "hosts/linux/state_book.h"
#include "hosts/linux/system_files.h"
#include "platform/linux/linux_storage_devices.h"
#include "platform/linux/linux_system_services.h"

namespace fwu {
namespace {

namespace fs = std::filesystem;
using linux_tool::RunLock;

class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/fwu-guards-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~Folder() { fs::remove_all(path_); }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  void Write(const std::string& name, const std::string& text) const {
    fs::create_directories((path_ / name).parent_path());
    std::ofstream(path_ / name) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  fs::path path_;
};

TEST(RunLock, OneExclusiveHolderAndSharedProbesThatNeverCreate) {
  Folder dir;
  const std::string path = (dir / "run/lock/qkm4806up/update.lock").string();
  EXPECT_EQ(RunLock::Shared(path).GetState(), RunLock::State::kAbsent);
  EXPECT_FALSE(fs::exists(path));
  RunLock first = RunLock::Exclusive(path);
  ASSERT_EQ(first.GetState(), RunLock::State::kHeld);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
  // flock locks belong to the open file: a second open in the same process is another run.
  EXPECT_EQ(RunLock::Exclusive(path).GetState(), RunLock::State::kBusy);
  EXPECT_EQ(RunLock::Shared(path).GetState(), RunLock::State::kBusy);
  first.Release();
  RunLock shared = RunLock::Shared(path);
  EXPECT_EQ(shared.GetState(), RunLock::State::kHeld);
  EXPECT_EQ(RunLock::Shared(path).GetState(), RunLock::State::kHeld);
  EXPECT_EQ(RunLock::Exclusive(path).GetState(), RunLock::State::kBusy);
  shared.Release();
  EXPECT_EQ(RunLock::Exclusive(path).GetState(), RunLock::State::kHeld);
  // A folder that cannot be made.
  dir.Write("file", "x");
  EXPECT_EQ(RunLock::Exclusive((dir / "file/lock").string()).GetState(), RunLock::State::kFailed);
}

// A lock folder that another user could have made in the world-writable /run/lock is not used.
TEST(RunLock, OnlyAFolderOfItsOwn) {
  Folder dir;
  fs::create_directories(dir / "open");
  fs::permissions(dir / "open", fs::perms::all);
  EXPECT_EQ(RunLock::Exclusive((dir / "open/update.lock").string()).GetState(),
            RunLock::State::kFailed);
  EXPECT_FALSE(fs::exists(dir / "open/update.lock"));
  EXPECT_EQ(RunLock::Shared((dir / "open/update.lock").string()).GetState(),
            RunLock::State::kAbsent);
  fs::create_directories(dir / "elsewhere");
  fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
  EXPECT_EQ(RunLock::Exclusive((dir / "linked/update.lock").string()).GetState(),
            RunLock::State::kFailed);
  EXPECT_FALSE(fs::exists(dir / "elsewhere/update.lock"));
}

// A root run with umask 077 still leaves a folder and a file that every user's list can probe.
TEST(RunLock, ReadableByEveryoneWhateverTheUmask) {
  Folder dir;
  const mode_t saved = ::umask(077);
  RunLock lock = RunLock::Exclusive((dir / "run/lock/qkm4806up/sg0.lock").string());
  ::umask(saved);
  ASSERT_EQ(lock.GetState(), RunLock::State::kHeld);
  EXPECT_EQ(fs::status(dir / "run/lock/qkm4806up").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EQ(fs::status(dir / "run/lock/qkm4806up/sg0.lock").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST(StateBook, KeepsEveryValueUntilItIsPutBack) {
  Folder dir;
  linux_tool::StateBook book((dir / "state").string());
  book.Load({{"sr7", "1500"}});
  EXPECT_EQ(book.Add("sr0", "2000"), "");
  EXPECT_EQ(dir.Read("state"), "# qkm4806up state 1\npolling sr7 1500\npolling sr0 2000\n");
  // A block already kept keeps the value it had before any pause.
  EXPECT_EQ(book.Add("sr7", "0"), "");
  EXPECT_EQ(book.ValueOf("sr7"), "1500");
  EXPECT_EQ(book.Remove("sr0"), "");
  EXPECT_EQ(dir.Read("state"), "# qkm4806up state 1\npolling sr7 1500\n");
  EXPECT_EQ(book.Remove("sr7"), "");
  EXPECT_FALSE(fs::exists(dir / "state"));
  // Not on disk: not kept.
  linux_tool::StateBook nowhere((dir / "missing-folder-is-a-file/state").string());
  dir.Write("missing-folder-is-a-file", "x");
  EXPECT_NE(nowhere.Add("sr0", "2000"), "");
  EXPECT_EQ(nowhere.ValueOf("sr0"), std::nullopt);
}

TEST(StateBook, DamagedFilesAreKeptUnderNewNames) {
  Folder dir;
  const std::string path = (dir / "state").string();
  for (const char* text : {"one", "two", "three"}) {
    dir.Write("state", text);
    std::string failure;
    linux_tool::KeepDamaged(path, failure);
    EXPECT_EQ(failure, "");
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(dir.Read("state.damaged"), "one");
  EXPECT_EQ(dir.Read("state.damaged.2"), "two");
  EXPECT_EQ(dir.Read("state.damaged.3"), "three");
  std::string failure;
  EXPECT_EQ(linux_tool::KeepDamaged((dir / "absent").string(), failure), "");
  EXPECT_NE(failure, "");
}

TEST(StateFile, ATornLastLineIsDamaged) {
  EXPECT_EQ(linux_tool::ParseState("# qkm4806up state 1\npolling sr0 4294").damagedLine, 2);
  EXPECT_EQ(linux_tool::ParseState("# qkm4806up state 1").damagedLine, 1);
  EXPECT_EQ(linux_tool::ParseState("# qkm4806up state 1\npolling sr0 4294\n").damagedLine, 0);
}

TEST(AcLineStatus, UnknownWithoutTheClassAndOnlineForAnyValueButZero) {
  Folder dir;
  EXPECT_EQ(linux_platform::ReadAcLineStatus((dir / "absent").string()),
            linux_platform::kAcLineUnknown);
  dir.Write("ucsi/type", "USB\n");
  dir.Write("ucsi/online", "2\n");
  dir.Write("BAT0/type", "Battery\n");
  dir.Write("BAT0/status", "Discharging\n");
  EXPECT_EQ(linux_platform::ReadAcLineStatus((dir / "").string()), 1);
  dir.Write("ucsi/online", "0\n");
  EXPECT_EQ(linux_platform::ReadAcLineStatus((dir / "").string()), 0);
}

TEST(MountPoints, OnlyThreeOctalDigitsAreAnEscape) {
  Folder dir;
  linux_tool::SystemFiles files;
  files.mountInfo = (dir / "mountinfo").string();
  dir.Write("mountinfo",
            "36 25 11:0 / /media/a\\9b ro - iso9660 /dev/x\\9 ro\n"
            "37 25 11:1 / /media/cd\\040disc ro - iso9660 /dev/x\\9 ro\n"
            "38 25 11:2 / /media/end\\04 ro - iso9660 /dev/x\\9 ro\n");
  EXPECT_EQ(linux_tool::MountPoints(files, "/dev/x\\9"),
            (std::vector<std::string>{"/media/a\\9b", "/media/cd disc", "/media/end\\04"}));
}

TEST(GenericNode, TheStandInsSgNodeBesideIt) {
  Folder dir;
  linux_tool::SystemFiles files;
  files.sysfs = (dir / "sys").string();
  dir.Write("dev/sr0", "x");
  dir.Write("dev/sg0", "x");
  dir.Write("dev/sr1", "x");
  fs::create_directories(dir / "sys/block/sr0/device/scsi_generic/sg0");
  EXPECT_EQ(linux_tool::GenericNode(files, (dir / "dev/sr0").string()), (dir / "dev/sg0").string());
  EXPECT_EQ(linux_tool::GenericNode(files, (dir / "dev/sr1").string()), std::nullopt);
  EXPECT_EQ(linux_tool::GenericNode(files, (dir / "dev/absent").string()), std::nullopt);
  // A character device is its own node.
  EXPECT_EQ(linux_tool::GenericNode(files, "/dev/null"), "/dev/null");
}

// A block device's node as the kernel shows it: /sys/dev/block/11:0 leads to sr0, whose SCSI device
// has sg0, whose numbers the node in /dev must have. Device nodes need root to be made.
TEST(GenericNode, ABlockDevicesNodeInDevWithItsNumbers) {
  Folder dir;
  linux_tool::SystemFiles files;
  files.sysfs = (dir / "sys").string();
  files.devices = (dir / "dev").string();
  fs::create_directories(dir / "dev");
  if (::mknod((dir / "dev/sr0").c_str(), S_IFBLK | 0600, makedev(11, 0)) != 0 ||
      ::mknod((dir / "dev/sg0").c_str(), S_IFCHR | 0600, makedev(21, 0)) != 0)
    GTEST_SKIP() << "device nodes cannot be made here";
  fs::create_directories(dir / "sys/dev/block");
  fs::create_directories(dir / "sys/block/sr0/device/scsi_generic/sg0");
  fs::create_symlink("../../block/sr0", dir / "sys/dev/block/11:0");
  dir.Write("sys/class/scsi_generic/sg0/dev", "21:0\n");
  const std::string sr0 = (dir / "dev/sr0").string();
  EXPECT_EQ(linux_tool::GenericNode(files, sr0), (dir / "dev/sg0").string());
  // A node in /dev of other numbers is another device's.
  dir.Write("sys/class/scsi_generic/sg0/dev", "21:1\n");
  EXPECT_EQ(linux_tool::GenericNode(files, sr0), std::nullopt);
  dir.Write("sys/class/scsi_generic/sg0/dev", "21:0\n");
  fs::remove(dir / "dev/sg0");
  EXPECT_EQ(linux_tool::GenericNode(files, sr0), std::nullopt);
}

TEST(LinuxStorageDevices, CommandsGoToTheNodeAndAnExcludedDriveIsNotSeen) {
  linux_platform::LinuxStorageDevices storage({"/dev/sr0", "/dev/sr1"}, {"/dev/sg0", ""});
  EXPECT_EQ(storage.NodeOf('A'), "/dev/sg0");
  EXPECT_EQ(storage.NodeOf('B'), "/dev/sr1");
  EXPECT_EQ(storage.PathOf('A'), "/dev/sr0");
  storage.Exclude('A');
  EXPECT_EQ(storage.GetDriveType("A:"), win::kDriveNoRootDir);
  EXPECT_EQ(storage.GetDriveType("B:"), win::kDriveCdrom);
  EXPECT_EQ(storage.CreateFile("\\\\.\\A:", 0, 0, win::kOpenExisting, 0), kInvalidHandleValue);
  EXPECT_EQ(storage.GetLastError(), static_cast<uint32_t>(EBUSY));
}

}  // namespace
}  // namespace fwu
