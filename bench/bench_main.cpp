// One program for every benchmark, so that each ratio compares runs of the
// same process on the same frames.
#include <filesystem>

#include "bench_frames.h"
#include "codec_bench.h"
#include "cpu/cpu_features.h"

int main(int argc, char **argv) {
  quarn::ChooseCpuLevel();
  quarn::bench::RegisterPixelBenchmarks();
  quarn::bench::RegisterCodecBenchmarks();
  quarn::bench::RegisterCallBenchmarks();
  quarn::bench::RegisterSealBenchmarks();
  quarn::bench::RegisterTamperBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(quarn::bench::MemoryFolder());
  return 0;
}
