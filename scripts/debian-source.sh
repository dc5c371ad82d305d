# shellcheck shell=bash
# Sourced by the scripts that build a dependency from Debian's own source
# package (scripts/build-codec.sh, scripts/build-sodium.sh,
# scripts/build-openssl.sh, scripts/build-cbor.sh, scripts/build-png.sh):
# the fetch, the version to fetch, the tools they
# need and their caches.
#
#   debian_source PACKAGE FOLDER
#
# Fetches the source package PACKAGE (NAME or NAME=VERSION) with
# `apt-get source` into FOLDER and prints the unpacked source tree; the log
# goes to FOLDER.log. A version that the archive no longer serves (a security
# update whose source a mirror lacks) gives way to the other versions that
# apt's source index lists for NAME, newest first, and says so. Fails with
# the reason when no source can be had: that needs a deb-src entry for this
# machine's suite and dpkg-dev, which scripts/install-windows-deps.sh adds.
debian_source() {
  local wanted=$1 folder=$2 name=${1%%=*} tree candidate
  local -a candidates=("$wanted")
  while read -r candidate; do
    [[ $name=$candidate == "$wanted" ]] || candidates+=("$name=$candidate")
  done < <(apt-cache madison "$name" 2>/dev/null | awk -F' *[|] *' '$3 ~ /Sources$/ { print $2 }')
  mkdir -p "$(dirname "$folder")"
  : >"$folder.log"
  for candidate in "${candidates[@]}"; do
    rm -rf "$folder"
    mkdir -p "$folder"
    echo "${0##*/}: fetching Debian's source package $candidate" >&2
    if (cd "$folder" && apt-get source -q "$candidate") >>"$folder.log" 2>&1; then
      tree=$(find "$folder" -mindepth 1 -maxdepth 1 -type d -name "$name-*" | head -n 1)
      if [[ -n $tree ]]; then
        echo "$tree"
        return 0
      fi
    fi
    echo "${0##*/}: $candidate cannot be fetched (see $folder.log)" >&2
  done
  echo "${0##*/}: cannot fetch Debian's source package $name with apt-get source; it needs a deb-src entry for this machine's suite and dpkg-dev (scripts/install-windows-deps.sh adds both)" >&2
  return 1
}

#   installed_source NAME DEV_PACKAGE
#
# Prints the source package to fetch: NAME=VERSION with the version of
# DEV_PACKAGE installed on this machine, so that a build uses the version
# the Linux build links; NAME alone when DEV_PACKAGE is not installed.
installed_source() {
  local version
  version=$(dpkg-query -W -f='${Version}' "$2" 2>/dev/null || true)
  echo "$1${version:+=$version}"
}

#   require_tools TOOL...
#
# Fails, naming the first TOOL that is not on the PATH.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || {
      echo "${0##*/}: '$tool' is missing; install the packages that scripts/install-windows-deps.sh installs" >&2
      return 1
    }
  done
}

#   cache_holds STAMP KEY FILE...
#
# True when the stamp file STAMP holds KEY and every FILE exists: the build
# that wrote the stamp can be used again.
cache_holds() {
  local stamp=$1 key=$2 file
  shift 2
  [[ -f $stamp && "$(cat "$stamp")" == "$key" ]] || return 1
  for file in "$@"; do
    [[ -f $file ]] || return 1
  done
}
