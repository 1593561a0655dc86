// RebuildBank (rebuild, column sums and verify of one bank) beside a plain copy of one bank,
// and the ratio of the two.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "firmware/bank_kernels.h"
#include "firmware/firmware_image.h"

namespace {

void BM_RebuildBank(benchmark::State& state) {
  for (auto _ : state) {
    fwu::RebuiltBank rebuilt = fwu::RebuildBank(0);
    if (!rebuilt.Ok()) state.SkipWithError("the embedded bank fails its check");
    benchmark::DoNotOptimize(rebuilt.workingBuffer.get());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fwu::kBankBytes);
}
BENCHMARK(BM_RebuildBank);

void BM_CopyBank(benchmark::State& state) {
  const uint8_t* source = fwu::EmbeddedFirmwareImage().bankImages.data();
  std::vector<uint8_t> target(fwu::kBankBytes);
  for (auto _ : state) {
    std::memcpy(target.data(), source, fwu::kBankBytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fwu::kBankBytes);
}
BENCHMARK(BM_CopyBank);

// Reports every run as usual and keeps the time per iteration for the ratio: the median of the
// repetitions when there are several.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(OutputOptions options) : ConsoleReporter(options) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      if (run.aggregate_name == "median") {
        medians_[name] = run.GetAdjustedCPUTime();
      } else if (run.run_type == Run::RT_Iteration && !times_.count(name)) {
        times_[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio() const {
    const double rebuild = TimeOf("BM_RebuildBank");
    const double copy = TimeOf("BM_CopyBank");
    if (rebuild <= 0 || copy <= 0) return;
    std::printf("kernel: %s\n",
                fwu::FastestBankKernel() == fwu::BankKernel::kSse2 ? "SSE2" : "portable");
    std::printf("RebuildBank / copy of 131,072 bytes: %.1f\n", rebuild / copy);
  }

 private:
  double TimeOf(const std::string& name) const {
    if (const auto median = medians_.find(name); median != medians_.end()) return median->second;
    const auto time = times_.find(name);
    return time == times_.end() ? 0 : time->second;
  }

  std::map<std::string, double> times_;
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // Colours only on a terminal.
  RatioReporter reporter(isatty(STDOUT_FILENO) != 0 ? benchmark::ConsoleReporter::OO_Defaults
                                                    : benchmark::ConsoleReporter::OO_Tabular);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
