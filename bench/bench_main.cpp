// One program for every benchmark, so that each ratio compares runs of the
// same process on the same frames.
#include "bench_frames.h"
#include "codec_bench.h"

int main(int argc, char **argv) {
  quarn::bench::RegisterPixelBenchmarks();
  quarn::bench::RegisterCodecBenchmarks();
  quarn::bench::RegisterCallBenchmarks();
  quarn::bench::RegisterSealBenchmarks();
  quarn::bench::RegisterTamperBenchmarks();
  quarn::bench::RegisterStripedBenchmarks();
  return quarn::bench::RunRegisteredBenchmarks(argc, argv);
}
