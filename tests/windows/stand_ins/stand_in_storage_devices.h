// The storage stack of the Wine tests' test build: the real system's calls are replaced by a
// storage driver whose drives are simulated (the drives of FWU_STANDIN_DRIVES, each at its letter),
// on real time and with the calling thread's real last error. Letters without a simulated drive
// have no root directory, so the system's own drives are never touched.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/sim/pass_through_driver.h"
#include "platform/sim/sim_drive.h"
#include "platform/storage_devices.h"
#include "tests/windows/stand_ins/stand_in_drives.h"
#include "tests/windows/stand_ins/stand_in_firmware.h"

namespace fwu::stand_in {

class StandInStorageDevices : public StorageDevices {
 public:
  // Drives from the environment or from the file beside the program; the firmware they install
  // is kept beside the program too.
  StandInStorageDevices();
  // Drives as given, for tests; `firmwareFile` as for StandInFirmware.
  explicit StandInStorageDevices(const std::string& drives, const std::string& firmwareFile = "");
  ~StandInStorageDevices() override;
  StandInStorageDevices(const StandInStorageDevices&) = delete;
  StandInStorageDevices& operator=(const StandInStorageDevices&) = delete;

  uint32_t GetDriveType(const char* rootPath) override;
  Handle CreateFile(const char* path, uint32_t access, uint32_t shareMode,
                    uint32_t creationDisposition, uint32_t flags) override;
  bool DeviceIoControl(Handle device, uint32_t controlCode, void* inBuffer, uint32_t inSize,
                       void* outBuffer, uint32_t outSize, uint32_t& bytesReturned) override;
  bool CloseHandle(Handle device) override;
  uint32_t GetLastError() override;

  // What the configuration said was wrong; empty when it was understood.
  const std::string& ConfigurationError() const { return error_; }
  sim::SimDrive* DriveAt(char letter);

 private:
  struct Device {
    std::unique_ptr<sim::SimDrive> drive;
    sim::DriveLetter letter;
  };
  struct Lock;

  Device* DeviceOf(char letter);
  void AddDrive(const StandInDrive& drive, size_t index, const sim::CommandTimes& times);

  StandInFirmware firmware_;
  std::map<char, Device> devices_;
  std::map<Handle, char> handles_;
  Handle nextHandle_ = 0x5D000010;
  std::string error_;
  std::unique_ptr<Lock> lock_;
};

}  // namespace fwu::stand_in
