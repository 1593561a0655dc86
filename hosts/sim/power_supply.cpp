#include "hosts/sim/power_supply.h"

#include "platform/aspi_defs.h"

namespace fwu::sim {

namespace {

// What a dead machine's calls fail with.
constexpr int32_t kDeadRegistry = static_cast<int32_t>(win::kErrorNotReady);

}  // namespace

struct PowerSupply::Gates {
  class System : public SystemServices {
   public:
    System(PowerSupply& power, SimSystemServices& inner) : power_(power), inner_(inner) {}
    bool GetVersionEx(OsVersionInfo& info) override { return inner_.GetVersionEx(info); }
    bool GetSystemPowerStatus(PowerStatus& status) override {
      return inner_.GetSystemPowerStatus(status);
    }
    Handle CreateMutex(bool initialOwner, const std::string& name) override {
      return inner_.CreateMutex(initialOwner, name);
    }
    bool ReleaseMutex(Handle mutex) override { return inner_.ReleaseMutex(mutex); }
    uint32_t GetLastError() override { return inner_.GetLastError(); }
    bool GetScreenSaverActive(uint32_t& value) override {
      return inner_.GetScreenSaverActive(value);
    }
    bool SetScreenSaverActive(bool active, uint32_t flags) override {
      if (!power_.On()) return Dead();
      return inner_.SetScreenSaverActive(active, flags);
    }
    uint32_t GetModuleFileName(std::string& path, uint32_t capacity) override {
      return inner_.GetModuleFileName(path, capacity);
    }
    int GetMultibyteCodePage() override { return inner_.GetMultibyteCodePage(); }
    // A dead screen shows nothing and nobody answers.
    int MessageBox(const std::string& text, const std::string& caption, uint32_t type) override {
      if (!power_.On()) return Dead();
      return inner_.MessageBox(text, caption, type);
    }
    bool MessageBeep(uint32_t type) override {
      if (!power_.On()) return Dead();
      return inner_.MessageBeep(type);
    }
    void Sleep(uint32_t milliseconds) override { inner_.Sleep(milliseconds); }
    int64_t Time() override { return inner_.Time(); }
    uint32_t GetTickCount() override { return inner_.GetTickCount(); }
    bool FormatMessage(uint32_t code, uint32_t capacity, std::string& text) override {
      return inner_.FormatMessage(code, capacity, text);
    }

   private:
    bool Dead() {
      inner_.SetLastError(win::kErrorNotReady);
      return false;
    }
    PowerSupply& power_;
    SimSystemServices& inner_;
  };

  class Threads : public ThreadServices {
   public:
    Threads(PowerSupply& power, SimThreadServices& inner) : power_(power), inner_(inner) {}
    Handle CreateThreadSuspended(ThreadProcedure procedure, void* argument) override {
      if (!power_.On()) return kNullHandle;
      return inner_.CreateThreadSuspended(procedure, argument);
    }
    Handle DuplicateHandle(Handle source, uint32_t desiredAccess, bool inheritable,
                           bool sameAccess) override {
      return inner_.DuplicateHandle(source, desiredAccess, inheritable, sameAccess);
    }
    uint32_t ResumeThread(Handle thread) override { return inner_.ResumeThread(thread); }
    bool GetExitCodeThread(Handle thread, uint32_t& exitCode) override {
      return inner_.GetExitCodeThread(thread, exitCode);
    }
    bool CloseHandle(Handle handle) override { return inner_.CloseHandle(handle); }

   private:
    PowerSupply& power_;
    SimThreadServices& inner_;
  };

