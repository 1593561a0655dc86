// Runs every registered case; the last line says how many passed and failed.
#include <cstdio>
#include <string>

#include "check.h"

namespace fwu::wintest {

namespace {
int failuresInCase = 0;
}

std::vector<TestCase>& Registry() {
  static std::vector<TestCase> cases;
  return cases;
}

void Fail(const char* file, int line, const std::string& what) {
  ++failuresInCase;
  std::printf("  %s:%d: %s\n", file, line, what.c_str());
}

}  // namespace fwu::wintest

int main(int argc, char** argv) {
  using namespace fwu::wintest;
  const std::string only = argc > 1 ? argv[1] : "";
  int passed = 0;
  int failed = 0;
  for (const TestCase& test : Registry()) {
    if (!only.empty() && only != test.name) continue;
    failuresInCase = 0;
    test.function();
    std::printf("%s %s\n", failuresInCase == 0 ? "ok  " : "FAIL", test.name);
    (failuresInCase == 0 ? passed : failed) += 1;
  }
  std::printf("layer: %d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}
