#!/usr/bin/env bash
# Installs a built tree into a temporary prefix, checks the installed layout,
# builds the example host against it with CMake's find_package and with
# pkg-config, runs both, and checks their stills with the installed quarnmark.
#
#   scripts/test-package.sh [BUILD_DIR]     (default: build, already built)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

fail() {
  echo "test-package: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

pc=$(find "$prefix" -name quarnwatermark.pc -print -quit)
[ -n "$pc" ] || fail "no quarnwatermark.pc installed"
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir quarnwatermark)

# The library and Logo.bmp share a folder; the versioned links lead there.
folder=$libdir/quarnwatermark
[ -f "$folder/Logo.bmp" ] || fail "no Logo.bmp in $folder"
[ -x "$prefix/bin/quarnmark" ] || fail "no bin/quarnmark"
[ -f "$prefix/include/QuarnWatermark.h" ] || fail "no include/QuarnWatermark.h"
for link in libQuarnWatermark.so libQuarnWatermark.so.1; do
  [ -L "$libdir/$link" ] || fail "$libdir/$link is not a link"
  case $(readlink -f "$libdir/$link") in
    "$(readlink -f "$folder")"/libQuarnWatermark.so.*) ;;
    *) fail "$libdir/$link does not lead into $folder" ;;
  esac
done
readelf -d "$(readlink -f "$libdir/libQuarnWatermark.so")" |
  grep -q 'SONAME.*\[libQuarnWatermark\.so\.1\]' || fail "wrong or missing SONAME"

# With CMake: find_package(QuarnWatermark).
cmake -S "$repo/examples" -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/with-cmake" >/dev/null
mkdir "$work/cmake-stills"
"$work/with-cmake/save_and_check" "$work/cmake-stills"

# With pkg-config; the library is then loaded through the link in libdir.
mkdir "$work/with-pkg-config" "$work/pkg-config-stills"
# shellcheck disable=SC2046
cc -std=c99 -Wall -Werror -o "$work/with-pkg-config/save_and_check" \
  "$repo/examples/save_and_check.c" $(pkg-config --cflags --libs quarnwatermark) \
  -Wl,-rpath,"$libdir"
"$work/with-pkg-config/save_and_check" "$work/pkg-config-stills"

"$prefix/bin/quarnmark" verify "$work"/cmake-stills/* "$work"/pkg-config-stills/*
echo "test-package: the installed package builds and runs with CMake and pkg-config"