  class Registry : public RegistryStore {
   public:
    Registry(PowerSupply& power, SimRegistryStore& inner) : power_(power), inner_(inner) {}
    int32_t RegOpenKeyEx(Handle parent, const char* subKey, uint32_t access,
                         Handle& result) override {
      if (!power_.On()) return kDeadRegistry;
      return inner_.RegOpenKeyEx(parent, subKey, access, result);
    }
    int32_t RegCreateKeyEx(Handle parent, const char* subKey, const char* keyClass,
                           uint32_t options, uint32_t access, Handle& result,
                           uint32_t* disposition) override {
      if (!power_.Pass(CutPoint::kRegistryWrite)) return kDeadRegistry;
      return inner_.RegCreateKeyEx(parent, subKey, keyClass, options, access, result, disposition);
    }
    int32_t RegQueryValueEx(Handle key, const char* valueName, uint32_t* type, uint8_t* data,
                            uint32_t* size) override {
      if (!power_.On()) return kDeadRegistry;
      return inner_.RegQueryValueEx(key, valueName, type, data, size);
    }
    int32_t RegSetValueEx(Handle key, const char* valueName, uint32_t type, const uint8_t* data,
                          uint32_t size) override {
      if (!power_.Pass(CutPoint::kRegistryWrite)) return kDeadRegistry;
      return inner_.RegSetValueEx(key, valueName, type, data, size);
    }
    int32_t RegEnumKeyEx(Handle key, uint32_t index, char* name, uint32_t& nameLength) override {
      if (!power_.On()) return kDeadRegistry;
      return inner_.RegEnumKeyEx(key, index, name, nameLength);
    }
    int32_t RegQueryInfoKey(Handle key, uint32_t& subKeyCount, uint32_t& valueCount) override {
      if (!power_.On()) return kDeadRegistry;
      return inner_.RegQueryInfoKey(key, subKeyCount, valueCount);
    }
    int32_t RegDeleteKey(Handle key, const char* subKey) override {
      if (!power_.Pass(CutPoint::kRegistryWrite)) return kDeadRegistry;
      return inner_.RegDeleteKey(key, subKey);
    }
    int32_t RegDeleteValue(Handle key, const char* valueName) override {
      if (!power_.Pass(CutPoint::kRegistryWrite)) return kDeadRegistry;
      return inner_.RegDeleteValue(key, valueName);
    }
    // Closing changes nothing stored; the process's handles go with it.
    int32_t RegCloseKey(Handle key) override { return inner_.RegCloseKey(key); }

   private:
    PowerSupply& power_;
    SimRegistryStore& inner_;
  };

  class Storage : public StorageDevices {
   public:
    Storage(PowerSupply& power, SimStorageDevices& inner, SimSystemServices& system)
        : power_(power), inner_(inner), system_(system) {}
    uint32_t GetDriveType(const char* rootPath) override {
      if (!power_.On()) return win::kDriveNoRootDir;
      return inner_.GetDriveType(rootPath);
    }
    Handle CreateFile(const char* path, uint32_t access, uint32_t shareMode,
                      uint32_t creationDisposition, uint32_t flags) override {
      if (!power_.On()) {
        system_.SetLastError(win::kErrorNotReady);
        return kInvalidHandleValue;
      }
      return inner_.CreateFile(path, access, shareMode, creationDisposition, flags);
    }
    bool DeviceIoControl(Handle device, uint32_t controlCode, void* inBuffer, uint32_t inSize,
                         void* outBuffer, uint32_t outSize, uint32_t& bytesReturned) override {
      const bool passes = controlCode == win::kIoctlScsiPassThroughDirect
                              ? power_.Pass(CutPoint::kDriveCommand)
                              : power_.On();
      if (!passes) {
        bytesReturned = 0;
        system_.SetLastError(win::kErrorNotReady);
        return false;
      }
      return inner_.DeviceIoControl(device, controlCode, inBuffer, inSize, outBuffer, outSize,
                                    bytesReturned);
    }
    bool CloseHandle(Handle device) override { return inner_.CloseHandle(device); }
    uint32_t GetLastError() override { return inner_.GetLastError(); }

   private:
    PowerSupply& power_;
    SimStorageDevices& inner_;
    SimSystemServices& system_;
  };

