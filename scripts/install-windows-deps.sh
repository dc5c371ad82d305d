#!/usr/bin/env bash
# Installs what the Windows build and its Wine tests need from Debian's
# packages: the i686 mingw-w64 toolchain, nasm for the codec's SIMD, Wine
# with its 32-bit half (the i386 architecture), and a deb-src entry for this
# machine's own suite so that `apt-get source libjpeg-turbo libsodium` works,
# and the autotools that regenerate libsodium's build system.
#
# Run as root. When something cannot be had it says what and exits non-zero;
# it never skips. When everything is present already it changes nothing.
set -euo pipefail

fail() {
  echo "install-windows-deps: $*" >&2
  exit 1
}
note() { echo "install-windows-deps: $*" >&2; }

packages=(
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  mingw-w64-i686-dev nasm dpkg-dev cmake make autoconf automake libtool
  wine wine32:i386
)

have_everything() {
  dpkg --print-foreign-architectures | grep -qx i386 || return 1
  apt-get source --print-uris -q libjpeg-turbo >/dev/null 2>&1 || return 1
  local package
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
      return 1
  done
}

if have_everything; then
  note "all packages and the deb-src entry are present"
  exit 0
fi
[[ $(id -u) -eq 0 ]] ||
  fail "packages are missing and this is not root: run as root, or install ${packages[*]} with the i386 architecture and a deb-src entry"

dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update -q >/dev/null 2>&1 || fail "apt-get update failed"
bash "$(dirname "${BASH_SOURCE[0]}")/enable-deb-src.sh"
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${packages[@]}" ||
  fail "cannot install ${packages[*]} from Debian's packages"
have_everything || fail "packages still missing after the install"
note "installed"
