#!/usr/bin/env bash
# Installs what the Windows builds and their Wine tests need from Debian's
# packages: the i686 and x86_64 mingw-w64 toolchains, nasm for the codec's
# SIMD, the autotools that regenerate libsodium's build system, Wine with its
# 64-bit and 32-bit halves (the latter needs the i386 architecture), the
# build machine's compilers and libraries for the Linux side of the exchange,
# and a deb-src entry for this machine's own suite so that `apt-get source`
# fetches the codec, libsodium, OpenSSL, zlib and libpng. libcbor's source
# comes from trixie through an apt state of scripts/build-cbor.sh's own,
# which needs nothing installed here beyond dpkg-dev and cmake.
#
# Run as root. Before it changes anything it says what it will change; apt's
# own output goes to a log file, and a short summary ends the run. When
# something cannot be had it says what and exits non-zero; it never skips.
# When everything is present already it changes nothing.
set -euo pipefail

fail() {
  echo "install-windows-deps: $*" >&2
  exit 1
}
note() { echo "install-windows-deps: $*" >&2; }

packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev
  nasm dpkg-dev cmake make autoconf automake libtool
  g++ pkg-config libjpeg62-turbo-dev libpng-dev libstb-dev libsodium-dev libcbor-dev
  wine wine64 wine32:i386
)

has_i386() { dpkg --print-foreign-architectures | grep -qx i386; }
has_sources() { apt-get source --print-uris -q libjpeg-turbo >/dev/null 2>&1; }
missing_packages() {
  local package
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
      echo "$package"
  done
}

mapfile -t missing < <(missing_packages)
if has_i386 && has_sources && [[ ${#missing[@]} -eq 0 ]]; then
  note "all packages and the deb-src entry are present; nothing to change"
  exit 0
fi
[[ $(id -u) -eq 0 ]] ||
  fail "packages are missing and this is not root: run as root, or install ${missing[*]:-nothing} with the i386 architecture and a deb-src entry"

log=$(mktemp "${TMPDIR:-/tmp}/install-windows-deps.XXXXXX.log")
note "this changes the system:"
has_i386 || note "  - dpkg gets the i386 architecture (for wine32:i386)"
has_sources || note "  - apt gets deb-src twins of its sources (scripts/enable-deb-src.sh)"
note "  - apt-get update refreshes the package lists"
[[ ${#missing[@]} -eq 0 ]] || note "  - apt-get installs ${missing[*]} and what they depend on, upgrading installed packages where they need newer versions (counted below)"
note "  apt's output goes to $log"

has_i386 || dpkg --add-architecture i386
apt-get update -q >>"$log" 2>&1 || { tail -n 20 "$log" >&2; fail "apt-get update failed (see $log)"; }
bash "$(dirname "${BASH_SOURCE[0]}")/enable-deb-src.sh" >>"$log" 2>&1 ||
  { tail -n 20 "$log" >&2; fail "cannot add a deb-src entry (see $log)"; }

if [[ ${#missing[@]} -gt 0 ]]; then
  # What the install will do, from apt's own plan.
  plan=$(DEBIAN_FRONTEND=noninteractive apt-get install -s -y --no-install-recommends "${packages[@]}" 2>>"$log") ||
    { tail -n 20 "$log" >&2; fail "apt cannot install ${missing[*]} from Debian's packages (see $log)"; }
  # "Inst NAME [OLD] (NEW ...)" upgrades, "Inst NAME (NEW ...)" is new.
  upgraded=$(grep -c '^Inst [^ ]* \[' <<<"$plan" || true)
  fresh=$(($(grep -c '^Inst ' <<<"$plan" || true) - upgraded))
  note "installing $fresh new packages and upgrading $upgraded installed ones"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${packages[@]}" >>"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; fail "cannot install ${missing[*]} from Debian's packages (see $log)"; }
fi
mapfile -t still_missing < <(missing_packages)
[[ ${#still_missing[@]} -eq 0 ]] || fail "still missing after the install: ${still_missing[*]}"
has_sources || fail "the codec's source package still cannot be had"
note "done: ${#missing[@]} requested packages installed${fresh:+ ($fresh new in all, $upgraded upgraded)}; the log is $log"
