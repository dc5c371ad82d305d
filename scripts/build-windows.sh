#!/usr/bin/env bash
# Builds QuarnWatermark.dll for 32-bit or 64-bit Windows with Debian's
# mingw-w64, with the codec, libsodium, OpenSSL's libcrypto and libcbor from
# Debian's own source packages,
# then checks what the DLL exports and imports. The 64-bit build makes
# quarnmark.exe too, with zlib and libpng from Debian's source packages.
#
#   scripts/build-windows.sh [win32|win64] [BUILD_DIR]
#       (default win32; BUILD_DIR defaults to build-mingw for win32 and
#        build-mingw64 for win64)
#
# Leaves BUILD_DIR/src/QuarnWatermark.dll with Logo.bmp beside it, the import
# library BUILD_DIR/src/libQuarnWatermark.dll.a, the Windows test programs in
# BUILD_DIR/tests/windows and, for win64, BUILD_DIR/bin/quarnmark.exe with
# Logo.bmp beside it. The libraries built from source are cached in
# BUILD_DIR/codec, BUILD_DIR/sodium, BUILD_DIR/openssl, BUILD_DIR/cbor and
# BUILD_DIR/png. Missing packages are
# named and fail the build.
set -euo pipefail

fail() {
  echo "build-windows: $*" >&2
  exit 1
}
note() { echo "build-windows: $*" >&2; }

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
target=win32
if [[ ${1:-} == win32 || ${1:-} == win64 ]]; then
  target=$1
  shift
fi
# The exported names per target, each _LoadLib name at its partner's address.
case $target in
  win32)
    arch=i686
    format=pei-i386
    exported=(QuarnEmbedWatermark_Bmp_LoadLib QuarnEmbedWatermark_Jpg_LoadLib
      _QuarnEmbedWatermark_Bmp@24 _QuarnEmbedWatermark_Jpg@28
      _QuarnExtractWatermark_Bmp@16 _QuarnExtractWatermark_Jpg@16
      _QuarnSetSealKey@8 _QuarnSetSigner@8 _QuarnSetTrustedKeys@8 _QuarnVerifyStill@8
      _QuarnMapStill@12 _QuarnSetNoticeHandler@8
      _QuarnSetTrustAnchors@4 _QuarnSetThreads@4)
    ;;
  win64)
    arch=x86_64
    format=pei-x86-64
    exported=(QuarnEmbedWatermark_Bmp QuarnEmbedWatermark_Bmp_LoadLib
      QuarnEmbedWatermark_Jpg QuarnEmbedWatermark_Jpg_LoadLib
      QuarnExtractWatermark_Bmp QuarnExtractWatermark_Jpg
      QuarnSetSealKey QuarnSetSigner QuarnSetTrustedKeys QuarnVerifyStill QuarnMapStill
      QuarnSetNoticeHandler
      QuarnSetTrustAnchors QuarnSetThreads)
    ;;
esac
triple=$arch-w64-mingw32
default_build=$repo/build-mingw
[[ $target == win64 ]] && default_build=$repo/build-mingw64
build=${1:-$default_build}
mkdir -p "$build"
build=$(cd "$build" && pwd)
objdump=$triple-objdump

for tool in cmake c++ "$triple-g++-posix" "$triple-gcc-posix" "$objdump" nasm; do
  command -v "$tool" >/dev/null 2>&1 ||
    fail "'$tool' is missing: run scripts/install-windows-deps.sh as root (Debian packages g++-mingw-w64-${arch//_/-}-posix, binutils-mingw-w64-${arch//_/-}, nasm, cmake)"
done

