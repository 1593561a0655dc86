#include "tests/windows/stand_ins/stand_in_storage_devices.h"

#include <cctype>
#include <cstring>

#include "platform/win32/windows_api.h"
#include "tests/windows/stand_ins/critical_section.h"
#include "tests/windows/stand_ins/stand_in_drives.h"

namespace fwu::stand_in {

// The update worker and the main thread both reach the stack; they never overlap their
// commands, but the handle table is kept consistent all the same.
struct StandInStorageDevices::Lock : CriticalSection {};

namespace {

constexpr uint32_t kErrorInvalidName = 123;

std::string ProgramDirectory() {
  char path[MAX_PATH + 1] = {};
  DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string directory(path, length);
  const size_t slash = directory.find_last_of('\\');
  return slash == std::string::npos ? std::string() : directory.substr(0, slash + 1);
}

void Report(const std::string& text) {
  const std::string line = "stand-in storage: " + text + "\n";
  ::OutputDebugStringA(line.c_str());
  DWORD written = 0;
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE)
    ::WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

StandInStorageDevices::StandInStorageDevices()
    : firmware_(ProgramDirectory() + kStandInFirmwareFile), lock_(std::make_unique<Lock>()) {
  if (!firmware_.Error().empty()) Report(firmware_.Error());
  StandInDriveList list = LoadStandInDrives(ProgramDirectory());
  if (!list.error.empty()) {
    error_ = list.error;
    Report(error_);
    return;
  }
  for (const StandInDrive& drive : list.drives) {
    if (drive.letter == 0) {
      error_ = "every drive of the test build needs a letter";
      Report(error_);
      devices_.clear();
      return;
    }
  }
  for (size_t i = 0; i < list.drives.size(); ++i) AddDrive(list.drives[i], i, list.times);
}

StandInStorageDevices::StandInStorageDevices(const std::string& drives,
                                             const std::string& firmwareFile)
    : firmware_(firmwareFile), lock_(std::make_unique<Lock>()) {
  StandInDriveList list = ParseStandInDrives(drives);
  error_ = list.error;
  for (size_t i = 0; i < list.drives.size(); ++i)
    if (list.drives[i].letter != 0) AddDrive(list.drives[i], i, list.times);
}

void StandInStorageDevices::AddDrive(const StandInDrive& drive, size_t index,
                                     const sim::CommandTimes& times) {
  Device& device = devices_[drive.letter];
  device.drive = std::make_unique<sim::SimDrive>(drive.identity);
  device.drive->SetCommandTimes(times);
  device.letter.drive = device.drive.get();
  firmware_.Attach(*device.drive, StandInDriveKey(drive, index), drive.failingPage);
}

StandInStorageDevices::~StandInStorageDevices() = default;

StandInStorageDevices::Device* StandInStorageDevices::DeviceOf(char letter) {
  auto it = devices_.find(static_cast<char>(std::toupper(static_cast<unsigned char>(letter))));
  return it == devices_.end() ? nullptr : &it->second;
}

sim::SimDrive* StandInStorageDevices::DriveAt(char letter) {
  Device* device = DeviceOf(letter);
  return device == nullptr ? nullptr : device->drive.get();
}

uint32_t StandInStorageDevices::GetDriveType(const char* rootPath) {
  if (rootPath == nullptr || !std::isalpha(static_cast<unsigned char>(rootPath[0])) ||
      rootPath[1] != ':') {
    return win::kDriveNoRootDir;
  }
  CriticalSectionGuard guard(*lock_);
  Device* device = DeviceOf(rootPath[0]);
  return device == nullptr ? win::kDriveNoRootDir : device->letter.driveType;
}

Handle StandInStorageDevices::CreateFile(const char* path, uint32_t /*access*/,
                                         uint32_t /*shareMode*/, uint32_t creationDisposition,
                                         uint32_t /*flags*/) {
  // Only drive-letter devices, "\\.\X:", exist on this stack.
  if (path == nullptr || std::strlen(path) != 6 || std::strncmp(path, "\\\\.\\", 4) != 0 ||
      !std::isalpha(static_cast<unsigned char>(path[4])) || path[5] != ':') {
    ::SetLastError(kErrorInvalidName);
    return kInvalidHandleValue;
  }
  CriticalSectionGuard guard(*lock_);
  Device* device = DeviceOf(path[4]);
  if (device == nullptr || creationDisposition != win::kOpenExisting) {
    ::SetLastError(win::kErrorFileNotFound);
    return kInvalidHandleValue;
  }
  if (device->letter.openError) {
    ::SetLastError(*device->letter.openError);
    return kInvalidHandleValue;
  }
  const Handle handle = nextHandle_;
  nextHandle_ += 4;
  handles_[handle] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[4])));
  ::SetLastError(win::kErrorSuccess);
  return handle;
}

bool StandInStorageDevices::DeviceIoControl(Handle device, uint32_t controlCode, void* inBuffer,
                                            uint32_t inSize, void* outBuffer, uint32_t outSize,
                                            uint32_t& bytesReturned) {
  sim::IoctlOutcome outcome;
  {
    CriticalSectionGuard guard(*lock_);
    auto it = handles_.find(device);
    if (it == handles_.end()) {
      ::SetLastError(win::kErrorInvalidHandle);
      return false;
    }
    Device* target = DeviceOf(it->second);
    sim::PassThroughDriver driver(target->letter);
    outcome =
        driver.DeviceIoControl(controlCode, inBuffer, inSize, outBuffer, outSize, ::GetTickCount());
  }
  // The request blocks its caller for as long as the drive takes, as a real driver's does.
  if (outcome.durationMs > 0) ::Sleep(static_cast<DWORD>(outcome.durationMs));
  bytesReturned = outcome.bytesReturned;
  ::SetLastError(outcome.succeeded ? win::kErrorSuccess : outcome.error);
  return outcome.succeeded;
}

bool StandInStorageDevices::CloseHandle(Handle device) {
  CriticalSectionGuard guard(*lock_);
  if (handles_.erase(device) == 0) {
    ::SetLastError(win::kErrorInvalidHandle);
    return false;
  }
  return true;
}

uint32_t StandInStorageDevices::GetLastError() {
  return ::GetLastError();
}

}  // namespace fwu::stand_in
