#!/usr/bin/env bash
# Builds the JPEG codec, libjpeg-turbo, from Debian's own source package as a
# static library for one target, and caches it in the build tree.
#
#   scripts/build-codec.sh TARGET [CACHE_DIR]
#
# TARGET
#   mingw-i686    32-bit Windows, cross-compiled with cmake/mingw-i686.cmake,
#                 nasm SIMD chosen at run time, for the 32-bit DLL.
#   mingw-x86_64  64-bit Windows, the same with cmake/mingw-x86_64.cmake, for
#                 the 64-bit DLL and quarnmark.exe.
#   sanitize    the build machine with clang, ASan, UBSan and fuzzer coverage
#               instrumentation,
#               position-independent, for the sanitizer and fuzzing builds.
#   thread      the build machine with clang and ThreadSanitizer,
#               position-independent, for the ThreadSanitizer build.
#
# CACHE_DIR defaults to build-codec/ in the checkout. The codec lands in
# CACHE_DIR/TARGET/install (include/ and lib/libjpeg.a); that prefix is the
# only line written to standard output, everything else goes to standard
# error. A second run with the same source version, target and scripts
# reuses the cached codec at once. The codec's sources are never committed:
# they are fetched with `apt-get source`, which needs a deb-src entry for the
# machine's suite (scripts/install-windows-deps.sh adds one).
#
# The options are Debian's (debian/rules: SIMD on, the libjpeg 6.2 API,
# arithmetic decoding and encoding on, the in-memory source and destination
# managers), except that only the static library is built: the TurboJPEG
# API, the Java wrapper and the shared libraries are not needed. SIMD is
# required, so a missing nasm fails the build instead of quietly giving a
# slower codec.
set -euo pipefail

usage() {
  echo "usage: $0 mingw-i686|mingw-x86_64|sanitize|thread [CACHE_DIR]" >&2
  exit 2
}
fail() {
  echo "build-codec: $*" >&2
  exit 1
}
note() { echo "build-codec: $*" >&2; }
# shellcheck source=debian-source.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"

[[ $# -ge 1 && $# -le 2 ]] || usage
target=$1
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache_root=${2:-$repo/build-codec}
mkdir -p "$cache_root"
cache_root=$(cd "$cache_root" && pwd)
work=$cache_root/$target
prefix=$work/install

# The per-target part: compilers and flags. Everything else is shared.
cmake_target_args=()
case $target in
  mingw-i686 | mingw-x86_64)
    toolchain=$repo/cmake/$target.cmake
    triple=${target#mingw-}-w64-mingw32
    required_tools=("$triple-gcc-posix" "$triple-ar" nasm)
    cmake_target_args=(
      -DCMAKE_TOOLCHAIN_FILE="$toolchain"
      # Debian's optimisation level; no debug information in a library that
      # is linked into a shipped DLL.
      -DCMAKE_C_FLAGS="-O2 -Wall"
    )
    inputs=("$toolchain" "$repo/cmake/mingw-w64.cmake")
    ;;
  sanitize)
    required_tools=(clang nasm)
    # Coverage hooks too (fuzzer-no-link), so the fuzzers see inside the codec;
    # outside a fuzzer the sanitizer runtime answers them.
    sanitize_flags="-O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined"
    cmake_target_args=(
      -DCMAKE_C_COMPILER=clang
      -DCMAKE_C_FLAGS="$sanitize_flags -Wall"
      -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    )
    inputs=()
    ;;
  thread)
    required_tools=(clang nasm)
    cmake_target_args=(
      -DCMAKE_C_COMPILER=clang
      -DCMAKE_C_FLAGS="-O1 -g -fno-omit-frame-pointer -fsanitize=thread -Wall"
      -DCMAKE_POSITION_INDEPENDENT_CODE=ON
    )
    inputs=()
    ;;
  *)
    usage
    ;;
esac

require_tools cmake apt-get dpkg-source "${required_tools[@]}" || exit 1

# The same codec version as the Linux build links, when that is installed, so
# that both builds run one codec; otherwise the suite's current version.
package=$(installed_source libjpeg-turbo libjpeg62-turbo-dev)

key="$target $package $(cat "${BASH_SOURCE[0]}" "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh" "${inputs[@]}" | sha256sum | cut -c1-16)"
stamp=$prefix/.quarn-codec-stamp
if cache_holds "$stamp" "$key" "$prefix/lib/libjpeg.a"; then
  note "using the cached codec in $prefix ($package)"
  echo "$prefix"
  exit 0
fi

rm -rf "$work"
source_dir=$(debian_source "$package" "$work/fetch") || exit 1
[[ -f $source_dir/CMakeLists.txt ]] || fail "$source_dir holds no CMakeLists.txt"

note "configuring libjpeg-turbo for $target"
cmake -S "$source_dir" -B "$work/build" \
  -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX="$prefix" \
  "${cmake_target_args[@]}" \
  -DENABLE_SHARED=0 -DENABLE_STATIC=1 \
  -DWITH_SIMD=1 -DREQUIRE_SIMD=1 \
  -DWITH_ARITH_DEC=1 -DWITH_ARITH_ENC=1 \
  -DWITH_JPEG7=0 -DWITH_JPEG8=0 -DWITH_MEM_SRCDST=1 \
  -DWITH_TURBOJPEG=0 -DWITH_JAVA=0 \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configuring the codec failed"; }

note "building libjpeg-turbo for $target"
cmake --build "$work/build" --target jpeg-static -j "${QUARN_JOBS:-$(nproc)}" \
  >"$work/build.log" 2>&1 || { tail -n 60 "$work/build.log" >&2; fail "building the codec failed"; }

# Only the library and the headers that Debian's libjpeg62-turbo-dev ships.
mkdir -p "$prefix/include" "$prefix/lib"
cp "$work/build/libjpeg.a" "$prefix/lib/"
cp "$work/build/jconfig.h" "$prefix/include/"
for header in jpeglib.h jmorecfg.h jerror.h jpegint.h; do
  cp "$source_dir/$header" "$prefix/include/"
done
echo "$key" >"$stamp"
note "codec ready in $prefix"
echo "$prefix"
