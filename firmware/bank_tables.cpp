#include "firmware/bank_tables.h"

namespace fwu {

const std::array<std::string_view, kBankCount> bankCodes{"iq", "iq", "ir", "ir"};
const std::array<std::string_view, kBankCount> bankVersions{"1018", "1718", "1018", "1718"};

}  // namespace fwu
