#!/usr/bin/env bash
# Builds QuarnWatermark.dll for 32-bit Windows with Debian's mingw-w64 (i686)
# with the codec and libsodium from Debian's own source packages, then checks
# what the DLL exports and imports.
#
#   scripts/build-windows.sh [BUILD_DIR]       (default: build-mingw)
#
# Leaves BUILD_DIR/src/QuarnWatermark.dll with Logo.bmp beside it, the import
# library BUILD_DIR/src/libQuarnWatermark.dll.a and the Windows test
# programs in BUILD_DIR/tests/windows. The codec is cached in
# BUILD_DIR/codec, libsodium in BUILD_DIR/sodium. Missing packages are named and fail the build.
set -euo pipefail

fail() {
  echo "build-windows: $*" >&2
  exit 1
}
note() { echo "build-windows: $*" >&2; }

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build-mingw}
mkdir -p "$build"
build=$(cd "$build" && pwd)
objdump=i686-w64-mingw32-objdump

for tool in cmake c++ i686-w64-mingw32-g++-posix i686-w64-mingw32-gcc-posix "$objdump" nasm; do
  command -v "$tool" >/dev/null 2>&1 ||
    fail "'$tool' is missing: run scripts/install-windows-deps.sh as root (Debian packages g++-mingw-w64-i686-posix, binutils-mingw-w64-i686, nasm, cmake)"
done

codec=$("$repo/scripts/build-codec.sh" mingw-i686 "$build/codec")
sodium=$("$repo/scripts/build-sodium.sh" i686-w64-mingw32 "$build/sodium")

note "configuring the cross build in $build"
cmake -S "$repo" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DQUARN_WERROR=ON -DQUARN_BUILD_TESTS=ON \
  -DJPEG_INCLUDE_DIR="$codec/include" \
  -DJPEG_LIBRARY_RELEASE="$codec/lib/libjpeg.a" \
  -DSODIUM_INCLUDE_DIR="$sodium/include" \
  -DSODIUM_LIBRARY="$sodium/lib/libsodium.a" \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; fail "configuring failed"; }
note "building"
cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1 ||
  { tail -n 80 "$build/build.log" >&2; fail "building failed"; }

dll=$build/src/QuarnWatermark.dll
[[ -f $dll ]] || fail "no $dll"

# The default logo beside the DLL. The generator is portable C++; the cross
# build cannot run its own .exe, so it is built for this machine here.
c++ -std=c++20 -O1 -I"$repo/tools" "$repo/tools/make_default_logo.cpp" -o "$build/make_default_logo.host"
"$build/make_default_logo.host" "$build/src/Logo.bmp"

# Exactly the exported names, each _LoadLib at its partner's address.
exports=$("$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
expected=$(printf '%s\n' QuarnEmbedWatermark_Bmp_LoadLib QuarnEmbedWatermark_Jpg_LoadLib \
  _QuarnEmbedWatermark_Bmp@24 _QuarnEmbedWatermark_Jpg@28 \
  _QuarnExtractWatermark_Bmp@16 _QuarnExtractWatermark_Jpg@16 \
  _QuarnSetSealKey@8 _QuarnSetTrustedKeys@8 | sort)
[[ $exports == "$expected" ]] ||
  fail "the export table is not the exported names:"$'\n'"$exports"
rvas=$("$objdump" -p "$dll" | sed -n '/^Export Address Table -- /,/^$/p' | sed -n 's/.* \([0-9a-f]*\) Export RVA$/\1/p' | sort -u | wc -l)
[[ $rvas -eq 6 ]] || fail "the eight names do not lead to exactly six functions ($rvas)"

# Only system DLLs: nothing of the toolchain's runtime, nothing of the codec
# or of libsodium (whose random source is advapi32's).
imports=$("$objdump" -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -f)
while read -r name; do
  case ${name,,} in
    kernel32.dll | user32.dll | shlwapi.dll | msvcrt.dll | advapi32.dll) ;;
    *) fail "QuarnWatermark.dll imports $name, which is not a system DLL" ;;
  esac
done <<<"$imports"
note "exports: $(echo $exports)"
note "imports: $(echo $imports)"
note "built $dll ($(stat -c %s "$dll") bytes)"