codec=$("$repo/scripts/build-codec.sh" "mingw-$arch" "$build/codec")
sodium=$("$repo/scripts/build-sodium.sh" "$triple" "$build/sodium")
openssl=$("$repo/scripts/build-openssl.sh" "$triple" "$build/openssl")
cbor=$("$repo/scripts/build-cbor.sh" "$triple" "$build/cbor")
tool_args=(-DQUARN_BUILD_WINDOWS_TOOL=OFF)
if [[ $target == win64 ]]; then
  png=$("$repo/scripts/build-png.sh" "$triple" "$build/png")
  tool_args=(-DQUARN_BUILD_WINDOWS_TOOL=ON
    -DPNG_PNG_INCLUDE_DIR="$png/include" -DPNG_LIBRARY_RELEASE="$png/lib/libpng.a"
    -DZLIB_INCLUDE_DIR="$png/include" -DZLIB_LIBRARY_RELEASE="$png/lib/libz.a")
fi

note "configuring the $target cross build in $build"
cmake -S "$repo" -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-$arch.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DQUARN_WERROR=ON -DQUARN_BUILD_TESTS=ON \
  -DJPEG_INCLUDE_DIR="$codec/include" \
  -DJPEG_LIBRARY_RELEASE="$codec/lib/libjpeg.a" \
  -DSODIUM_INCLUDE_DIR="$sodium/include" \
  -DSODIUM_LIBRARY="$sodium/lib/libsodium.a" \
  -DOPENSSL_INCLUDE_DIR="$openssl/include" \
  -DOPENSSL_CRYPTO_LIBRARY="$openssl/lib/libcrypto.a" -DLIB_EAY="$openssl/lib/libcrypto.a" \
  -DCBOR_INCLUDE_DIR="$cbor/include" -DCBOR_LIBRARY="$cbor/lib/libcbor.a" \
  "${tool_args[@]}" \
  >"$build/configure.log" 2>&1 || { cat "$build/configure.log" >&2; fail "configuring failed"; }
note "building"
cmake --build "$build" -j "${QUARN_JOBS:-$(nproc)}" >"$build/build.log" 2>&1 ||
  { tail -n 80 "$build/build.log" >&2; fail "building failed"; }

dll=$build/src/QuarnWatermark.dll
[[ -f $dll ]] || fail "no $dll"
"$objdump" -f "$dll" | grep -q "file format $format" || fail "$dll is not a $format DLL"

# The default logo beside the DLL and the tool. The generator is portable
# C++; the cross build cannot run its own .exe, so it is built for this
# machine here.
c++ -std=c++20 -O1 -I"$repo/tools" "$repo/tools/make_default_logo.cpp" -o "$build/make_default_logo.host"
"$build/make_default_logo.host" "$build/src/Logo.bmp"
if [[ $target == win64 ]]; then
  [[ -f $build/bin/quarnmark.exe ]] || fail "no $build/bin/quarnmark.exe"
  cp "$build/src/Logo.bmp" "$build/bin/"
fi

# Exactly the exported names, each _LoadLib at its partner's address.
exports=$("$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
expected=$(printf '%s\n' "${exported[@]}" | sort)
[[ $exports == "$expected" ]] ||
  fail "the export table is not the exported names:"$'\n'"$exports"
rvas=$("$objdump" -p "$dll" | sed -n '/^Export Address Table -- /,/^$/p' | sed -n 's/.* \([0-9a-f]*\) Export RVA$/\1/p' | sort -u | wc -l)
[[ $rvas -eq $((${#exported[@]} - 2)) ]] ||
  fail "the ${#exported[@]} names do not lead to exactly $((${#exported[@]} - 2)) functions ($rvas)"

# Only system DLLs: nothing of the toolchain's runtime, nothing of the codec,
# libcbor or libsodium (whose random source is advapi32's).
for binary in "$dll" ${png:+"$build/bin/quarnmark.exe"}; do
  imports=$("$objdump" -p "$binary" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -f)
  while read -r name; do
    case ${name,,} in
      kernel32.dll | user32.dll | shlwapi.dll | msvcrt.dll | advapi32.dll) ;;
      *) fail "$(basename "$binary") imports $name, which is not a system DLL" ;;
    esac
  done <<<"$imports"
  note "$(basename "$binary") imports: $(echo $imports)"
done
note "exports: $(echo $exports)"
note "built $dll ($(stat -c %s "$dll") bytes)"
