// The registry editor's export format as the simulated registry imports it, from any text.
//
// Input: byte 0 bit 0 chooses the family (set: the 9x family, with HKEY_DYN_DATA), the rest is
// the text. Checked: an import that stops at a line says which, and keeps exactly what the lines
// before it gave; what was imported, written out again in the same format, imports into the
// same registry; importing makes no call of the program's view and leaves no handle open.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "fuzz_input.h"
#include "platform/sim/registry_text_format.h"
#include "platform/sim/sim_registry_store.h"

namespace fwu::fuzz {
namespace {

using sim::RegistrySnapshot;
using sim::SimRegistryStore;

constexpr Handle kRoots[] = {win::kHkeyLocalMachine, win::kHkeyCurrentUser, win::kHkeyDynData};

struct Registry {
  RegistrySnapshot roots[std::size(kRoots)];
  bool operator==(const Registry&) const = default;
};

Registry Contents(const SimRegistryStore& store) {
  Registry registry;
  for (size_t i = 0; i < std::size(kRoots); ++i) {
    if (store.KeyExists(kRoots[i], "")) registry.roots[i] = store.Snapshot(kRoots[i]);
  }
  return registry;
}

// The whole registry in the export format, every key under its full path.
std::string ExportText(const Registry& registry) {
  std::string out;
  for (size_t i = 0; i < std::size(kRoots); ++i) {
    for (const auto& [path, values] : registry.roots[i].keys) {
      out += "[" + std::string(sim::RootKeyName(kRoots[i])) + (path.empty() ? "" : "\\") + path +
             "]\n";
      for (const auto& [name, value] : values) {
        out += sim::RegistryValueLine(name, value) + "\n";
      }
    }
  }
  return out;
}

// The first `count` lines of `text`, as the importer splits them.
std::string FirstLines(const std::string& text, int count) {
  std::istringstream in(text);
  std::string line;
  std::string out;
  for (int i = 0; i < count && std::getline(in, line); ++i) out += line + "\n";
  return out;
}

void CheckUntouchedView(const SimRegistryStore& store) {
  FUZZ_CHECK(store.Calls().empty(), "an import made a call of the program's view");
  FUZZ_CHECK(store.OpenHandleCount() == 0, "an import left a key handle open");
}

void Run(FuzzInput& input) {
  const bool nineX = (input.Byte() & 1) != 0;
  const std::string text = input.Rest();

  SimRegistryStore store(nineX);
  std::string error;
  const bool imported = store.Import(text, &error);
  CheckUntouchedView(store);
  const Registry contents = Contents(store);
  (void)contents.roots[0].ToText();

  if (!imported) {
    int line = 0;
    FUZZ_CHECK(std::sscanf(error.c_str(), "line %d: ", &line) == 1 && line >= 1,
               "a refused import does not name its line");
    SimRegistryStore before(nineX);
    FUZZ_CHECK(before.Import(FirstLines(text, line - 1)),
               "the lines before the refused one are refused on their own");
    FUZZ_CHECK(Contents(before) == contents,
               "a refused import does not keep exactly what the lines before it gave");
  }

  SimRegistryStore again(nineX);
  std::string againError;
  FUZZ_CHECK(again.Import(ExportText(contents), &againError),
             "the export of an imported registry is refused");
  FUZZ_CHECK(Contents(again) == contents,
             "the export of an imported registry imports into another registry");
  CheckUntouchedView(again);
}

}  // namespace
}  // namespace fwu::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fwu::fuzz::FuzzInput input(data, size);
  fwu::fuzz::Run(input);
  return 0;
}
