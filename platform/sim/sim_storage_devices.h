// The NT family's storage stack on the simulated PC: drive letters, device handles and a storage
// driver that carries out SCSI pass-through requests on the drive behind the letter.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "platform/scsi_pass_through.h"
#include "platform/sim/pass_through_driver.h"
#include "platform/sim/sim_drive.h"
#include "platform/sim/sim_system_services.h"
#include "platform/sim/virtual_scheduler.h"
#include "platform/storage_devices.h"

namespace fwu::sim {

// A pass-through request as the storage driver received it.
struct PassThroughRecord {
  char letter = 0;
  ScsiPassThroughDirect header{};
  uint32_t inSize = 0;
  uint32_t outSize = 0;
  // Offset of DataBuffer from the start of the caller's buffer (-1 when it lies outside).
  int64_t dataOffset = -1;
  uint64_t timeMs = 0;
};

class SimStorageDevices : public StorageDevices {
 public:
  SimStorageDevices(VirtualScheduler& scheduler, SimSystemServices& system);

  // Letter 'A'..'Z'. Letters not set are DRIVE_NO_ROOT_DIR.
  DriveLetter& Letter(char letter);

  uint32_t GetDriveType(const char* rootPath) override;
  Handle CreateFile(const char* path, uint32_t access, uint32_t shareMode,
                    uint32_t creationDisposition, uint32_t flags) override;
  bool DeviceIoControl(Handle device, uint32_t controlCode, void* inBuffer, uint32_t inSize,
                       void* outBuffer, uint32_t outSize, uint32_t& bytesReturned) override;
  bool CloseHandle(Handle device) override;
  uint32_t GetLastError() override;

  const std::vector<PassThroughRecord>& Requests() const { return requests_; }
  size_t OpenHandles() const { return handles_.size(); }
  size_t DriveTypeQueries() const { return driveTypeQueries_; }

 private:
  VirtualScheduler& scheduler_;
  SimSystemServices& system_;
  std::map<char, DriveLetter> letters_;
  std::map<Handle, char> handles_;
  Handle nextHandle_ = 0x4000;
  std::vector<PassThroughRecord> requests_;
  size_t driveTypeQueries_ = 0;
};

}  // namespace fwu::sim
