// SystemServices of the simulated PC: everything on virtual time, every message box recorded and
// answered by a scripted user.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/virtual_scheduler.h"
#include "platform/system_services.h"

namespace fwu::sim {

struct MessageBoxCall {
  std::string text;
  std::string caption;
  uint32_t type = 0;
  bool owned = false;  // shown by a dialog (owner window) rather than with no owner
  VirtualScheduler::Millis time = 0;
};

// State of the PC that outlives one run of the program.
struct SystemState {
  OsVersionInfo version{5, 1, 2600, 2};  // Windows XP
  bool versionQueryFails = false;
  PowerStatus power{1, 1, 100};
  bool powerQueryFails = false;
  int codePage = 0;  // 932 for a Japanese system
  uint32_t screenSaverActive = 1;
  // The setting as the user profile keeps it, which a boot reads: a change made without
  // SPIF_UPDATEINIFILE lasts until the next boot only.
  uint32_t screenSaverStored = 1;
  std::string modulePath = "C:\\Program Files\\Korvata\\QKM4806UP.exe";
  bool modulePathFails = false;
  std::set<std::string> mutexes;  // names that exist machine-wide
  bool mutexCreationFails = false;
};

class SimSystemServices : public SystemServices {
 public:
  using Responder = std::function<int(const MessageBoxCall&)>;

  SimSystemServices(VirtualScheduler& scheduler, SystemState& state);

  bool GetVersionEx(OsVersionInfo& info) override;
  bool GetSystemPowerStatus(PowerStatus& status) override;
  Handle CreateMutex(bool initialOwner, const std::string& name) override;
  bool ReleaseMutex(Handle mutex) override;
  uint32_t GetLastError() override;
  bool GetScreenSaverActive(uint32_t& value) override;
  bool SetScreenSaverActive(bool active, uint32_t flags) override;
  uint32_t GetModuleFileName(std::string& path, uint32_t capacity) override;
  int GetMultibyteCodePage() override { return state_.codePage; }
  int MessageBox(const std::string& text, const std::string& caption, uint32_t type) override;
  bool MessageBeep(uint32_t type) override;
  void Sleep(uint32_t milliseconds) override;
  int64_t Time() override;
  uint32_t GetTickCount() override;
  bool FormatMessage(uint32_t code, uint32_t capacity, std::string& text) override;

  // Sets the calling thread's last error (shared with the other simulated services).
  void SetLastError(uint32_t code);

  // Who answers message boxes; by default every box is answered with IDOK.
  void SetResponder(Responder responder) { responder_ = std::move(responder); }
  // Records a box shown by a dialog, answered by the same responder.
  int OwnedMessageBox(const std::string& text, const std::string& caption, uint32_t type);

  const std::vector<MessageBoxCall>& MessageBoxes() const { return messageBoxes_; }
  const std::vector<uint32_t>& Beeps() const { return beeps_; }
  // Mutexes this process created and still owns.
  const std::map<Handle, std::string>& OwnedMutexes() const { return owned_; }
  VirtualScheduler& Scheduler() { return scheduler_; }

  // GetTickCount at virtual time 0; a value just below 2^32 makes the count wrap soon after.
  void SetTickCountAtStart(uint32_t ticks) { tickCountAtStart_ = ticks; }

  // Calendar time of virtual time 0, in seconds.
  static constexpr int64_t kEpochSeconds = 1'000'000'000;

 private:
  VirtualScheduler& scheduler_;
  SystemState& state_;
  Responder responder_;
  uint32_t tickCountAtStart_ = 0;
  std::map<VirtualScheduler::ThreadId, uint32_t> lastError_;
  std::map<Handle, std::string> handles_;  // mutex handles of this process
  std::map<Handle, std::string> owned_;
  Handle nextHandle_ = 0x100;
  std::vector<MessageBoxCall> messageBoxes_;
  std::vector<uint32_t> beeps_;
};

}  // namespace fwu::sim
