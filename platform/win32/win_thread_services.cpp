#include "platform/win32/win_thread_services.h"

#include <new>

#include "platform/win32/handle_cast.h"
#include "platform/win32/windows_api.h"

namespace fwu::win32 {

namespace {

// The procedure and its argument, handed to the new thread, which owns and frees them.
struct ThreadStart {
  ThreadProcedure procedure;
  void* argument;
};

DWORD WINAPI RunThread(LPVOID parameter) {
  ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  return start.procedure(start.argument);
}

}  // namespace

Handle WinThreadServices::CreateThreadSuspended(ThreadProcedure procedure, void* argument) {
  auto* start = new (std::nothrow) ThreadStart{procedure, argument};
  if (start == nullptr) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return kNullHandle;
  }
  DWORD threadId = 0;  // Windows 98 requires somewhere to store the id
  HANDLE thread = ::CreateThread(nullptr, 0, RunThread, start, CREATE_SUSPENDED, &threadId);
  if (thread == nullptr) {
    const DWORD error = ::GetLastError();
    delete start;
    ::SetLastError(error);
    return kNullHandle;
  }
  return FromHandle(thread);
}

Handle WinThreadServices::DuplicateHandle(Handle source, uint32_t desiredAccess, bool inheritable,
                                          bool sameAccess) {
  HANDLE process = ::GetCurrentProcess();
  HANDLE duplicate = nullptr;
  if (!::DuplicateHandle(process, ToHandle(source), process, &duplicate, desiredAccess,
                         inheritable ? TRUE : FALSE, sameAccess ? DUPLICATE_SAME_ACCESS : 0)) {
    return kNullHandle;
  }
  return FromHandle(duplicate);
}

uint32_t WinThreadServices::ResumeThread(Handle thread) {
  return ::ResumeThread(ToHandle(thread));
}

bool WinThreadServices::GetExitCodeThread(Handle thread, uint32_t& exitCode) {
  DWORD code = 0;
  if (!::GetExitCodeThread(ToHandle(thread), &code)) return false;
  exitCode = code;
  return true;
}

bool WinThreadServices::CloseHandle(Handle handle) {
  return ::CloseHandle(ToHandle(handle)) != 0;
}

}  // namespace fwu::win32
