// fwu_vm_other PATH [excl] [limits] [inquiry] [identify] [hold SECONDS]: another program that opens
// a drive's node while the tool (or another) may hold it: opens PATH read-write and non-blocking
// (with O_EXCL when asked), reports the node's transfer limits (BLKSECTGET, and an sg node's
// reserved buffer) when asked, sends an INQUIRY of 36 bytes and the drive's identification page
// (SEND DIAGNOSTIC, page 88h function 40h) over SG_IO when asked, and keeps the node open for
// SECONDS when asked. One line per step on standard output:
//
//   open /dev/sg0: ok                      or  open /dev/sg0: EBUSY (Device or resource busy)
//   inquiry: ok status=00 host=0000        or  identify: EPERM (...)
//
// Exit status 0 when every step worked, 1 otherwise, 2 for a bad command line.
#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string ErrnoName(int error) {
  switch (error) {
    case EBUSY:
      return "EBUSY";
    case EPERM:
      return "EPERM";
    case EACCES:
      return "EACCES";
    case ENOMEDIUM:
      return "ENOMEDIUM";
    default:
      return "errno " + std::to_string(error);
  }
}

int Send(int fd, const char* name, unsigned char* cdb, unsigned char* data, unsigned length,
         int direction) {
  unsigned char sense[32] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmdp = cdb;
  io.cmd_len = 6;
  io.dxfer_direction = direction;
  io.dxferp = data;
  io.dxfer_len = length;
  io.sbp = sense;
  io.mx_sb_len = sizeof sense;
  io.timeout = 20000;
  if (::ioctl(fd, SG_IO, &io) != 0) {
    const int error = errno;
    std::printf("%s: %s (%s)\n", name, ErrnoName(error).c_str(), std::strerror(error));
    return 1;
  }
  std::printf("%s: ok status=%02x host=%04x\n", name, io.status, io.host_status);
  return io.status == 0 && io.host_status == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fwu_vm_other PATH [excl] [inquiry]\n");
    return 2;
  }
  bool exclusive = false, inquiry = false, identify = false, limits = false;
  unsigned hold = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "excl")
      exclusive = true;
    else if (word == "inquiry")
      inquiry = true;
    else if (word == "identify")
      identify = true;
    else if (word == "limits")
      limits = true;
    else if (word == "hold" && i + 1 < argc)
      hold = static_cast<unsigned>(std::stoul(argv[++i]));
    else
      return 2;
  }
  const int fd = ::open(argv[1], O_RDWR | O_NONBLOCK | O_CLOEXEC | (exclusive ? O_EXCL : 0));
  if (fd < 0) {
    const int error = errno;
    std::printf("open %s%s: %s (%s)\n", argv[1], exclusive ? " O_EXCL" : "",
                ErrnoName(error).c_str(), std::strerror(error));
    return 1;
  }
  std::printf("open %s%s: ok\n", argv[1], exclusive ? " O_EXCL" : "");
  int result = 0;
  if (limits) {
    struct stat node {};
    ::fstat(fd, &node);
    if (S_ISBLK(node.st_mode)) {
      unsigned short sectors = 0;  // the block layer's answer: 512-byte sectors per request
      if (::ioctl(fd, BLKSECTGET, &sectors) == 0)
        std::printf("limits: BLKSECTGET %u sectors\n", sectors);
      else
        std::printf("limits: BLKSECTGET %s\n", ErrnoName(errno).c_str());
    } else {
      int bytes = 0, reserved = 0;  // the sg driver's answers, in bytes
      if (::ioctl(fd, BLKSECTGET, &bytes) == 0 && ::ioctl(fd, SG_GET_RESERVED_SIZE, &reserved) == 0)
        std::printf("limits: BLKSECTGET %d bytes, reserved buffer %d bytes\n", bytes, reserved);
      else
        std::printf("limits: %s\n", ErrnoName(errno).c_str());
    }
  }
  if (inquiry) {
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36] = {};
    result |= Send(fd, "inquiry", cdb, data, sizeof data, SG_DXFER_FROM_DEV);
  }
  if (identify) {
    unsigned char cdb[6] = {0x1D, 0, 0, 0, 8, 0};
    unsigned char page[8] = {0x88, 0, 0, 4, 0, 0x40, 0, 0};
    result |= Send(fd, "identify", cdb, page, sizeof page, SG_DXFER_TO_DEV);
  }
  std::fflush(stdout);
  if (hold > 0) ::sleep(hold);
  ::close(fd);
  return result;
}
