// What the interposed functions do for a placeholder file: SG_IO answered by its drive, and
// Wine's capabilities answer patched at the first sight of a placeholder in a Wine process.
#pragma once

namespace fwu::boundary {

using RealIoctl = int (*)(int fd, unsigned long request, void* argument);

// The answer to ioctl(fd, request, argument): the drive's for SG_IO on a placeholder, `real`'s
// otherwise. Sets errno as the kernel would. Never throws.
int AnswerIoctl(int fd, unsigned long request, void* argument, RealIoctl real);

// Called after every successful fstat of `fd`: a placeholder triggers the capabilities patch.
void SawFstat(int fd);

// Called after every open that returned `fd` with `flags`: an exclusive open (O_EXCL without
// O_CREAT) of a placeholder of a generic SCSI node (node=sg) is refused with EBUSY while another
// open file of it holds an flock. Returns `fd`, or -1 with errno set once it is closed again.
int AfterOpen(int fd, int flags);

// Called once when the library is loaded.
void OnLoad();

}  // namespace fwu::boundary
