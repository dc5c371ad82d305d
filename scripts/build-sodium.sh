#!/usr/bin/env bash
# Builds libsodium from Debian's own source package as a static library for
# one Windows target, and caches it in the build tree.
#
#   scripts/build-sodium.sh TRIPLE [CACHE_DIR]
#
# TRIPLE is the mingw-w64 target: i686-w64-mingw32 (32-bit) or
# x86_64-w64-mingw32 (64-bit). The compiler is the toolchain's posix flavour
# (TRIPLE-gcc-posix), the one the DLLs are built with.
#
# CACHE_DIR defaults to build-sodium/ in the checkout. The library lands in
# CACHE_DIR/TRIPLE/install (include/ and lib/libsodium.a); that prefix is the
# only line written to standard output, everything else goes to standard
# error. A second run with the same source version, target and script reuses
# the cached library at once. The sources are fetched with `apt-get source`,
# which needs a deb-src entry for the machine's suite
# (scripts/install-windows-deps.sh adds one).
#
# The steps are Debian's (debian/rules regenerates the build system with
# autoreconf, then runs a plain configure), except that only the static
# library is built. Callers compile with SODIUM_STATIC
# defined, so that the header declares no DLL imports.
set -euo pipefail

usage() {
  echo "usage: $0 i686-w64-mingw32|x86_64-w64-mingw32 [CACHE_DIR]" >&2
  exit 2
}
fail() {
  echo "build-sodium: $*" >&2
  exit 1
}
note() { echo "build-sodium: $*" >&2; }
# shellcheck source=debian-source.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"

[[ $# -ge 1 && $# -le 2 ]] || usage
triple=$1
case $triple in
  i686-w64-mingw32 | x86_64-w64-mingw32) ;;
  *) usage ;;
esac
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache_root=${2:-$repo/build-sodium}
mkdir -p "$cache_root"
cache_root=$(cd "$cache_root" && pwd)
work=$cache_root/$triple
prefix=$work/install

require_tools apt-get dpkg-source autoreconf libtoolize make "$triple-gcc-posix" "$triple-ar" "$triple-ranlib" ||
  exit 1

# The same version as the Linux build links, when that is installed.
package=$(installed_source libsodium libsodium-dev)

key="$triple $package $(cat "${BASH_SOURCE[0]}" "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh" | sha256sum | cut -c1-16)"
stamp=$prefix/.quarn-sodium-stamp
if cache_holds "$stamp" "$key" "$prefix/lib/libsodium.a"; then
  note "using the cached libsodium in $prefix ($package)"
  echo "$prefix"
  exit 0
fi

rm -rf "$work"
source_dir=$(debian_source "$package" "$work/fetch") || exit 1
[[ -f $source_dir/configure.ac ]] || fail "$source_dir holds no configure.ac"

note "regenerating the build system with autoreconf"
(cd "$source_dir" && autoreconf -f -i) >"$work/autoreconf.log" 2>&1 ||
  { tail -n 40 "$work/autoreconf.log" >&2; fail "autoreconf failed"; }

note "configuring libsodium for $triple"
mkdir -p "$work/build"
(cd "$work/build" &&
  CC="$triple-gcc-posix" AR="$triple-ar" RANLIB="$triple-ranlib" \
    CFLAGS="-O2" "$source_dir/configure" --host="$triple" --prefix="$prefix" \
    --disable-shared --enable-static --disable-dependency-tracking) \
  >"$work/configure.log" 2>&1 || { tail -n 60 "$work/configure.log" >&2; fail "configuring libsodium failed"; }

note "building libsodium for $triple"
make -C "$work/build" -j "$(nproc)" >"$work/build.log" 2>&1 ||
  { tail -n 60 "$work/build.log" >&2; fail "building libsodium failed"; }
make -C "$work/build" install >"$work/install.log" 2>&1 ||
  { tail -n 60 "$work/install.log" >&2; fail "installing libsodium into $prefix failed"; }
[[ -f $prefix/lib/libsodium.a && -f $prefix/include/sodium.h ]] ||
  fail "the build left no libsodium.a and sodium.h in $prefix"
echo "$key" >"$stamp"
note "libsodium ready in $prefix"
echo "$prefix"
