#include "firmware/firmware_update.h"

#include <cstring>
#include <memory>
#include <new>

#include "drive/drive_access.h"
#include "firmware/firmware_bank.h"
#include "platform/system_services.h"

namespace fwu {

namespace {

bool SendControlPage(DriveAccess& access, uint8_t* page, const ControlPage& control) {
  WriteUpdatePageHeader(page, 0, control.function, control.argument);
  access.SetDataBuffer(page, kPageHeaderBytes);
  return access.SendDiagnostic(0, kPageHeaderBytes) == status::kSuccess;
}

}  // namespace

void WriteUpdatePageHeader(uint8_t* page, uint32_t dataBytes, uint8_t function, uint8_t argument) {
  const uint32_t pageLength = 4 + dataBytes;
  page[0] = kVendorDiagnosticPage;
  page[1] = 0x00;
  page[2] = static_cast<uint8_t>(pageLength >> 8);
  page[3] = static_cast<uint8_t>(pageLength);
  page[4] = 0x00;
  page[5] = function;
  page[6] = argument;
  page[7] = 0x00;
}

uint32_t RunFirmwareUpdate(void* params) {
  if (params == nullptr) return kUpdateFailed;
  // firmwareBank is read once; the same value selects the image, its sums and its chunk count.
  return RunUpdateSequence(*static_cast<const UpdateWorkerParams*>(params), firmwareBank,
                           EmbeddedFirmwareImage(), blockPermutation);
}

uint32_t RunUpdateSequence(const UpdateWorkerParams& params, int bank, const FirmwareImage& image,
                           const BlockPermutation& permutation) {
  DriveAccess* const access = params.access;
  SystemServices* const system = params.system;
  if (access == nullptr || system == nullptr) return kUpdateFailed;
  // A bank left behind when none fitted (4 or 5) must never reach the rebuild.
  if (bank < 0 || bank >= kBankCount || image.bankChunkCounts.size() < size_t{kBankCount})
    return kUpdateFailed;
  // Every chunk must lie inside the rebuilt bank.
  const uint32_t chunkCount = image.bankChunkCounts[bank];
  if (chunkCount == 0 || chunkCount > kChunksPerBank) return kUpdateFailed;

  const RebuiltBank rebuilt = RebuildBank(bank, image, permutation);
  if (!rebuilt.Ok()) return kUpdateFailed;
  std::unique_ptr<uint8_t[]> page(new (std::nothrow) uint8_t[kPageBufferBytes]);
  if (!page) return kUpdateFailed;

  access->SelectDevice(params.deviceIndex);
  // The medium commands move no data: record no buffer, since the one recorded last may belong
  // to a caller that has returned. The guard records none again when the worker ends, before its
  // page buffer goes.
  ScopedDataBuffer noBuffer(*access, nullptr, 0);
  access->PreventAllowMediumRemoval(0);  // allow removal; the status does not matter
  access->StartStopUnit(0, 0, 1);        // stop and eject; the status does not matter
  for (const uint32_t wait : kSettleWaitsMs) system->Sleep(wait);

  if (!SendControlPage(*access, page.get(), kFirstPreparePage)) return kUpdateFailed;
  system->Sleep(kAfterFirstPrepareMs);
  if (!SendControlPage(*access, page.get(), kSecondPreparePage)) return kUpdateFailed;
  system->Sleep(kAfterSecondPrepareMs);

  access->SetDataBuffer(page.get(), kDataPageBytes);
  const uint8_t* bankBytes = rebuilt.Bank().data();
  for (uint32_t k = 0; k < chunkCount; ++k) {
    WriteUpdatePageHeader(page.get(), kChunkBytes, kFunctionTransfer, static_cast<uint8_t>(k + 1));
    std::memcpy(page.get() + kPageHeaderBytes, bankBytes + k * kChunkBytes, kChunkBytes);
    if (access->SendDiagnostic(0, static_cast<uint16_t>(kDataPageBytes)) != status::kSuccess)
      return kUpdateFailed;
  }

  if (!SendControlPage(*access, page.get(), kClosingPage)) return kUpdateFailed;
  system->Sleep(kAfterClosingMs);
  return kUpdateSucceeded;
}

}  // namespace fwu
