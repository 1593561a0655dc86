// Wine answers IOCTL_SCSI_GET_CAPABILITIES itself, in the unix side of its ntdll, without asking
// the device: MaximumTransferLength is SG_SCATTER_SZ (32,768), a constant compiled into the
// instruction that stores it, "movl $0x8000,0x4(%reg)", right after the structure's Length,
// "movl $0x18,(%reg)". Real port drivers report more, so the boundary drive rewrites that
// immediate in the loaded ntdll.so of the process, once, to the configured value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fwu::boundary {

inline constexpr uint32_t kWineMaxTransfer = 0x8000;

// Offsets in `code` of the immediate 0x8000 in each "movl $0x18,(%reg); movl $0x8000,0x4(%reg)"
// pair with the same register (eax, ecx, edx, ebx, esi or edi; rax to rdi without REX).
std::vector<size_t> FindCapabilityStores(const uint8_t* code, size_t size);

struct CapabilityPatch {
  bool ntdllLoaded = false;  // false: nothing done, try again later
  std::string note;          // the log's line, from "# "; empty when nothing needed saying
};

// Patches the loaded ntdll.so when exactly one such store is found in its executable segments;
// `maxTransfer` of 32,768 patches nothing.
CapabilityPatch PatchWineCapabilities(uint32_t maxTransfer);

}  // namespace fwu::boundary
