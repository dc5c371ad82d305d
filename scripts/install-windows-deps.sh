#!/usr/bin/env bash
# Installs what the Windows build and its Wine tests need from Debian's
# packages: the i686 mingw-w64 toolchain, nasm for the codec's SIMD, Wine
# with its 32-bit half (the i386 architecture), and a deb-src entry for this
# machine's own suite so that `apt-get source libjpeg-turbo` works.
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
  mingw-w64-i686-dev nasm dpkg-dev cmake make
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

# A deb-src twin of every binary source of this machine, so apt-get source
# fetches the very suite (and snapshot) that the binary packages come from.
add_deb_src() {
  local out822=/etc/apt/sources.list.d/quarn-deb-src.sources
  local outlist=/etc/apt/sources.list.d/quarn-deb-src.list
  rm -f "$out822" "$outlist"
  local file
  for file in /etc/apt/sources.list.d/*.sources; do
    [[ -f $file && $file != "$out822" ]] || continue
    # Stanzas are separated by blank lines; keep those that carry deb and
    # have no deb-src of their own.
    awk '
      BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ && !/(^|\n)Types:[^\n]*deb-src/ &&
      !/(^|\n)Enabled:[ \t]*no/ {
        sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print
      }' "$file" >>"$out822"
  done
  if [[ -f /etc/apt/sources.list ]]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' /etc/apt/sources.list >"$outlist"
  fi
  [[ -s $out822 ]] || rm -f "$out822"
  [[ -s $outlist ]] || rm -f "$outlist"
  [[ -f $out822 || -f $outlist ]] || fail "found no Debian binary source to mirror as deb-src"
}

dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
apt-get update -q >/dev/null 2>&1 || fail "apt-get update failed"
if ! apt-get source --print-uris -q libjpeg-turbo >/dev/null 2>&1; then
  add_deb_src
  apt-get update -q >/dev/null 2>&1 || fail "apt-get update failed after adding deb-src"
  apt-get source --print-uris -q libjpeg-turbo >/dev/null 2>&1 ||
    fail "the source package libjpeg-turbo cannot be had even with a deb-src entry"
fi
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${packages[@]}" ||
  fail "cannot install ${packages[*]} from Debian's packages"
have_everything || fail "packages still missing after the install"
note "installed"
