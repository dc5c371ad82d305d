#!/usr/bin/env bash
# Builds OpenSSL's libcrypto from Debian's own source package as a static
# library for one Windows target, and caches it in the build tree.
#
#   scripts/build-openssl.sh TRIPLE [CACHE_DIR]
#
# TRIPLE is i686-w64-mingw32 (32-bit) or x86_64-w64-mingw32 (64-bit); the
# compiler is the toolchain's posix flavour, the one the DLLs are built with.
# CACHE_DIR defaults to build-openssl/ in the checkout. The library lands in
# CACHE_DIR/TRIPLE/install (include/ and lib/libcrypto.a); that prefix is the
# only line written to standard output. A second run with the same source
# version, target and script reuses the cached library at once.
#
# Only libcrypto is built (the seal needs certificates, chains, digests and
# signatures, no TLS; `make build_libs` leaves the programs out), without
# sockets, engines or loadable modules, so that
# the DLL imports nothing but system DLLs. Its random source on Windows is
# bcrypt's BCryptGenRandom.
set -euo pipefail

usage() {
  echo "usage: $0 i686-w64-mingw32|x86_64-w64-mingw32 [CACHE_DIR]" >&2
  exit 2
}
fail() {
  echo "build-openssl: $*" >&2
  exit 1
}
note() { echo "build-openssl: $*" >&2; }
# shellcheck source=debian-source.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"

[[ $# -ge 1 && $# -le 2 ]] || usage
triple=$1
case $triple in
  i686-w64-mingw32) openssl_target=mingw ;;
  x86_64-w64-mingw32) openssl_target=mingw64 ;;
  *) usage ;;
esac
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache_root=${2:-$repo/build-openssl}
mkdir -p "$cache_root"
cache_root=$(cd "$cache_root" && pwd)
work=$cache_root/$triple
prefix=$work/install

require_tools apt-get dpkg-source perl make "$triple-gcc-posix" "$triple-ar" "$triple-ranlib" "$triple-windres" ||
  exit 1

package=$(installed_source openssl libssl-dev)

key="$triple $package $(cat "${BASH_SOURCE[0]}" "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh" | sha256sum | cut -c1-16)"
stamp=$prefix/.quarn-openssl-stamp
if cache_holds "$stamp" "$key" "$prefix/lib/libcrypto.a"; then
  note "using the cached libcrypto in $prefix ($package)"
  echo "$prefix"
  exit 0
fi

rm -rf "$work"
source_dir=$(debian_source "$package" "$work/fetch") || exit 1
[[ -f $source_dir/Configure ]] || fail "$source_dir holds no Configure"

note "configuring libcrypto for $triple"
mkdir -p "$work/build"
(cd "$work/build" &&
  CC="$triple-gcc-posix" AR="$triple-ar" RANLIB="$triple-ranlib" RC="$triple-windres" \
    perl "$source_dir/Configure" "$openssl_target" --prefix="$prefix" --libdir=lib \
    no-shared no-module no-dso no-engine no-sock no-tests no-asm \
    no-ui-console no-legacy -O2) \
  >"$work/configure.log" 2>&1 || { tail -n 60 "$work/configure.log" >&2; fail "configuring libcrypto failed"; }

note "building libcrypto for $triple"
make -C "$work/build" -j "${QUARN_JOBS:-$(nproc)}" build_libs >"$work/build.log" 2>&1 ||
  { tail -n 60 "$work/build.log" >&2; fail "building libcrypto failed"; }
mkdir -p "$prefix/lib" "$prefix/include"
cp "$work/build/libcrypto.a" "$prefix/lib/"
cp -r "$source_dir/include/openssl" "$prefix/include/"
cp "$work/build/include/openssl/"*.h "$prefix/include/openssl/"
[[ -f $prefix/lib/libcrypto.a && -f $prefix/include/openssl/opensslconf.h ]] ||
  fail "the build left no libcrypto.a and openssl/opensslconf.h in $prefix"
echo "$key" >"$stamp"
note "libcrypto ready in $prefix"
echo "$prefix"
