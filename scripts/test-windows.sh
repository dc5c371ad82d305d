#!/usr/bin/env bash
# Builds the Windows DLL and runs its tests under Wine, with the file
# exchange against the Linux build.
#
#   scripts/test-windows.sh [BUILD_DIR] [LINUX_BUILD_DIR]
#       (defaults: build-mingw and build-linux-win)
#
# Steps, each counted: the Linux library writes the exchange stills; the
# Windows test program (load, refusal, exports, stdcall, round trips,
# altered stills, flags, per-thread generator, message box, writing) checks
# them and writes its own; the Linux library checks the DLL's stills; the BMP
# stills of both builds are compared byte for byte; a C program linked with
# the import library runs beside the DLL. Every Wine command runs under a
# time limit in a fresh prefix inside BUILD_DIR. Needs the packages of
# scripts/install-windows-deps.sh; says so and fails when they are missing.
set -euo pipefail

fail() {
  echo "test-windows: $*" >&2
  exit 1
}
note() { echo "test-windows: $*" >&2; }

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$repo/build-mingw}
linux_build=${2:-$repo/build-linux-win}

for tool in wine wineboot wineserver timeout cmp c++; do
  command -v "$tool" >/dev/null 2>&1 ||
    fail "'$tool' is missing: run scripts/install-windows-deps.sh as root (Debian packages wine and wine32:i386, with the i386 architecture added)"
done

"$repo/scripts/build-windows.sh" "$build"
build=$(cd "$build" && pwd)

note "building the Linux library for the exchange in $linux_build"
cmake -S "$repo" -B "$linux_build" -DQUARN_BUILD_TESTS=OFF -DQUARN_WERROR=ON \
  >"$build/linux-configure.log" 2>&1 || { cat "$build/linux-configure.log" >&2; fail "configuring the Linux build failed"; }
cmake --build "$linux_build" --target QuarnWatermark -j "$(nproc)" \
  >"$build/linux-build.log" 2>&1 || { tail -n 60 "$build/linux-build.log" >&2; fail "the Linux build failed"; }
linux_lib_dir=$(cd "$linux_build/src" && pwd)
c++ -std=c++20 -O1 -Wall -Wextra -I"$repo/include" -I"$repo/tools" -I"$repo/tests/windows" \
  "$repo/tests/windows/exchange_linux.cpp" -o "$build/exchange_linux" \
  -L"$linux_lib_dir" -lQuarnWatermark -Wl,-rpath,"$linux_lib_dir"

# A fresh run folder and a fresh Wine prefix (32-bit, no Mono, no Gecko).
run=$build/wine-run
rm -rf "$run" "$build/wineprefix"
mkdir -p "$run/linux-stills" "$run/windows-stills" "$run/work" "$run/app" "$run/rootdrive"
export WINEPREFIX=$build/wineprefix WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine_limit=${QUARN_WINE_TIMEOUT:-180}
stop_wineserver() { timeout 30 wineserver -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT
note "creating the Wine prefix $WINEPREFIX"
timeout "$wine_limit" wineboot -i >"$build/wineboot.log" 2>&1 ||
  { tail -n 40 "$build/wineboot.log" >&2; fail "wineboot could not create the prefix"; }
timeout 60 wineserver -w || true
# A drive whose root is a folder of the run, to load the DLL from "Q:\".
ln -sfn "$run/rootdrive" "$WINEPREFIX/dosdevices/q:"

winpath() { echo "Z:${1//\//\\}"; }
run_wine() { timeout "$wine_limit" wine "$@"; }

passed=0
failed=0
step() {
  local what=$1
  shift
  note "$what"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
  fi
}

compare_bmps() {
  local ok=0 still
  for still in "$run"/linux-stills/*.bmp; do
    if ! cmp "$still" "$run/windows-stills/$(basename "$still")"; then ok=1; fi
  done
  [[ $(ls "$run"/linux-stills/*.bmp | wc -l) -eq 4 ]] || ok=1
  return $ok
}

import_test() {
  cp "$build/src/QuarnWatermark.dll" "$build/src/Logo.bmp" \
    "$build/tests/windows/import_library_test.exe" "$run/app/"
  run_wine "$run/app/import_library_test.exe" "$(winpath "$run/app")"
}

step "the Linux library writes the exchange stills" \
  "$build/exchange_linux" write "$run/linux-stills"
step "the Windows test program under Wine" \
  run_wine "$build/tests/windows/wine_tests.exe" "$(winpath "$build/src/QuarnWatermark.dll")" \
  "$(winpath "$run/work")" "$(winpath "$run/linux-stills")" "$(winpath "$run/windows-stills")" 'Q:\'
step "the Linux library verifies the DLL's stills" \
  "$build/exchange_linux" check "$run/windows-stills"
step "the BMP stills of both builds are the same bytes" compare_bmps
step "a C program linked with the import library, under Wine" import_test

echo "test-windows: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
