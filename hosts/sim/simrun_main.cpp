// ./run's front-end: the options, then the whole road on a simulated PC (hosts/sim/front_end.h).
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "hosts/sim/front_end.h"

namespace {
constexpr int kExitBadOption = 2;
}

int main(int argc, char** argv) {
  const fwu::sim::FrontEndParse parsed = fwu::sim::ParseFrontEndOptions(
      std::vector<std::string>(argv + 1, argv + argc), isatty(STDIN_FILENO) != 0);
  if (parsed.options.help) {
    std::cout << parsed.usage;
    return 0;
  }
  if (!parsed.error.empty()) {
    std::cerr << "fwu_simrun: " << parsed.error << "\n(--help lists the options)\n";
    return kExitBadOption;
  }
  const fwu::sim::FrontEndReport report =
      fwu::sim::RunFrontEnd(parsed.options, std::cin, std::cout);
  return fwu::sim::FrontEndExitStatus(report);
}
