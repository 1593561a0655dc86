// The embedded firmware set. The stored banks come straight from their file through the
// assembler; the permutation and the expected sums come from the tables that the build generated
// from the same set (cmake/Firmware.cmake).
#include "firmware/firmware_image.h"
#include "firmware_tables.inc"

// Read-only data in both object formats: ELF for the native build, PE/COFF for Windows.
__asm__(
#if defined(_WIN32)
    ".section .rdata,\"dr\"\n"
#else
    ".section .rodata\n"
#endif
    ".balign 16\n"
    "fwu_bank_images_begin:\n"
    ".incbin \"" FWU_BANK_IMAGES_FILE
    "\"\n"
    "fwu_bank_images_end:\n"
    ".text\n");

namespace fwu {

extern const uint8_t bankImagesBegin[] __asm__("fwu_bank_images_begin");
extern const uint8_t bankImagesEnd[] __asm__("fwu_bank_images_end");

namespace {

constexpr std::array<uint32_t, kBankCount* kColumnSumsPerBank> kBankColumnSums = {
    FWU_BANK_COLUMN_SUMS};

}  // namespace

const BlockPermutation blockPermutation = {FWU_BLOCK_PERMUTATION};

const FirmwareImage& EmbeddedFirmwareImage() {
  static const FirmwareImage image{
      std::span<const uint8_t>(bankImagesBegin,
                               static_cast<size_t>(bankImagesEnd - bankImagesBegin)),
      kBankColumnSums, kBankChunkCounts};
  return image;
}

}  // namespace fwu
