# Sourced by the scripts that build a dependency from Debian's own source
# package (scripts/build-codec.sh, scripts/build-sodium.sh,
# scripts/build-png.sh).
#
#   debian_source PACKAGE_SPEC FOLDER
#
# Fetches the source package PACKAGE_SPEC (NAME or NAME=VERSION) with
# `apt-get source` into FOLDER and prints the unpacked source tree; the log
# goes to FOLDER.log. A version that the archive no longer serves (a security
# update whose source a mirror lacks) gives way to the other versions that
# apt's source index lists for NAME, newest first, and says so. Fails with
# the reason when no source can be had: that needs a deb-src entry for this
# machine's suite and dpkg-dev, which scripts/install-windows-deps.sh adds.
debian_source() {
  local spec=$1 folder=$2 name=${1%%=*} tree candidate
  local -a candidates=("$spec")
  while read -r candidate; do
    [[ $name=$candidate == "$spec" ]] || candidates+=("$name=$candidate")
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
