#!/usr/bin/env bash
# Builds the libFuzzer targets against the instrumented codec and runs them
# all at once, QUARN_FUZZ_JOBS at a time (default 5, every target), each for
# a fixed time (QUARN_FUZZ_SECONDS, default 60), from seeds made from our
# own output (fuzz/make-seeds.sh) and the committed regression cases. CI's
# fuzz budget is the wall time of one target's run. A crash, a leak, a sanitizer report, a timeout or a runaway
# allocation fails the run and leaves the input in BUILD/artifacts;
# fuzz/README.md says how to run them longer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh clang libclang-rt-14-dev nasm dpkg-dev libjpeg-turbo-progs
bash scripts/enable-deb-src.sh
bash scripts/install-sdk.sh  # it signs some of the manifest check's seeds
codec=$(bash scripts/build-codec.sh sanitize)

build=${QUARN_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -DQUARN_WERROR=ON -DQUARN_BUILD_FUZZERS=ON \
  -DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_BENCHMARKS=OFF \
  -DJPEG_INCLUDE_DIR="$codec/include" -DJPEG_LIBRARY_RELEASE="$codec/lib/libjpeg.a"
cmake --build "$build" -j "${QUARN_JOBS:-$(nproc)}"

bash fuzz/make-seeds.sh "$build" "$build/seeds"

seconds=${QUARN_FUZZ_SECONDS:-60}
jobs=${QUARN_FUZZ_JOBS:-5}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export QUARN_FUZZ_ANCHORS=$build/seeds/anchors.pem
mkdir -p "$build/artifacts"

# One target's run; its log is BUILD/<target>.log.
fuzz_one() {
  local fuzzer=$1 name
  name=$(basename "$fuzzer")
  # The first folder collects what the runs find and is kept between them.
  local corpus=$build/corpus/$name
  mkdir -p "$corpus"
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" \
    "$corpus" "$build/seeds/$name" 2>"$build/$name.log"
}

fuzzers=("$build"/fuzz/*_fuzzer)
echo "== ${#fuzzers[@]} targets, ${seconds}s each, $jobs at a time"
declare -A running=()
failed=()
reap() {
  local pid
  for pid in "${!running[@]}"; do
    kill -0 "$pid" 2>/dev/null && continue
    wait "$pid" || failed+=("${running[$pid]}")
    unset "running[$pid]"
  done
}
for fuzzer in "${fuzzers[@]}"; do
  while ((${#running[@]} >= jobs)); do
    sleep 1
    reap
  done
  fuzz_one "$fuzzer" &
  running[$!]=$fuzzer
done
while ((${#running[@]} > 0)); do
  sleep 1
  reap
done
for fuzzer in "${fuzzers[@]}"; do
  name=$(basename "$fuzzer")
  grep -E '^stat::number_of_executed_units' "$build/$name.log" | sed "s/^/$name: /"
done
for fuzzer in "${failed[@]}"; do
  name=$(basename "$fuzzer")
  tail -n 60 "$build/$name.log"
  echo "$name failed" >&2
done
((${#failed[@]} == 0))
