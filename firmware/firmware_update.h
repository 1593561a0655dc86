// The update worker: rebuilds the chosen bank and writes it into the drive with the vendor
// diagnostic pages, on a thread of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "firmware/firmware_image.h"

namespace fwu {

class DriveAccess;
class SystemServices;

// The worker's start argument, written by the main thread before the worker exists and only read
// by it. deviceIndex and access come first, packed without gap; system (for the fixed waits)
// follows them.
#pragma pack(push, 1)
struct UpdateWorkerParams {
  uint8_t deviceIndex = 0;  // the selected entry of the last scan
  DriveAccess* access = nullptr;
  SystemServices* system = nullptr;
};
#pragma pack(pop)
static_assert(offsetof(UpdateWorkerParams, access) == 1, "access follows deviceIndex without gap");

// The worker's exit codes. It never returns anything else (in particular not 259, STILL_ACTIVE).
inline constexpr uint32_t kUpdateSucceeded = 0;
inline constexpr uint32_t kUpdateFailed = 1;

// The vendor diagnostic page of the update sequence.
inline constexpr uint8_t kVendorDiagnosticPage = 0x88;
inline constexpr uint8_t kFunctionPrepare = 0xF0;
inline constexpr uint8_t kFunctionTransfer = 0xC0;
inline constexpr uint32_t kPageHeaderBytes = 8;
inline constexpr uint32_t kDataPageBytes = kPageHeaderBytes + kChunkBytes;  // 32,776
inline constexpr uint32_t kPageBufferBytes = kDataPageBytes;
static_assert(kDataPageBytes <= 0xFFFF, "a page's length fits SEND DIAGNOSTIC's 16-bit field");

// A page without data: function and argument bytes.
struct ControlPage {
  uint8_t function;
  uint8_t argument;
};
inline constexpr ControlPage kFirstPreparePage{kFunctionPrepare, 0x00};
inline constexpr ControlPage kSecondPreparePage{kFunctionPrepare, 0xFF};
inline constexpr ControlPage kClosingPage{kFunctionTransfer, 0x00};

// The fixed waits of the sequence, in milliseconds.
inline constexpr std::array<uint32_t, 3> kSettleWaitsMs = {2000, 60000, 60000};
inline constexpr uint32_t kAfterFirstPrepareMs = 3000;
inline constexpr uint32_t kAfterSecondPrepareMs = 500;
inline constexpr uint32_t kAfterClosingMs = 2000;

// Writes the 8 bytes of a page header: page code, reserved, page length (the bytes after byte 3,
// most significant first), reserved, function, argument, reserved.
void WriteUpdatePageHeader(uint8_t* page, uint32_t dataBytes, uint8_t function, uint8_t argument);

// The thread procedure: `params` points to UpdateWorkerParams. Updates bank `firmwareBank` of the
// embedded image. 0 on success, 1 on any failure.
uint32_t RunFirmwareUpdate(void* params);

// The same sequence for a given bank of a given image.
uint32_t RunUpdateSequence(const UpdateWorkerParams& params, int bank, const FirmwareImage& image,
                           const BlockPermutation& permutation);

}  // namespace fwu
