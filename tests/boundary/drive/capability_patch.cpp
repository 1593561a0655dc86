#include "tests/boundary/drive/capability_patch.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fwu::boundary {

namespace {

struct Segment {
  uintptr_t start;
  size_t size;
};

struct NtdllSegments {
  std::string name;
  std::vector<Segment> code;
};

bool IsUnixNtdll(const char* name) {
  const size_t length = std::strlen(name);
  constexpr char kSuffix[] = "/ntdll.so";
  return length >= sizeof kSuffix - 1 &&
         std::strcmp(name + length - (sizeof kSuffix - 1), kSuffix) == 0;
}

int CollectNtdll(dl_phdr_info* info, size_t, void* context) {
  auto& found = *static_cast<NtdllSegments*>(context);
  if (info->dlpi_name == nullptr || !IsUnixNtdll(info->dlpi_name) || !found.name.empty()) return 0;
  found.name = info->dlpi_name;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const auto& header = info->dlpi_phdr[i];
    if (header.p_type == PT_LOAD && (header.p_flags & PF_X) != 0)
      found.code.push_back({static_cast<uintptr_t>(info->dlpi_addr + header.p_vaddr),
                            static_cast<size_t>(header.p_memsz)});
  }
  return 1;
}

}  // namespace

std::vector<size_t> FindCapabilityStores(const uint8_t* code, size_t size) {
  // c7 /0 with mod 00 (no displacement), then c7 /0 with mod 01 and an 8-bit displacement of 4.
  constexpr size_t kLength = 13;
  std::vector<size_t> found;
  for (size_t i = 0; i + kLength <= size; ++i) {
    if (code[i] != 0xC7 || code[i + 6] != 0xC7) continue;
    const uint8_t reg = code[i + 1];
    if (reg > 7 || reg == 4 || reg == 5) continue;  // esp needs a SIB byte, ebp a displacement
    if (code[i + 7] != (0x40 | reg) || code[i + 8] != 0x04) continue;
    if (std::memcmp(code + i + 2, "\x18\x00\x00\x00", 4) != 0) continue;
    if (std::memcmp(code + i + 9, "\x00\x80\x00\x00", 4) != 0) continue;
    found.push_back(i + 9);
  }
  return found;
}

CapabilityPatch PatchWineCapabilities(uint32_t maxTransfer) {
  CapabilityPatch patch;
  NtdllSegments ntdll;
  dl_iterate_phdr(CollectNtdll, &ntdll);
  if (ntdll.name.empty()) return patch;
  patch.ntdllLoaded = true;
  if (maxTransfer == kWineMaxTransfer) return patch;

  uint8_t* target = nullptr;
  size_t count = 0;
  for (const Segment& segment : ntdll.code) {
    const auto* code = reinterpret_cast<const uint8_t*>(segment.start);
    const std::vector<size_t> stores = FindCapabilityStores(code, segment.size);
    count += stores.size();
    if (!stores.empty()) target = reinterpret_cast<uint8_t*>(segment.start + stores.front());
  }
  if (count != 1) {
    patch.note = "# capabilities: Wine's answer not found, left at 32768 (" +
                 std::to_string(count) + " matches in " + ntdll.name + ")";
    return patch;
  }

  const auto pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t first = reinterpret_cast<uintptr_t>(target) & ~(pageSize - 1);
  const uintptr_t last = (reinterpret_cast<uintptr_t>(target) + 3) & ~(pageSize - 1);
  const size_t span = last - first + pageSize;
  void* pages = reinterpret_cast<void*>(first);
  if (::mprotect(pages, span, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
    patch.note = std::string("# capabilities: cannot make ntdll.so writable (") +
                 std::strerror(errno) + "), left at 32768";
    return patch;
  }
  std::memcpy(target, &maxTransfer, sizeof maxTransfer);  // x86: little-endian immediate
  ::mprotect(pages, span, PROT_READ | PROT_EXEC);
  patch.note = "# capabilities: MaximumTransferLength 32768 -> " + std::to_string(maxTransfer) +
               " in " + ntdll.name;
  return patch;
}

}  // namespace fwu::boundary
