#!/usr/bin/env bash
# Builds both Windows DLLs and quarnmark.exe and runs their tests under Wine,
# with the file exchange between the Linux library and the two DLLs.
#
#   scripts/test-windows.sh [WIN32_BUILD [WIN64_BUILD [LINUX_BUILD]]]
#       (defaults: build-mingw, build-mingw64 and build-linux-win)
#
# At each instruction level of QUARN_CPU (portable, sse2, avx2 and bmi2; the codec's
# own SIMD is held to the same level with its JSIMD_FORCE* variables), steps,
# each counted: the Linux library writes the exchange stills; the
# Windows test program of each DLL (load, refusal, exports, calling
# convention, misaligned stacks in the 32-bit one, round trips, altered
# stills, flags, per-thread generator, overlapping calls, message box,
# writing beside a viewer that holds the still open, signing with a chain
# that openssl made, which the reference SDK then trusts) checks them and
# writes its own; the Linux library checks both DLLs' stills; each DLL checks
# the other's, through its import library; the BMP stills of all three are
# compared byte for byte; C programs built as docs/windows.md builds them
# (linked with each import library, or loading the DLL at run time) run beside the
# DLL, and a linked one does not start without its Logo.bmp. Then quarnmark.exe embeds from PNG, JPEG, PPM and BMP
# pictures and verifies stills, held to the Linux quarnmark. Last, each
# DLL checks every file of the hostile corpus (the committed regression
# cases and, when scripts/fuzz.sh ran before, its fuzzers' corpora, at most
# QUARN_PROBE_FILES of each, 1500 by default) and must make of each what the
# Linux library makes of it, line for line. Every Wine
# command runs under a time limit in one fresh 64-bit prefix (which runs
# 32-bit programs too) inside WIN64_BUILD. Needs the packages of
# scripts/install-windows-deps.sh; says so and fails when they are missing.
set -euo pipefail

fail() {
  echo "test-windows: $*" >&2
  exit 1
}
note() { echo "test-windows: $*" >&2; }

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build32=${1:-$repo/build-mingw}
build64=${2:-$repo/build-mingw64}
linux_build=${3:-$repo/build-linux-win}
jobs=${QUARN_JOBS:-$(nproc)}

for tool in wine wineboot wineserver timeout cmp c++; do
  command -v "$tool" >/dev/null 2>&1 ||
    fail "'$tool' is missing: run scripts/install-windows-deps.sh as root (Debian packages wine, wine64 and wine32:i386, with the i386 architecture added)"
done

"$repo/scripts/build-windows.sh" win32 "$build32"
"$repo/scripts/build-windows.sh" win64 "$build64"
build32=$(cd "$build32" && pwd)
build64=$(cd "$build64" && pwd)

note "building the Linux library and quarnmark for the exchange in $linux_build"
cmake -S "$repo" -B "$linux_build" -DQUARN_BUILD_TESTS=OFF -DQUARN_BUILD_BENCHMARKS=OFF \
  -DQUARN_WERROR=ON >"$build64/linux-configure.log" 2>&1 ||
  { cat "$build64/linux-configure.log" >&2; fail "configuring the Linux build failed"; }
cmake --build "$linux_build" --target QuarnWatermark quarnmark -j "$jobs" \
  >"$build64/linux-build.log" 2>&1 || { tail -n 60 "$build64/linux-build.log" >&2; fail "the Linux build failed"; }
linux_build=$(cd "$linux_build" && pwd)
linux_quarnmark=$linux_build/bin/quarnmark
host_flags=(-std=c++20 -O1 -Wall -Wextra -I"$repo/include" -I"$repo/tools" -I"$repo/tests/windows" -I"$repo/tests")
c++ "${host_flags[@]}" "$repo/tests/windows/still_exchange.cpp" -o "$build64/still_exchange.host" \
  -L"$linux_build/src" -lQuarnWatermark -Wl,-rpath,"$linux_build/src"
c++ "${host_flags[@]}" "$repo/tests/windows/write_pictures.cpp" -o "$build64/write_pictures.host" \
  -lpng -ljpeg
