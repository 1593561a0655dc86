#include "drive/device_entry.h"

#include <algorithm>
#include <cstring>

#include "drive/drive_identity.h"

namespace fwu {

std::string IdentificationText(std::span<const uint8_t> inquiry) {
  std::string text;
  if (inquiry.size() > kInquiryIdentificationOffset) {
    const auto field = inquiry.subspan(
        kInquiryIdentificationOffset,
        std::min(kInquiryIdentificationLength, inquiry.size() - kInquiryIdentificationOffset));
    const auto end = std::find(field.begin(), field.end(), uint8_t{0});
    text.assign(field.begin(), end);
  }
  if (text.size() < kIdentificationMinimumWidth) {
    text.insert(0, kIdentificationMinimumWidth - text.size(), ' ');
  }
  return text;
}

bool IsListedDeviceType(std::span<const uint8_t> inquiry) {
  if (inquiry.empty()) return false;
  const uint8_t type = inquiry[0] & 0x1F;
  return type == 4 || type == 5 || type == 7;
}

bool HasModelProduct(std::span<const uint8_t> inquiry) {
  static_assert(kDriveModel.size() == kInquiryProductLength);
  if (inquiry.size() < kInquiryProductOffset + kInquiryProductLength) return false;
  return std::memcmp(inquiry.data() + kInquiryProductOffset, kDriveModel.data(),
                     kDriveModel.size()) == 0;
}

std::string PassThroughDeviceEntry(char letter, std::span<const uint8_t> inquiry) {
  return std::string(1, letter) + ":   " + IdentificationText(inquiry);
}

std::string AspiDeviceEntry(int hostAdapter, int targetId, const std::string& identification) {
  std::string text = identification.substr(0, kInquiryIdentificationLength);
  if (text.size() < kIdentificationMinimumWidth) {
    text.insert(0, kIdentificationMinimumWidth - text.size(), ' ');
  }
  return std::to_string(hostAdapter) + ":" + std::to_string(targetId) + ": " + text;
}

}  // namespace fwu
