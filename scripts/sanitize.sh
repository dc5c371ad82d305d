#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and UndefinedBehavior-
# Sanitizer, against a codec built from Debian's source with the same
# instrumentation, and runs it. Any report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh clang libclang-rt-14-dev nasm dpkg-dev
bash scripts/enable-deb-src.sh
codec=$(bash scripts/build-codec.sh sanitize)

build=${QUARN_SANITIZE_BUILD_DIR:-build-sanitize}
CC=clang CXX=clang++ cmake -S . -B "$build" -DQUARN_WERROR=ON -DQUARN_SANITIZE=ON \
  -DQUARN_BUILD_BENCHMARKS=OFF \
  -DJPEG_INCLUDE_DIR="$codec/include" -DJPEG_LIBRARY_RELEASE="$codec/lib/libjpeg.a"
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
