// The display strings of found drives and the INQUIRY fields they are built from. INQUIRY data
// come from the drive and are read with bounds: no NUL byte is required, and nothing is read
// beyond the bytes given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace fwu {

inline constexpr size_t kInquiryIdentificationOffset = 8;  // vendor, product, revision
inline constexpr size_t kInquiryIdentificationLength = 28;
inline constexpr size_t kInquiryVendorOffset = 8;  // 8 characters
inline constexpr size_t kInquiryProductOffset = 16;
inline constexpr size_t kInquiryProductLength = 16;
inline constexpr size_t kInquiryRevisionOffset = 32;
inline constexpr size_t kInquiryRevisionLength = 4;
inline constexpr size_t kIdentificationMinimumWidth = 16;

// "%16.28s" of the INQUIRY data from byte 8 on: at most 28 characters, ending at the first NUL
// byte, right-aligned in 16 when shorter.
std::string IdentificationText(std::span<const uint8_t> inquiry);

// Peripheral device type (byte 0 bits 0 to 4) 4, 5 or 7: the types the scans list.
bool IsListedDeviceType(std::span<const uint8_t> inquiry);

// The 16 product characters of INQUIRY data equal kDriveModel.
bool HasModelProduct(std::span<const uint8_t> inquiry);

// "%c:   %16.28s": the pass-through transport's entry of a drive letter.
std::string PassThroughDeviceEntry(char letter, std::span<const uint8_t> inquiry);

// "%d:%d: %16.28s": the ASPI transport's entry of a host adapter and target.
std::string AspiDeviceEntry(int hostAdapter, int targetId, const std::string& identification);

}  // namespace fwu
