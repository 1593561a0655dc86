// Sends SG_IO requests to a file, as a Linux program sends them to a drive, and prints what came
// back: the boundary drive's tests run it with the library in LD_PRELOAD.
//
//   fwu_boundary_probe FILE REQUEST...
//   REQUEST  CDBHEX:DIRECTION:LENGTH[:TIMEOUT_MS[:DATA]]   DIRECTION none, in, out or both;
//            DATA the bytes sent, in hex, or @FILE for a file that holds them in hex
//
// One line per request:
//   ret=0 errno=0 status=02 host=00 driver=08 resid=44 info=1 duration=2 sense=4/44/00 data=HEX
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> Bytes(const std::string& hex) {
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::vector<std::string> Fields(const std::string& text) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t colon = text.find(':', start);
    fields.push_back(text.substr(start, colon == std::string::npos ? colon : colon - start));
    if (colon == std::string::npos) return fields;
    start = colon + 1;
  }
}

int Direction(const std::string& name) {
  if (name == "in") return SG_DXFER_FROM_DEV;
  if (name == "out") return SG_DXFER_TO_DEV;
  if (name == "both") return SG_DXFER_TO_FROM_DEV;
  return SG_DXFER_NONE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE CDBHEX:DIRECTION:LENGTH[:TIMEOUT_MS[:DATAHEX]]...\n",
                 argv[0]);
    return 2;
  }
  const int fd = ::open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::perror(argv[1]);
    return 2;
  }
  for (int a = 2; a < argc; ++a) {
    const std::vector<std::string> fields = Fields(argv[a]);
    if (fields.size() < 3) {
      std::fprintf(stderr, "bad request %s\n", argv[a]);
      return 2;
    }
    std::vector<unsigned char> cdb = Bytes(fields[0]);
    const auto length = static_cast<unsigned>(std::stoul(fields[2]));
    std::vector<unsigned char> data(length, 0);
    if (fields.size() > 4) {
      std::string hex = fields[4];
      if (hex.starts_with("@")) {
        std::ifstream file(hex.substr(1));
        hex.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      }
      const std::vector<unsigned char> out = Bytes(hex);
      for (size_t i = 0; i < out.size() && i < data.size(); ++i) data[i] = out[i];
    }
    unsigned char sense[32] = {};
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    header.dxfer_direction = Direction(fields[1]);
    header.cmd_len = static_cast<unsigned char>(cdb.size());
    header.cmdp = cdb.data();
    header.dxfer_len = length;
    header.dxferp = length > 0 ? data.data() : nullptr;
    header.mx_sb_len = 18;
    header.sbp = sense;
    header.timeout = fields.size() > 3 ? static_cast<unsigned>(std::stoul(fields[3])) : 10000;
    errno = 0;
    const int result = ::ioctl(fd, SG_IO, &header);
    const int error = result == 0 ? 0 : errno;
    std::printf("ret=%d errno=%d status=%02x host=%02x driver=%02x resid=%d info=%u duration=%u",
                result, error, header.status, header.host_status, header.driver_status,
                header.resid, header.info, header.duration);
    if (header.sb_len_wr > 0)
      std::printf(" sense=%x/%02x/%02x", sense[2] & 0x0F, sense[12], sense[13]);
    else
      std::printf(" sense=-");
    std::printf(" data=");
    const size_t shown = fields[1] == "in" && result == 0 && header.resid >= 0
                             ? length - static_cast<unsigned>(header.resid)
                             : 0;
    for (size_t i = 0; i < shown; ++i) std::printf("%02x", data[i]);
    std::printf("\n");
  }
  ::close(fd);
  return 0;
}
