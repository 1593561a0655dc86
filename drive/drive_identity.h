// The drive this program updates, as it names itself: the vendor and product fields of its
// INQUIRY data. The scans, the device entries, identification and the texts all take it from here.
#pragma once

#include <string_view>

namespace fwu {

// INQUIRY bytes 8-15, trailing blank included.
inline constexpr std::string_view kDriveVendor = "KORVATA ";
// INQUIRY bytes 16-31.
inline constexpr std::string_view kDriveModel = "DVD-ROM QK-M4806";

static_assert(kDriveVendor.size() == 8 && kDriveModel.size() == 16);

}  // namespace fwu
