// The only symbols the library exports: the C library's functions through which Wine reaches a
// device file. ioctl carries SG_IO; the fstat family is what Wine's cdrom code calls on the file
// before it answers any request (IOCTL_SCSI_GET_CAPABILITIES included), the moment to patch
// that answer. Debian's 32-bit C library has 64-bit time: its callers reach __ioctl_time64 and
// __fstat64_time64; the older names stay for other callers. No header that declares these is
// included here, so the definitions need not repeat the C library's exact prototypes.
#include <dlfcn.h>

#include <cerrno>
#include <cstdarg>

#include "tests/boundary/drive/sg_io_answer.h"

namespace {

using Ioctl = int (*)(int, unsigned long, ...);
using Open = int (*)(const char*, int, ...);
using OpenAt = int (*)(int, const char*, int, ...);
using Open2 = int (*)(const char*, int);
using Fstat = int (*)(int, void*);
using Fxstat = int (*)(int, int, void*);

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

struct RealFunctions {
  Ioctl ioctl = Next<Ioctl>("ioctl");
  Fstat fstat = Next<Fstat>("fstat");
  Fstat fstat64 = Next<Fstat>("fstat64");
  Fxstat fxstat = Next<Fxstat>("__fxstat");
  Fxstat fxstat64 = Next<Fxstat>("__fxstat64");
  Open open = Next<Open>("open");
  Open open64 = Next<Open>("open64");
  OpenAt openat = Next<OpenAt>("openat");
  OpenAt openat64 = Next<OpenAt>("openat64");
  Open2 open2 = Next<Open2>("__open_2");
  Open2 open64_2 = Next<Open2>("__open64_2");
#if defined(__i386__)
  Ioctl ioctlTime64 = Next<Ioctl>("__ioctl_time64");
  Fstat fstatTime64 = Next<Fstat>("__fstat64_time64");
#endif
};

const RealFunctions& Real() {
  static const RealFunctions functions;
  return functions;
}

int NoFunction() {
  errno = ENOSYS;
  return -1;
}

int RealIoctl(int fd, unsigned long request, void* argument) {
  return Real().ioctl != nullptr ? Real().ioctl(fd, request, argument) : NoFunction();
}

#if defined(__i386__)
int RealIoctlTime64(int fd, unsigned long request, void* argument) {
  return Real().ioctlTime64 != nullptr ? Real().ioctlTime64(fd, request, argument) : NoFunction();
}
#endif

int AfterFstat(int fd, int result) {
  if (result == 0) fwu::boundary::SawFstat(fd);
  return result;
}

int CallFstat(Fstat real, int fd, void* buffer) {
  return real != nullptr ? AfterFstat(fd, real(fd, buffer)) : NoFunction();
}

int CallFxstat(Fxstat real, int version, int fd, void* buffer) {
  return real != nullptr ? AfterFstat(fd, real(version, fd, buffer)) : NoFunction();
}

// Resolves the C library's functions before any thread needs them, and counts a boot when the
// process is a booting wineboot.
__attribute__((constructor)) void Load() {
  Real();
  fwu::boundary::OnLoad();
}

}  // namespace

#define FWU_EXPORT extern "C" __attribute__((visibility("default")))

FWU_EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return fwu::boundary::AnswerIoctl(fd, request, argument, RealIoctl);
}

// The open family: the mode is passed on as the caller gave it (read only when the flags make
// the C library read it; passing it always is what the C library's own wrappers do).
FWU_EXPORT int open(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const unsigned mode = va_arg(arguments, unsigned);
  va_end(arguments);
  if (Real().open == nullptr) return NoFunction();
  return fwu::boundary::AfterOpen(Real().open(path, flags, mode), flags);
}
FWU_EXPORT int open64(const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const unsigned mode = va_arg(arguments, unsigned);
  va_end(arguments);
  if (Real().open64 == nullptr) return NoFunction();
  return fwu::boundary::AfterOpen(Real().open64(path, flags, mode), flags);
}
FWU_EXPORT int openat(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const unsigned mode = va_arg(arguments, unsigned);
  va_end(arguments);
  if (Real().openat == nullptr) return NoFunction();
  return fwu::boundary::AfterOpen(Real().openat(dir, path, flags, mode), flags);
}
FWU_EXPORT int openat64(int dir, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const unsigned mode = va_arg(arguments, unsigned);
  va_end(arguments);
  if (Real().openat64 == nullptr) return NoFunction();
  return fwu::boundary::AfterOpen(Real().openat64(dir, path, flags, mode), flags);
}
FWU_EXPORT int __open_2(const char* path, int flags) {
  if (Real().open2 == nullptr) return NoFunction();
  return fwu::boundary::AfterOpen(Real().open2(path, flags), flags);
}
FWU_EXPORT int __open64_2(const char* path, int flags) {
  if (Real().open64_2 == nullptr) return NoFunction();
  return fwu::boundary::AfterOpen(Real().open64_2(path, flags), flags);
}

FWU_EXPORT int fstat(int fd, void* buffer) {
  return CallFstat(Real().fstat, fd, buffer);
}
FWU_EXPORT int fstat64(int fd, void* buffer) {
  return CallFstat(Real().fstat64, fd, buffer);
}
FWU_EXPORT int __fxstat(int version, int fd, void* buffer) {
  return CallFxstat(Real().fxstat, version, fd, buffer);
}
FWU_EXPORT int __fxstat64(int version, int fd, void* buffer) {
  return CallFxstat(Real().fxstat64, version, fd, buffer);
}

#if defined(__i386__)
FWU_EXPORT int __ioctl_time64(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  return fwu::boundary::AnswerIoctl(fd, request, argument, RealIoctlTime64);
}
FWU_EXPORT int __fstat64_time64(int fd, void* buffer) {
  return CallFstat(Real().fstatTime64, fd, buffer);
}
#endif
