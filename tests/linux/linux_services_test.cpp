// The Linux services and the tool's pieces that read the system: the mains check from the power
// supply class, the state file, the lock, the device letters and a request that SG_IO refuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "drive/pass_through_transport.h"
#include "hosts/linux/media_polling.h"
#include "hosts/linux/tool_text.h"
#include "platform/linux/linux_storage_devices.h"
#include "platform/linux/linux_system_services.h"

namespace fwu {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    path_ = fs::temp_directory_path() /
            ("fwu-linux-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& Path() const { return path_; }
  void Write(const fs::path& relative, const std::string& text) const {
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative) << text;
  }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

TEST(AcLineStatus, FromThePowerSupplyClass) {
  struct Supply {
    const char* name;
    const char* type;
    const char* online;  // adapters
    const char* status;  // batteries
  };
  struct Case {
    const char* what;
    std::vector<Supply> supplies;
    uint8_t expected;
  };
  const std::vector<Case> cases = {
      {"desktop without supplies", {}, 1},
      {"adapter online", {{"AC", "Mains", "1", nullptr}, {"BAT0", "Battery", nullptr, "Full"}}, 1},
      {"adapter offline",
       {{"AC", "Mains", "0", nullptr}, {"BAT0", "Battery", nullptr, "Charging"}},
       0},
      {"USB-C adapter online", {{"ucsi", "USB", "1", nullptr}, {"AC", "Mains", "0", nullptr}}, 1},
      {"battery discharging, no adapter listed", {{"BAT0", "Battery", nullptr, "Discharging"}}, 0},
      {"battery charging, no adapter listed", {{"BAT0", "Battery", nullptr, "Charging"}}, 1},
      {"battery that tells nothing", {{"BAT0", "Battery", nullptr, "Unknown"}}, 255},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const Supply& supply : c.supplies) {
      dir.Write(fs::path(supply.name) / "type", std::string(supply.type) + "\n");
      if (supply.online)
        dir.Write(fs::path(supply.name) / "online", std::string(supply.online) + "\n");
      if (supply.status)
        dir.Write(fs::path(supply.name) / "status", std::string(supply.status) + "\n");
    }
    EXPECT_EQ(linux_platform::ReadAcLineStatus(dir.Path().string()), c.expected) << c.what;
  }
}

TEST(AcLineStatus, APeripheralsBatteryIsNotTheMachines) {
  TempDir dir;
  dir.Write("hid-mouse/type", "Battery\n");
  dir.Write("hid-mouse/scope", "Device\n");
  dir.Write("hid-mouse/status", "Discharging\n");
  EXPECT_EQ(linux_platform::ReadAcLineStatus(dir.Path().string()), 1);
}

TEST(InstanceLock, ASecondHolderIsToldItExists) {
  TempDir dir;
  const std::string lock = (dir.Path() / "lock").string();
  linux_platform::LinuxSystemServices first("/sys", 1);
  linux_platform::LinuxSystemServices second("/sys", 1);
  const Handle held = first.CreateMutex(true, lock);
  ASSERT_NE(held, kNullHandle);
  EXPECT_EQ(first.GetLastError(), 0u);
  // flock locks belong to the open file: a second open in the same process is a second holder.
  EXPECT_NE(second.CreateMutex(true, lock), kNullHandle);
  EXPECT_EQ(second.GetLastError(), win::kErrorAlreadyExists);
  first.ReleaseMutex(held);
  linux_platform::LinuxSystemServices third("/sys", 1);
  EXPECT_NE(third.CreateMutex(true, lock), kNullHandle);
  EXPECT_EQ(third.GetLastError(), 0u);
}

