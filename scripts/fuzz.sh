#!/usr/bin/env bash
# Builds the libFuzzer targets against the instrumented codec and runs each
# for a short fixed time (QUARN_FUZZ_SECONDS, default 20) from seeds made
# from our own output (fuzz/make-seeds.sh) and the committed regression
# cases. A crash, a leak, a sanitizer report, a timeout or a runaway
# allocation fails the run and leaves the input in BUILD/artifacts;
# fuzz/README.md says how to run them longer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh clang libclang-rt-14-dev nasm dpkg-dev libjpeg-turbo-progs
bash scripts/enable-deb-src.sh
codec=$(bash scripts/build-codec.sh sanitize)

build=${QUARN_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -DQUARN_WERROR=ON -DQUARN_BUILD_FUZZERS=ON \
  -DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_BENCHMARKS=OFF \
  -DJPEG_INCLUDE_DIR="$codec/include" -DJPEG_LIBRARY_RELEASE="$codec/lib/libjpeg.a"
cmake --build "$build" -j "$(nproc)"

bash fuzz/make-seeds.sh "$build" "$build/seeds"

seconds=${QUARN_FUZZ_SECONDS:-20}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
mkdir -p "$build/artifacts"
for fuzzer in "$build"/fuzz/*_fuzzer; do
  name=$(basename "$fuzzer")
  # The first folder collects what the runs find and is kept between them.
  corpus=$build/corpus/$name
  mkdir -p "$corpus"
  echo "== $name, ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
    "$corpus" "$build/seeds/$name" 2>"$build/$name.log" ||
    { tail -n 60 "$build/$name.log"; echo "$name failed" >&2; exit 1; }
  grep -E '^stat::number_of_executed_units' "$build/$name.log" | sed "s/^/$name: /"
done
