#include "platform/sim/sim_system_services.h"

#include <array>

namespace fwu::sim {

namespace {

// System message texts as the English system words them, with their closing CR LF.
struct SystemMessage {
  uint32_t code;
  const char* text;
};
constexpr std::array kSystemMessages{
    SystemMessage{0, "The operation completed successfully.\r\n"},
    SystemMessage{2, "The system cannot find the file specified.\r\n"},
    SystemMessage{5, "Access is denied.\r\n"},
    SystemMessage{6, "The handle is invalid.\r\n"},
    SystemMessage{8, "Not enough storage is available to process this command.\r\n"},
    SystemMessage{21, "The device is not ready.\r\n"},
    SystemMessage{31, "A device attached to the system is not functioning.\r\n"},
    SystemMessage{87, "The parameter is incorrect.\r\n"},
    SystemMessage{121, "The semaphore timeout period has expired.\r\n"},
    SystemMessage{1117, "The request could not be performed because of an I/O device error.\r\n"},
    SystemMessage{1167, "The device is not connected.\r\n"},
    // Longer than the program's 80-byte buffer: FormatMessage fails for it.
    SystemMessage{1784,
                  "The supplied user buffer is not valid for the requested operation, which "
                  "expected a buffer of a different size.\r\n"},
};

}  // namespace

SimSystemServices::SimSystemServices(VirtualScheduler& scheduler, SystemState& state)
    : scheduler_(scheduler),
      state_(state),
      responder_([](const MessageBoxCall&) { return win::kIdOk; }) {}

void SimSystemServices::SetLastError(uint32_t code) {
  lastError_[scheduler_.Current()] = code;
}

uint32_t SimSystemServices::GetLastError() {
  auto it = lastError_.find(scheduler_.Current());
  return it == lastError_.end() ? 0 : it->second;
}

bool SimSystemServices::GetVersionEx(OsVersionInfo& info) {
  if (state_.versionQueryFails) {
    SetLastError(win::kErrorInvalidParameter);
    return false;
  }
  info = state_.version;
  return true;
}

bool SimSystemServices::GetSystemPowerStatus(PowerStatus& status) {
  if (state_.powerQueryFails) {
    SetLastError(win::kErrorGenFailure);
    return false;
  }
  status = state_.power;
  return true;
}

Handle SimSystemServices::CreateMutex(bool initialOwner, const std::string& name) {
  if (state_.mutexCreationFails) {
    SetLastError(win::kErrorAccessDenied);
    return kNullHandle;
  }
  Handle handle = nextHandle_++;
  handles_[handle] = name;
  if (state_.mutexes.count(name) != 0) {
    // The existing mutex is opened; ownership is not granted.
    SetLastError(win::kErrorAlreadyExists);
    return handle;
  }
  state_.mutexes.insert(name);
  if (initialOwner) owned_[handle] = name;
  SetLastError(win::kErrorSuccess);
  return handle;
}

bool SimSystemServices::ReleaseMutex(Handle mutex) {
  if (owned_.erase(mutex) == 0) {
    SetLastError(288);  // ERROR_NOT_OWNER
    return false;
  }
  return true;
}

bool SimSystemServices::GetScreenSaverActive(uint32_t& value) {
  value = state_.screenSaverActive;
  return true;
}

bool SimSystemServices::SetScreenSaverActive(bool active, uint32_t flags) {
  state_.screenSaverActive = active ? 1 : 0;
  if ((flags & win::kSpifUpdateIniFile) != 0) state_.screenSaverStored = state_.screenSaverActive;
  return true;
}

uint32_t SimSystemServices::GetModuleFileName(std::string& path, uint32_t capacity) {
  if (state_.modulePathFails || capacity == 0) {
    SetLastError(win::kErrorInsufficientBuffer);
    return 0;
  }
  path = state_.modulePath.substr(0, capacity - 1);
  return static_cast<uint32_t>(path.size());
}

int SimSystemServices::MessageBox(const std::string& text, const std::string& caption,
                                  uint32_t type) {
  MessageBoxCall call{text, caption, type, false, scheduler_.Now()};
  messageBoxes_.push_back(call);
  return responder_(call);
}

int SimSystemServices::OwnedMessageBox(const std::string& text, const std::string& caption,
                                       uint32_t type) {
  MessageBoxCall call{text, caption, type, true, scheduler_.Now()};
  messageBoxes_.push_back(call);
  return responder_(call);
}

bool SimSystemServices::MessageBeep(uint32_t type) {
  beeps_.push_back(type);
  return true;
}

void SimSystemServices::Sleep(uint32_t milliseconds) {
  scheduler_.Sleep(milliseconds);
}

int64_t SimSystemServices::Time() {
  // Reading the time is a point where the clock may move on, so polling loops end.
  scheduler_.PollPoint();
  return kEpochSeconds + static_cast<int64_t>(scheduler_.Now() / 1000);
}

uint32_t SimSystemServices::GetTickCount() {
  return tickCountAtStart_ + static_cast<uint32_t>(scheduler_.Now());
}

bool SimSystemServices::FormatMessage(uint32_t code, uint32_t capacity, std::string& text) {
  for (const auto& message : kSystemMessages) {
    if (message.code != code) continue;
    std::string found = message.text;
    if (found.size() + 1 > capacity) {
      SetLastError(win::kErrorInsufficientBuffer);
      return false;
    }
    text = found;
    return true;
  }
  SetLastError(win::kErrorMrMidNotFound);
  return false;
}

}  // namespace fwu::sim
