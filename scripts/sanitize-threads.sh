#!/usr/bin/env bash
# Builds the whole test suite with ThreadSanitizer, against a codec built
# from Debian's source with the same instrumentation, and runs it. Any
# report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh clang libclang-rt-14-dev nasm dpkg-dev
bash scripts/enable-deb-src.sh
codec=$(bash scripts/build-codec.sh thread)

build=${QUARN_THREAD_BUILD_DIR:-build-thread}
CC=clang CXX=clang++ cmake -S . -B "$build" -DQUARN_WERROR=ON -DQUARN_SANITIZE_THREADS=ON \
  -DQUARN_BUILD_BENCHMARKS=OFF \
  -DJPEG_INCLUDE_DIR="$codec/include" -DJPEG_LIBRARY_RELEASE="$codec/lib/libjpeg.a"
cmake --build "$build" -j "$(nproc)"
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1:suppressions=$PWD/scripts/tsan-suppressions.txt"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
