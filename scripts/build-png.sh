#!/usr/bin/env bash
# Builds zlib and libpng from Debian's own source packages as static
# libraries for one Windows target, for quarnmark.exe, and caches them in the
# build tree.
#
#   scripts/build-png.sh TRIPLE [CACHE_DIR]
#
# TRIPLE is the mingw-w64 target, such as x86_64-w64-mingw32; the compilers
# are its posix flavour, the ones the tool is built with. CACHE_DIR defaults
# to build-png/ in the checkout. Both libraries land in CACHE_DIR/TRIPLE/install
# (include/, lib/libz.a, lib/libpng.a); that prefix is the only line written
# to standard output, everything else goes to standard error. A second run
# with the same source versions, target and scripts reuses the cache at once.
#
# The versions are the ones the Linux build links, when those are installed.
# Both are built with their CMake builds, the static library only, libpng
# without its tests and programs.
set -euo pipefail

usage() {
  echo "usage: $0 TRIPLE [CACHE_DIR]" >&2
  exit 2
}
fail() {
  echo "build-png: $*" >&2
  exit 1
}
note() { echo "build-png: $*" >&2; }
# shellcheck source=debian-source.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"

[[ $# -ge 1 && $# -le 2 ]] || usage
triple=$1
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
case $triple in
  i686-w64-mingw32) toolchain=$repo/cmake/mingw-i686.cmake ;;
  x86_64-w64-mingw32) toolchain=$repo/cmake/mingw-x86_64.cmake ;;
  *) usage ;;
esac
cache_root=${2:-$repo/build-png}
mkdir -p "$cache_root"
cache_root=$(cd "$cache_root" && pwd)
work=$cache_root/$triple
prefix=$work/install

require_tools cmake make apt-get dpkg-source "$triple-gcc-posix" "$triple-ar" "$triple-ranlib" || exit 1

zlib_source=$(installed_source zlib zlib1g-dev)
png_source=$(installed_source libpng1.6 libpng-dev)

key="$triple $zlib_source $png_source $(cat "${BASH_SOURCE[0]}" "$repo/scripts/debian-source.sh" \
  "$toolchain" "$repo/cmake/mingw-w64.cmake" | sha256sum | cut -c1-16)"
stamp=$prefix/.quarn-png-stamp
if cache_holds "$stamp" "$key" "$prefix/lib/libpng.a" "$prefix/lib/libz.a"; then
  note "using the cached zlib and libpng in $prefix ($zlib_source, $png_source)"
  echo "$prefix"
  exit 0
fi

rm -rf "$work"
mkdir -p "$prefix/include" "$prefix/lib"

zlib_dir=$(debian_source "$zlib_source" "$work/zlib") || exit 1
note "building zlib for $triple"
cmake -S "$zlib_dir" -B "$work/zlib-build" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="-O2 -Wall" \
  >"$work/zlib-configure.log" 2>&1 || { cat "$work/zlib-configure.log" >&2; fail "configuring zlib failed"; }
cmake --build "$work/zlib-build" --target zlibstatic -j "${QUARN_JOBS:-$(nproc)}" >"$work/zlib-build.log" 2>&1 ||
  { tail -n 60 "$work/zlib-build.log" >&2; fail "building zlib failed"; }
cp "$work/zlib-build/libzlibstatic.a" "$prefix/lib/libz.a"
cp "$zlib_dir/zlib.h" "$work/zlib-build/zconf.h" "$prefix/include/"

png_dir=$(debian_source "$png_source" "$work/png") || exit 1
note "building libpng for $triple"
cmake -S "$png_dir" -B "$work/png-build" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=None -DCMAKE_C_FLAGS="-O2 -Wall" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
  -DZLIB_INCLUDE_DIR="$prefix/include" -DZLIB_LIBRARY="$prefix/lib/libz.a" \
  >"$work/png-configure.log" 2>&1 || { cat "$work/png-configure.log" >&2; fail "configuring libpng failed"; }
cmake --build "$work/png-build" --target png_static -j "${QUARN_JOBS:-$(nproc)}" >"$work/png-build.log" 2>&1 ||
  { tail -n 60 "$work/png-build.log" >&2; fail "building libpng failed"; }
cp "$work/png-build"/libpng16.a "$prefix/lib/libpng.a"
cp "$png_dir/png.h" "$png_dir/pngconf.h" "$work/png-build/pnglibconf.h" "$prefix/include/"

echo "$key" >"$stamp"
note "zlib and libpng ready in $prefix"
echo "$prefix"