  class Aspi : public AspiLayer {
   public:
    Aspi(PowerSupply& power, SimAspiLayer& inner) : power_(power), inner_(inner) {}
    bool LoadLibrary() override { return power_.On() && inner_.LoadLibrary(); }
    bool ResolveGetSupportInfo() override { return inner_.ResolveGetSupportInfo(); }
    bool ResolveSendCommand() override { return inner_.ResolveSendCommand(); }
    void FreeLibrary() override { inner_.FreeLibrary(); }
    uint32_t GetASPI32SupportInfo() override {
      if (!power_.On()) return uint32_t{aspi::kSsNoAdapters} << 8;
      return inner_.GetASPI32SupportInfo();
    }
    uint32_t SendASPI32Command(void* requestBlock) override {
      auto* header = static_cast<aspi::SrbHeader*>(requestBlock);
      bool passes = power_.On();
      uint8_t refusal = aspi::kSsInvalidHa;
      switch (header->SRB_Cmd) {
        case aspi::kScExecScsiCmd: {
          const auto* srb = static_cast<const aspi::SrbExecScsiCmd*>(requestBlock);
          if (ReachesDrive(*srb)) passes = power_.Pass(CutPoint::kDriveCommand);
          refusal = aspi::kSsNoDevice;
          break;
        }
        case aspi::kScAbortSrb:
          // Withdrawing a request lets its owner release the request's memory.
          passes = true;
          break;
        default:
          break;
      }
      if (!passes) {
        header->SRB_Status = refusal;
        return refusal;
      }
      return inner_.SendASPI32Command(requestBlock);
    }
    Handle CreateEvent() override { return inner_.CreateEvent(); }
    uint32_t WaitForSingleObject(Handle event, uint32_t milliseconds) override {
      return inner_.WaitForSingleObject(event, milliseconds);
    }
    bool ResetEvent(Handle event) override { return inner_.ResetEvent(event); }
    bool CloseHandle(Handle event) override { return inner_.CloseHandle(event); }
    void* GlobalAllocLocked(size_t size) override { return inner_.GlobalAllocLocked(size); }
    void GlobalUnlockFree(void* pointer) override { inner_.GlobalUnlockFree(pointer); }
    bool PumpOneMessage() override { return inner_.PumpOneMessage(); }
    bool WaitForMessage(uint32_t milliseconds) override {
      return inner_.WaitForMessage(milliseconds);
    }

   private:
    // A request for a drive that is there (the scan's requests to empty targets are none).
    bool ReachesDrive(const aspi::SrbExecScsiCmd& srb) const {
      const std::vector<HostAdapter>& adapters = inner_.Adapters();
      if (srb.SRB_HaId >= adapters.size() || srb.SRB_Lun != 0) return false;
      return adapters[srb.SRB_HaId].targets.count(srb.SRB_Target) != 0;
    }
    PowerSupply& power_;
    SimAspiLayer& inner_;
  };

  class Reboot : public Restart {
   public:
    Reboot(PowerSupply& power, SimRestart& inner) : power_(power), inner_(inner) {}
    bool EnableShutdownPrivilege() override {
      return power_.On() && inner_.EnableShutdownPrivilege();
    }
    bool RequestReboot() override { return power_.On() && inner_.RequestReboot(); }

   private:
    PowerSupply& power_;
    SimRestart& inner_;
  };

  Gates(PowerSupply& power, const MachineServices& s)
      : system(power, s.system),
        threads(power, s.threads),
        registry(power, s.registry),
        storage(power, s.storage, s.system),
        aspi(power, s.aspi),
        restart(power, s.restart),
        platform{system, threads, registry, storage, aspi, restart, &s.dialogs} {}

  System system;
  Threads threads;
  Registry registry;
  Storage storage;
  Aspi aspi;
  Reboot restart;
  Platform platform;
};

PowerSupply::PowerSupply(const MachineServices& services)
    : services_(services), gates_(std::make_unique<Gates>(*this, services)) {}

PowerSupply::~PowerSupply() = default;

Platform& PowerSupply::GetPlatform() {
  return gates_->platform;
}

void PowerSupply::CutAt(CutPoint point, int n) {
  armed_ = n > 0;
  cutPoint_ = point;
  remaining_ = n;
}

void PowerSupply::CancelCut() {
  armed_ = false;
}

void PowerSupply::SwitchOn() {
  on_ = true;
  services_.dialogs.PowerOn();
}

bool PowerSupply::Pass(CutPoint point) {
  if (!on_) return false;
  if (armed_ && point == cutPoint_ && --remaining_ == 0) {
    GoOff();
    return false;
  }
  ++passed_[point == CutPoint::kRegistryWrite ? 0 : 1];
  return true;
}

void PowerSupply::GoOff() {
  on_ = false;
  ++cuts_;
  armed_ = false;
  services_.dialogs.PowerOff();
}

}  // namespace fwu::sim
