// What both transports do alike when they fill the request of one command: the in-use mark of
// its target, the CDB field, the direction the operation code gives, and the 16-byte aligned start
// of the data. Each transport keeps its own request layout and values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "drive/scsi_commands.h"

namespace fwu {

// Marks a target in use for the life of one request and clears the mark on every way out.
class BusyMark {
 public:
  explicit BusyMark(int& mark) : mark_(mark) { mark_ = 1; }
  ~BusyMark() { mark_ = 0; }
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

 private:
  int& mark_;
};

// Both request layouts carry a 16-byte CDB field.
inline constexpr int kRequestCdbCapacity = 16;

// Copies `cdbLength` bytes of the CDB (at most the field's 16) into a request's CDB field and
// returns the length copied, which is the request's CDB length.
inline uint8_t CopyCdb(uint8_t (&field)[kRequestCdbCapacity], const uint8_t* cdb, int cdbLength) {
  const auto length = static_cast<uint8_t>(std::clamp(cdbLength, 0, kRequestCdbCapacity));
  std::memcpy(field, cdb, length);
  return length;
}

// What a transport writes into its request for each data direction.
struct DirectionValues {
  uint8_t toDrive;
  uint8_t fromDrive;
  uint8_t unspecified;
};

// The value of `values` for the direction of operation code `code`.
constexpr uint8_t ForDirection(uint8_t code, const DirectionValues& values) {
  switch (DirectionOf(code)) {
    case TransferDirection::kToDrive:
      return values.toDrive;
    case TransferDirection::kFromDrive:
      return values.fromDrive;
    case TransferDirection::kUnspecified:
      break;
  }
  return values.unspecified;
}

// The first multiple of 16 after `area`: 1 to 16 bytes on (address plus 16, low four bits
// cleared).
inline uint8_t* AlignedPast(uint8_t* area) {
  const auto start = reinterpret_cast<uintptr_t>(area);
  const uintptr_t aligned = (start + 16) & ~uintptr_t{15};
  return area + (aligned - start);
}

}  // namespace fwu