c++ "${host_flags[@]}" "$repo/tests/windows/probe_corpus.cpp" -o "$build64/probe_corpus.host" \
  -L"$linux_build/src" -lQuarnWatermark -Wl,-rpath,"$linux_build/src"

# One fresh Wine prefix (64-bit, no Mono, no Gecko) for both widths.
run=$build64/wine-run
rm -rf "$run" "$build64/wineprefix"
mkdir -p "$run"

# A signer's chain that openssl makes, for the DLLs to sign with, and the
# reference SDK that judges what they signed.
bash "$repo/scripts/install-sdk.sh"
signer=$run/signer
bash "$repo/tests/c2pa/make-chain.sh" ed25519 good "$signer" || fail "openssl could not make a signer's chain"
export WINEPREFIX=$build64/wineprefix WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine_limit=${QUARN_WINE_TIMEOUT:-180}
stop_wineserver() { timeout 30 wineserver -k >/dev/null 2>&1 || true; }
trap stop_wineserver EXIT
note "creating the Wine prefix $WINEPREFIX"
timeout "$wine_limit" wineboot -i >"$build64/wineboot.log" 2>&1 ||
  { tail -n 40 "$build64/wineboot.log" >&2; fail "wineboot could not create the prefix"; }
timeout 60 wineserver -w || true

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