TEST(StateFile, ReadsWhatItWroteAndNamesADamagedLine) {
  using linux_tool::ParseState;
  const std::vector<linux_tool::PausedPolling> paused{{"sr0", "2000"}, {"sr1", "-1"}};
  const auto read = ParseState(linux_tool::FormatState(paused));
  EXPECT_EQ(read.damagedLine, 0);
  ASSERT_EQ(read.paused.size(), 2u);
  EXPECT_EQ(read.paused[1].blockName, "sr1");
  EXPECT_EQ(read.paused[1].value, "-1");

  struct Case {
    const char* text;
    int damagedLine;
  };
  const Case cases[] = {
      {"", 1},
      {"polling sr0 2000\n", 1},
      {"# qkm4806up state 1\npolling sr0\n", 2},
      {"# qkm4806up state 1\npolling sr0 2000\npolling ../x 2000\n", 3},
      {"# qkm4806up state 1\npolling sr0 20a0\n", 2},
      {"# qkm4806up state 1\npolling sr0 2000 extra\n", 2},
      {"# qkm4806up state 1\nunpause sr0 2000\n", 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseState(c.text).damagedLine, c.damagedLine) << c.text;
  }
}

TEST(StateFile, WrittenWholeAndRemovedWhenNothingIsPaused) {
  TempDir dir;
  const std::string path = (dir.Path() / "sub" / "state").string();
  EXPECT_EQ(linux_tool::WriteState(path, {{"sr0", "2000"}}), "");
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "# qkm4806up state 1\npolling sr0 2000\n");
  EXPECT_FALSE(fs::exists(path + ".new"));
  EXPECT_EQ(linux_tool::WriteState(path, {}), "");
  EXPECT_FALSE(fs::exists(path));
}

TEST(ToolText, FillsInOrderAndEndsLinesTheLinuxWay) {
  EXPECT_EQ(linux_tool::Fill("%s is mounted at %s.", {"/dev/sr0", "/media/cd"}),
            "/dev/sr0 is mounted at /media/cd.");
  EXPECT_EQ(linux_tool::Fill("a\\r\\nb", {}), "a\\r\\nb");
  EXPECT_EQ(linux_tool::Fill("a\r\nb %d", {"7"}), "a\nb 7");
  EXPECT_EQ(linux_tool::Fill("%s and %s", {"one"}), "one and ");
  EXPECT_EQ(linux_tool::JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\n\\u0001\"");
}

TEST(LinuxStorageDevices, EachDeviceIsALetterFromA) {
  linux_platform::LinuxStorageDevices storage({"/dev/sr0", "/dev/sg3"});
  EXPECT_EQ(storage.GetDriveType("A:"), win::kDriveCdrom);
  EXPECT_EQ(storage.GetDriveType("B:"), win::kDriveCdrom);
  EXPECT_EQ(storage.GetDriveType("C:"), win::kDriveNoRootDir);
  EXPECT_EQ(storage.PathOf('B'), "/dev/sg3");
  EXPECT_EQ(storage.LetterOf("/dev/sr0"), 'A');
  EXPECT_EQ(storage.CreateFile("\\\\.\\C:", 0, 0, win::kOpenExisting, 0), kInvalidHandleValue);
  EXPECT_EQ(storage.GetLastError(), static_cast<uint32_t>(ENOENT));
  EXPECT_EQ(storage.CreateFile("/dev/sr0", 0, 0, win::kOpenExisting, 0), kInvalidHandleValue);
}

// A device that does not take SG_IO (a plain file): the transport reports the refused request
// with the system's words for the errno, and keeps no handle open.
TEST(LinuxStorageDevices, ARefusedRequestBecomesTheTransportsErrorText) {
  TempDir dir;
  dir.Write("plain", "not a drive\n");
  linux_platform::LinuxSystemServices system("/sys", 1);
  linux_platform::LinuxStorageDevices storage({(dir.Path() / "plain").string()});
  PassThroughTransport transport(system, storage);
  transport.Open();
  // The scan's INQUIRY of A: was the last request sent.
  EXPECT_EQ(transport.ScanDevices(), 0);
  EXPECT_EQ(transport.GetErrorText(), "Error opening . Error: 25\nInappropriate ioctl for device");
  EXPECT_EQ(storage.OpenHandles(), 0u);
}

}  // namespace
}  // namespace fwu
