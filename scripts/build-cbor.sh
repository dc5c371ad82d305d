#!/usr/bin/env bash
# Builds libcbor from a Debian source package as a static library for one
# Windows target, and caches it in the build tree.
#
#   scripts/build-cbor.sh TRIPLE [CACHE_DIR]
#
# TRIPLE is the mingw-w64 target: i686-w64-mingw32 (32-bit) or
# x86_64-w64-mingw32 (64-bit), built with the project's toolchain file for
# it (cmake/mingw-ARCH.cmake), the compilers the DLLs are built with.
#
# CACHE_DIR defaults to build-cbor/ in the checkout. The library lands in
# CACHE_DIR/TRIPLE/install (include/ and lib/libcbor.a); that prefix is the
# only line written to standard output, everything else goes to standard
# error. A second run with the same source version, target and script reuses
# the cached library at once.
#
# The source is the version the Linux build links, fetched with
# `apt-get source` like the other dependencies, when the mirror serves it.
# Bookworm's libcbor 0.8.0 source is listed in the archive's index but its
# tarballs are gone from the mirror (404), so then trixie's source package
# is fetched instead: through an apt state of this script's own under
# CACHE_DIR (a deb-src entry for trixie on the machine's mirror, signed by
# the Debian archive keyring), so that no other package's source on the
# machine comes from trixie and no root is needed. The manifest's writer
# calls only what both versions have, with the same encoding.
#
# The steps are Debian's (debian/rules is a plain CMake build), except that
# the library is static and its tests and examples are left out.
set -euo pipefail

usage() {
  echo "usage: $0 i686-w64-mingw32|x86_64-w64-mingw32 [CACHE_DIR]" >&2
  exit 2
}
fail() {
  echo "build-cbor: $*" >&2
  exit 1
}
note() { echo "build-cbor: $*" >&2; }
# shellcheck source=debian-source.sh
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"

[[ $# -ge 1 && $# -le 2 ]] || usage
triple=$1
case $triple in
  i686-w64-mingw32 | x86_64-w64-mingw32) ;;
  *) usage ;;
esac
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache_root=${2:-$repo/build-cbor}
mkdir -p "$cache_root"
cache_root=$(cd "$cache_root" && pwd)
work=$cache_root/$triple
prefix=$work/install
keyring=/usr/share/keyrings/debian-archive-keyring.gpg

require_tools apt-get dpkg-source cmake make "$triple-gcc-posix" "$triple-ar" "$triple-ranlib" ||
  exit 1

package=$(installed_source libcbor libcbor-dev)

key="$triple $package $(cat "${BASH_SOURCE[0]}" "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh" | sha256sum | cut -c1-16)"
stamp=$prefix/.quarn-cbor-stamp
if cache_holds "$stamp" "$key" "$prefix/lib/libcbor.a"; then
  note "using the cached libcbor in $prefix ($package)"
  echo "$prefix"
  exit 0
fi

# Prints the unpacked tree of trixie's libcbor source, fetched with an apt
# state under $work/apt.
trixie_source() {
  local apt=$work/apt mirror tree
  # The mirror this machine's source packages come from: the part of a
  # source URI before its pool/.
  mirror=$(apt-get source --print-uris -q libcbor 2>/dev/null |
    sed -n "s|^'\([^']*\)/pool/.*|\1|p" | head -n 1)
  mirror=${mirror:-http://deb.debian.org/debian}
  [[ -f $keyring ]] || { note "no $keyring (Debian's debian-archive-keyring)"; return 1; }
  rm -rf "$apt"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/sources.list.d" "$apt/fetch"
  echo "deb-src [signed-by=$keyring] $mirror trixie main" >"$apt/sources.list"
  local -a options=(-o "Dir::Etc::SourceList=$apt/sources.list"
    -o "Dir::Etc::SourceParts=$apt/sources.list.d" -o "Dir::State::Lists=$apt/lists"
    -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1)
  note "fetching trixie's libcbor source from $mirror instead"
  apt-get "${options[@]}" update -q >"$apt/update.log" 2>&1 ||
    { tail -n 20 "$apt/update.log" >&2; note "cannot read trixie's source index"; return 1; }
  (cd "$apt/fetch" && apt-get "${options[@]}" source -q libcbor) >"$apt/fetch.log" 2>&1 ||
    { tail -n 20 "$apt/fetch.log" >&2; note "cannot fetch trixie's libcbor source"; return 1; }
  tree=$(find "$apt/fetch" -mindepth 1 -maxdepth 1 -type d -name 'libcbor-*' | head -n 1)
  [[ -n $tree ]] || { note "trixie's libcbor source unpacked to no libcbor-* folder"; return 1; }
  echo "$tree"
}

rm -rf "$work"
source_dir=$(debian_source "$package" "$work/fetch") || source_dir=$(trixie_source) ||
  fail "no libcbor source package can be had"
[[ -f $source_dir/CMakeLists.txt ]] || fail "$source_dir holds no CMakeLists.txt"
note "building $(basename "$source_dir") for $triple"

mkdir -p "$work/build"
cmake -S "$source_dir" -B "$work/build" \
  -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-${triple%%-*}.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DWITH_EXAMPLES=OFF \
  >"$work/configure.log" 2>&1 || { tail -n 60 "$work/configure.log" >&2; fail "configuring libcbor failed"; }
cmake --build "$work/build" -j "${QUARN_JOBS:-$(nproc)}" >"$work/build.log" 2>&1 ||
  { tail -n 60 "$work/build.log" >&2; fail "building libcbor failed"; }
cmake --install "$work/build" >"$work/install.log" 2>&1 ||
  { tail -n 60 "$work/install.log" >&2; fail "installing libcbor into $prefix failed"; }
[[ -f $prefix/lib/libcbor.a && -f $prefix/include/cbor.h ]] ||
  fail "the build left no libcbor.a and cbor.h in $prefix"
echo "$key" >"$stamp"
note "libcbor ready in $prefix"
echo "$prefix"