# The BMP stills of the three builds, written from the same frames.
same_bmps() {
  local at=$1 ok=0 still width
  [[ $(ls "$at"/linux/*.bmp | wc -l) -eq 4 ]] || ok=1
  for still in "$at"/linux/*.bmp; do
    for width in win32 win64; do
      cmp "$still" "$at/$width/$(basename "$still")" || ok=1
    done
  done
  return $ok
}

# The example of docs/windows.md that loads the DLL at run time, with a main
# around it.
loader_example_source() {
  sed -n '/^\*\*From C, loaded at run time/,/^`QUARN_CALL`/p' "$repo/docs/windows.md" |
    sed -n '/^```c$/,/^```$/p' | sed '1d;$d'
  echo 'int main(void) { static unsigned char f[96 * 64 * 3]; return SaveAndCheck(f, 96, 64, "rt.bmp") ? 0 : 1; }'
}

# C programs beside the DLL and Logo.bmp, as docs/windows.md builds them: the
# test program and the example host linked with the import library, and the
# page's run-time loader. Without a Logo.bmp a linked program does not
# start.
import_test() {
  local build=$1 app=$2 compiler=$3
  mkdir -p "$app" "$app-no-logo"
  cp "$build/src/QuarnWatermark.dll" "$build/src/Logo.bmp" \
    "$build/tests/windows/import_library_test.exe" "$build/tests/windows/still_exchange.exe" "$app/"
  (cd "$repo" && "$compiler" -Iinclude examples/save_and_check.c \
    "$build/src/libQuarnWatermark.dll.a" -o "$app/save_and_check.exe") || return 1
  loader_example_source >"$app/loader_example.c"
  "$compiler" -Wall -Wextra -Wpedantic -Werror -I"$repo/include" "$app/loader_example.c" \
    -o "$app/loader_example.exe" || return 1
  cp "$build/src/QuarnWatermark.dll" "$app/import_library_test.exe" "$app-no-logo/"
  run_wine "$app/import_library_test.exe" "$(winpath "$app")" &&
    run_wine "$app/save_and_check.exe" "$(winpath "$app")" &&
    (cd "$app" && run_wine loader_example.exe) &&
    ! run_wine "$app-no-logo/import_library_test.exe" "$(winpath "$app-no-logo")" >/dev/null 2>&1
}

# The reference SDK reads a still as Trusted, with the signer's root as its
# anchor.
sdk_trusts() {
  local read
  read=$(node "$repo/tests/c2pa/sdk.mjs" read "$1" "$signer/root.pem") || return 1
  [[ $read == *'"state":"Trusted"'* ]] || { echo "$read" >&2; return 1; }
}

# Both DLLs and the Linux library at one instruction level, exchanging
# stills every way. A level above the processor's is capped and repeats a
# lower one.
level_suite() {
  local level=$1 at=$run/$1 width
  export QUARN_CPU=$level
  unset JSIMD_FORCENONE JSIMD_FORCESSE2
  case $level in
    portable) export JSIMD_FORCENONE=1 ;;
    sse2) export JSIMD_FORCESSE2=1 ;;
  esac
  mkdir -p "$at/linux" "$at/win32" "$at/win64"
  step "[$level] the Linux library writes the exchange stills" \
    "$build64/still_exchange.host" write "$at/linux"
  cp "$signer/chain.pem" "$at/linux/signer-chain.pem"
  cp "$signer/signer.key" "$at/linux/signer.key"
  for width in win32 win64; do
    local build=$build32 compiler=i686-w64-mingw32-gcc-posix
    [[ $width == win64 ]] && build=$build64 compiler=x86_64-w64-mingw32-gcc-posix
    # A drive whose root is a folder of the run, to load the DLL from "Q:\".
    mkdir -p "$at/$width-root"
    ln -sfn "$at/$width-root" "$WINEPREFIX/dosdevices/q:"
    step "[$level] the $width test program under Wine" \
      run_wine "$build/tests/windows/wine_tests.exe" "$(winpath "$build/src/QuarnWatermark.dll")" \
      "$(winpath "$at/$width-work")" "$(winpath "$at/linux")" "$(winpath "$at/$width")" 'Q:\'
    step "[$level] C programs linked with the $width import library" \
      import_test "$build" "$at/$width-app" "$compiler"
    step "[$level] the Linux library verifies the $width DLL's stills" \
      "$build64/still_exchange.host" check "$at/$width"
    step "[$level] the reference SDK trusts the $width DLL's signed still" \
      sdk_trusts "$at/$width/signed.jpg"
  done
  step "[$level] the 64-bit DLL verifies the 32-bit DLL's stills" \
    run_wine "$at/win64-app/still_exchange.exe" check "$(winpath "$at/win32")"
  step "[$level] the 32-bit DLL verifies the 64-bit DLL's stills" \
    run_wine "$at/win32-app/still_exchange.exe" check "$(winpath "$at/win64")"
  step "[$level] the BMP stills of the three builds are the same bytes" same_bmps "$at"
  unset QUARN_CPU JSIMD_FORCENONE JSIMD_FORCESSE2
}

# quarnmark.exe against the Linux quarnmark, run in the same folder on the
# same files so that the reports must match line for line.
tool=$run/tool
exe=$build64/bin/quarnmark.exe
quarnmark_exe() { (cd "$tool" && run_wine "$exe" "$@"); }
quarnmark_linux() { (cd "$tool" && "$linux_quarnmark" "$@"); }
pictures=(in.png in.jpg in.ppm in.bmp)

# A failed run names itself and its status: 124 is Wine's time running out.
embed_exe() {
  local status=0
  quarnmark_exe embed "$@" >/dev/null || status=$?
  [[ $status -eq 0 ]] || echo "quarnmark.exe embed $* exited with status $status" >&2
  return $status
}

tool_embeds() {
  local picture ok=0
  for picture in "${pictures[@]}"; do
    embed_exe "$picture" "exe-${picture/./-}.bmp" || ok=1
    embed_exe --quality 90 "$picture" "exe-${picture/./-}.jpg" || ok=1
    quarnmark_linux embed "$picture" "linux-${picture/./-}.bmp" || ok=1
    cmp "$tool/exe-${picture/./-}.bmp" "$tool/linux-${picture/./-}.bmp" || ok=1
  done
  return $ok
}

# Both tools give the same lines and the same exit status; the stills the
# exe wrote and those of the Linux tests are all intact.
tool_verifies() {
  local stills exe_out linux_out exe_status=0 linux_status=0
  mapfile -t stills < <(cd "$tool" && ls -d exe-*.bmp exe-*.jpg golden.bmp golden.jpg demo/*)
  exe_out=$(quarnmark_exe verify "${stills[@]}" | tr -d '\r') || exe_status=$?
  linux_out=$(quarnmark_linux verify "${stills[@]}") || linux_status=$?
  [[ $exe_out == "$linux_out" && $exe_status -eq $linux_status && $exe_status -eq 1 ]] || {
    echo "quarnmark.exe (status $exe_status):"$'\n'"$exe_out"$'\n'"quarnmark (status $linux_status):"$'\n'"$linux_out" >&2
    return 1
  }
  # golden.jpg, 64 x 40, has too few carriers to be judged intact. The demo
  # gives five intact stills: its two sealed originals and its signed one
  # (their lines go on with the seal or manifest), the crop that dropped its
  # seal and the copy that dropped its manifest.
  [[ $(grep -cE ': intact($|;)' <<<"$exe_out") -eq $((2 * ${#pictures[@]} + 6)) ]]
}

# A codec warning goes to standard error, as on Linux, not into a message box.
tool_notices() {
  local err
  err=$(quarnmark_exe verify cut-short.jpg 2>&1 >/dev/null | tr -d '\r') || true
  [[ $err == "cut-short.jpg: JPEG Error: "* ]] || { echo "quarnmark.exe said: $err" >&2; return 1; }
}

# A key made by quarnmark.exe seals its stills; a second keygen of the same
# name is refused and leaves the key as it was.
tool_seals() {
  local key
  quarnmark_exe keygen wine-key >/dev/null || return 1
  key=$(cat "$tool/wine-key.key")
  [[ $key == "quarn-seal-key "* && $(cat "$tool/wine-key.pub") == "quarn-seal-pub "* ]] || return 1
  ! quarnmark_exe keygen wine-key >/dev/null 2>&1 && [[ $(cat "$tool/wine-key.key") == "$key" ]] || return 1
  # Quality 90, as above: at 75 the picture has too few carriers to be intact.
  quarnmark_exe embed --quality 90 --seal-key wine-key.key in.png sealed.jpg >/dev/null &&
    quarnmark_exe embed --seal-key wine-key.key in.png sealed.bmp >/dev/null || return 1
  grep -q QuarnSeal "$tool/sealed.jpg" && [[ -s $tool/sealed.bmp.seal ]] || return 1
  # Both tools trust the key, read from its .pub file, alike.
  local linux_out exe_out
  linux_out=$(quarnmark_linux verify --trust wine-key.pub sealed.jpg sealed.bmp) || return 1
  exe_out=$(quarnmark_exe verify --trust wine-key.pub sealed.jpg sealed.bmp | tr -d '\r') || return 1
  [[ $exe_out == "$linux_out" && $linux_out == "sealed.jpg: intact; seal valid, key "* ]] ||
    { echo "quarnmark.exe: $exe_out"$'\n'"quarnmark: $linux_out" >&2; return 1; }
}

# Without a Logo.bmp beside it the tool stops with status 2 and says why.
tool_without_logo() {
  local alone=$tool/alone status=0 err
  mkdir -p "$alone"
  cp "$exe" "$alone/"
  err=$(cd "$tool" && run_wine "$alone/quarnmark.exe" verify golden.bmp 2>&1 >/dev/null) || status=$?
  [[ $status -eq 2 && $err == *Logo.bmp* ]]
}

tool_suite() {
  mkdir -p "$tool"
  cp "$repo/tests/data/golden.bmp" "$repo/tests/data/golden.jpg" "$tool/"
  "$build64/write_pictures.host" "$tool"
  quarnmark_linux demo demo >/dev/null
  # The still cut short in its scan, its trailer kept.
  { head -c 20000 "$tool/demo/still.jpg" && tail -c 24 "$tool/demo/still.jpg"; } >"$tool/cut-short.jpg"
  step "quarnmark.exe embeds from PNG, JPEG, PPM and BMP; its BMP stills are the Linux tool's bytes" tool_embeds
  step "quarnmark.exe gives the Linux tool's verdicts on the Linux tests' stills and its own" tool_verifies
  step "quarnmark.exe reports a codec warning on standard error" tool_notices
  step "quarnmark.exe makes a seal key and seals its stills with it" tool_seals
  step "quarnmark.exe without a Logo.bmp beside it stops with status 2" tool_without_logo
}

# The hostile corpus in one folder, each file named after where it came from.
hostile=$run/hostile
fuzz_corpus=${QUARN_FUZZ_BUILD_DIR:-$repo/build-fuzz}/corpus
gather_hostile() {
  local file fuzzer limit=${QUARN_PROBE_FILES:-1500}
  mkdir -p "$hostile"
  for file in "$repo"/tests/data/regressions/*; do
    cp "$file" "$hostile/regression-$(basename "$file")"
  done
  for fuzzer in jpeg_extract_fuzzer bmp_extract_fuzzer verdict_fuzzer; do
    [[ -d $fuzz_corpus/$fuzzer ]] || continue
    find "$fuzz_corpus/$fuzzer" -maxdepth 1 -type f | LC_ALL=C sort | head -n "$limit" |
      while read -r file; do cp "$file" "$hostile/$fuzzer-$(basename "$file")"; done
  done
  note "the hostile corpus holds $(ls "$hostile" | wc -l) files"
}

# The codec's Huffman reader fills a bit buffer of the machine's word, so
# the 64-bit reader swallows up to 7 bytes after a scan's last code, the
# 32-bit one up to 3: bytes between the two are junk the 32-bit codec warns
# of ("extraneous bytes before marker") where the 64-bit one does not, and
# the count it gives differs too; the bytes read ahead may also turn a
# repair into a failure, or the other way. The count is left out of every
# line; a line of the 32-bit DLL may differ from the Linux library's only
# where one of the two holds that warning, and never in its verdict's kind.
probe_lines() { sed -E 's/[0-9]+ extraneous bytes/extraneous bytes/g' "$1"; }

# A DLL makes of every hostile file what the Linux library makes of it.
probe_hostile() {
  local width=$1 build=$build32 linux_lines dll_lines
  [[ $width == win64 ]] && build=$build64
  timeout "${QUARN_PROBE_TIMEOUT:-900}" wine "$build/tests/windows/wine_tests.exe" probe \
    "$(winpath "$build/src/QuarnWatermark.dll")" "$(winpath "$run/probe-$width-work")" \
    "$(winpath "$hostile")" "$(winpath "$run/probe-$width.txt")" || return 1
  linux_lines=$(probe_lines "$run/probe-linux.txt")
  dll_lines=$(probe_lines "$run/probe-$width.txt")
  if [[ $width == win64 ]]; then
    diff <(echo "$linux_lines") <(echo "$dll_lines") >&2
    return
  fi
  paste -d '\n' <(echo "$linux_lines") <(echo "$dll_lines") | awk '
    function kind(line) { return match(line, /; verdict [0-9]+/) ? substr(line, RSTART, RLENGTH) : "" }
    NR % 2 == 1 { linux = $0; next }
    {
      split(linux, l, ": "); split($0, d, ": ")
      if (l[1] != d[1]) { print "the lists differ at " l[1] " and " d[1] > "/dev/stderr"; bad++ }
      else if (linux != $0 && (kind(linux) != kind($0) ||
                               (linux $0) !~ /extraneous bytes before marker/)) {
        print "< " linux "\n> " $0 > "/dev/stderr"; bad++
      } else if (linux != $0) read_ahead++
    }
    END {
      printf "%d files differ only by the 32-bit reader'"'"'s read-ahead\n", read_ahead > "/dev/stderr"
      exit bad > 0
    }'
}

probe_suite() {
  gather_hostile
  step "the Linux library checks the hostile corpus" \
    "$build64/probe_corpus.host" "$hostile" "$run/probe-linux.txt"
  for width in win32 win64; do
    step "the $width DLL makes of every hostile file what the Linux library makes of it" \
      probe_hostile "$width"
  done
}

for level in portable sse2 avx2 bmi2; do
  level_suite "$level"
done
tool_suite
probe_suite

echo "test-windows: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
