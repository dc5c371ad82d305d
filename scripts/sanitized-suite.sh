# shellcheck shell=bash
# Sourced by scripts/sanitize.sh and scripts/sanitize-threads.sh.
#
#   sanitized_suite CODEC_TARGET BUILD_DIR CMAKE_OPTION
#
# Builds the whole test suite with clang and the CMake option CMAKE_OPTION
# on, against a codec built from Debian's source with the same
# instrumentation (scripts/build-codec.sh CODEC_TARGET), in BUILD_DIR, and
# runs it. The caller exports the sanitizer's options; any report fails the
# run.
sanitized_suite() {
  local target=$1 build=$2 option=$3 codec
  bash scripts/install-deps.sh clang libclang-rt-14-dev nasm dpkg-dev
  bash scripts/enable-deb-src.sh
  codec=$(bash scripts/build-codec.sh "$target")
  CC=clang CXX=clang++ cmake -S . -B "$build" -DQUARN_WERROR=ON "-D$option=ON" \
    -DQUARN_BUILD_BENCHMARKS=OFF \
    -DJPEG_INCLUDE_DIR="$codec/include" -DJPEG_LIBRARY_RELEASE="$codec/lib/libjpeg.a"
  cmake --build "$build" -j "$(nproc)"
  ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
}
